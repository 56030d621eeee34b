#!/usr/bin/env bash
# Sweep figures: a 16-point sweep on two processors against half the sum of
# its points' single runs (overhead and balance); the overhead of a point
# (spawn, plan, rename) from a sweep of points that make almost no step; and
# collect over 1000 small point files.
# Usage: bench/sweep.sh [BUILD]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
chainsim=$(realpath "${1:-build}/chainsim")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
since() { awk -v s="$1" -v e="$(now)" 'BEGIN { printf "%.3f", e - s }'; }

# 16 points of chainsim71 of different lengths, so that balance matters.
"$chainsim" sweep plan chainsim71 --vary Max_t=300:600:4 --vary eta=0.7:1:4 \
  --precision exact --out "$work/grid" >/dev/null
sum=0
for point in $(seq 0 15); do
  mapfile -t settings < <(python3 -c "import json,sys; p=json.load(open('$work/grid/sweep.json'))['points'][$point]['settings']; print('\n'.join(p))")
  args=()
  for s in "${settings[@]}"; do args+=(--set "$s"); done
  start=$(now)
  "$chainsim" run chainsim71 "${args[@]}" --precision exact --output "$work/single.h5" --quiet >/dev/null
  sum=$(awk -v a="$sum" -v b="$(since "$start")" 'BEGIN { print a + b }')
done
start=$(now)
"$chainsim" sweep run "$work/grid" -j 2 >/dev/null
sweep=$(since "$start")
awk -v s="$sweep" -v t="$sum" 'BEGIN { printf "16 points, -j 2: %.3f s; half the sum of single runs %.3f s; ratio %.3f\n", s, t / 2, s / (t / 2) }'

# Points that make one step: what is left is the point's own cost.
"$chainsim" sweep plan chainsim71 --vary eta=0.5:1:50 --set Max_t=1 --set h=0.5 \
  --precision exact --out "$work/tiny" >/dev/null
start=$(now)
"$chainsim" sweep run "$work/tiny" -j 1 >/dev/null
awk -v s="$(since "$start")" 'BEGIN { printf "overhead of a point (50 one-step points, -j 1): %.1f ms\n", 1000 * s / 50 }'

"$chainsim" sweep plan chainsim71 --vary eta=0.5:1:1000 --set Max_t=1 --set h=0.5 \
  --precision exact --out "$work/many" >/dev/null
"$chainsim" sweep run "$work/many" -j 2 >/dev/null
start=$(now)
"$chainsim" sweep collect "$work/many" >/dev/null 2>&1
echo "collect over 1000 point files: $(since "$start") s"
