#!/usr/bin/env bash
# Times complete batch runs of two builds of chainsim against each other:
# RUNS pairs, alternating A and B, each run pinned to processor CPU (default
# 0) with taskset, so that the drift of a shared machine hits both alike.
# Reports the median wall time of each, and the median of the ratios B / A
# of the runs of each pair.
# Usage: bench/ab_run.sh CHAINSIM_A CHAINSIM_B [RUNS] [PROGRAM]
#        (default: 5 pairs of chainsim101)
set -euo pipefail
a=$1
b=$2
runs=${3:-5}
program=${4:-chainsim101}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${CPU:-0}")

seconds_of() { # the wall time of one complete run, in seconds
  local start end
  start=$(date +%s.%N)
  "${pin[@]}" "$1" run "$program" --quiet >/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

as=()
bs=()
ratios=()
for ((i = 0; i < runs; i++)); do
  ta=$(seconds_of "$a")
  tb=$(seconds_of "$b")
  as+=("$ta")
  bs+=("$tb")
  ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { print b / a }')")
  printf 'pair %d: A %.3f s  B %.3f s\n' $((i + 1)) "$ta" "$tb"
done
printf 'median A %.3f s, median B %.3f s, median ratio B/A %.4f (%s, %d pairs)\n' \
  "$(printf '%s\n' "${as[@]}" | median)" "$(printf '%s\n' "${bs[@]}" | median)" \
  "$(printf '%s\n' "${ratios[@]}" | median)" "$program" "$runs"
