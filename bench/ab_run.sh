#!/usr/bin/env bash
# Times complete batch runs of two builds of chainsim against each other:
# RUNS pairs, alternating A and B, each run pinned to processor CPU (default
# 0) with taskset, so that the drift of a shared machine hits both alike.
# Reports the median wall and processor (user + system) time of each, and
# the medians of the ratios B / A of the runs of each pair.
# Usage: bench/ab_run.sh CHAINSIM_A CHAINSIM_B [RUNS] [PROGRAM]
#        (default: 5 pairs of chainsim101)
# ARGS_A and ARGS_B add options to the runs of A and of B, for instance
#   ARGS_B="--precision double" bench/ab_run.sh build/chainsim build/chainsim
# B may also be build/rk4_yardstick, which takes the same command line.
set -euo pipefail
a=$1
b=$2
runs=${3:-5}
program=${4:-chainsim101}
read -r -a args_a <<<"${ARGS_A:-}"
read -r -a args_b <<<"${ARGS_B:-}"
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${CPU:-0}")
times=$(mktemp)
trap 'rm -f "$times"' EXIT

run_once() { # prints the wall and the processor time of one complete run, in seconds
  local binary=$1
  shift
  local TIMEFORMAT='%3R %3U %3S'
  { time "${pin[@]}" "$binary" run "$program" --quiet "$@" >/dev/null 2>&1; } 2>"$times"
  awk '{ print $1, $2 + $3 }' "$times"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

as=() bs=() cas=() cbs=() ratios=() cratios=()
for ((i = 0; i < runs; i++)); do
  read -r ta ca < <(run_once "$a" "${args_a[@]}")
  read -r tb cb < <(run_once "$b" "${args_b[@]}")
  as+=("$ta") bs+=("$tb") cas+=("$ca") cbs+=("$cb")
  ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { print b / a }')")
  cratios+=("$(awk -v a="$ca" -v b="$cb" 'BEGIN { print b / a }')")
  printf 'pair %d: A %.3f s (CPU %.3f)  B %.3f s (CPU %.3f)\n' $((i + 1)) "$ta" "$ca" "$tb" "$cb"
done
printf 'median A %.3f s, median B %.3f s, median ratio B/A %.4f (%s, %d pairs)\n' \
  "$(printf '%s\n' "${as[@]}" | median)" "$(printf '%s\n' "${bs[@]}" | median)" \
  "$(printf '%s\n' "${ratios[@]}" | median)" "$program" "$runs"
printf 'CPU: median A %.3f s, median B %.3f s, median ratio B/A %.4f\n' \
  "$(printf '%s\n' "${cas[@]}" | median)" "$(printf '%s\n' "${cbs[@]}" | median)" \
  "$(printf '%s\n' "${cratios[@]}" | median)"
