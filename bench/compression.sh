#!/usr/bin/env bash
# Data file size and run time by --compress: chainsim101 with --fields all
# (a complete run) and one sweep point (chainsim71, Max_t=300), in pairs
# that alternate the settings so that a change of the machine's load falls
# on both. Reports the median processor time (user + system) of each.
# Usage: [STEPS=N] bench/compression.sh [BUILD] [PAIRS] [LEVELS...]   (default build/ 3 "1")
# STEPS ends chainsim101's run after N steps (default: the complete run).
set -euo pipefail
cd "$(dirname "$0")/.."
chainsim=$(realpath "${1:-build}/chainsim")
pairs=${2:-3}
shift 2 || true
levels=("${@:-1}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "SECONDS BYTES" of one run: processor time and the file's size.
measure() {
  local out=$1
  shift
  /usr/bin/time -f "%U %S" -o "$work/time" "$chainsim" run "$@" --output "$out" --quiet >/dev/null
  awk -v size="$(stat -c %s "$out")" '{ printf "%.3f %d\n", $1 + $2, size }' "$work/time"
  rm -f "$out"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

limit=${STEPS:+--steps $STEPS}
for run in "chainsim101 --fields all $limit" "chainsim71 --set Max_t=300 --precision double"; do
  read -r -a args <<<"$run"
  for level in none "${levels[@]}"; do : >"$work/$level"; done
  for _ in $(seq "$pairs"); do
    for level in none "${levels[@]}"; do
      measure "$work/file.h5" "${args[@]}" --compress "$level" >>"$work/$level"
    done
  done
  base_time=$(cut -d' ' -f1 "$work/none" | median)
  base_size=$(cut -d' ' -f2 "$work/none" | median)
  for level in none "${levels[@]}"; do
    time=$(cut -d' ' -f1 "$work/$level" | median)
    size=$(cut -d' ' -f2 "$work/$level" | median)
    awk -v r="$run" -v l="$level" -v t="$time" -v s="$size" -v bt="$base_time" -v bs="$base_size" \
      'BEGIN { printf "%-50s --compress %-4s %8.2f MB (%.2fx smaller)  %7.3f s (%.3f of none)\n", r, l, s / 1e6, bs / s, t, t / bt }'
  done
done
