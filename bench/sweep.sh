#!/usr/bin/env bash
# Sweep figures: a 16-point sweep on two processors against half the sum of
# its points' single runs (overhead and balance); the overhead of a point
# (claim, data file, rename) from a sweep of points that make one step; a
# grid of 40 000 two-site points of 3 000 steps on two workers; and collect
# over that grid's 40 000 point files.
# Usage: bench/sweep.sh [BUILD] [GRID_SIDE]   (default build/ 200: 200 x 200 points)
set -euo pipefail
cd "$(dirname "$0")/.."
chainsim=$(realpath "${1:-build}/chainsim")
side=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
since() { awk -v s="$1" -v e="$(now)" 'BEGIN { printf "%.3f", e - s }'; }
# Runs a command and prints "WALL CPU" in seconds (CPU: user + system of it
# and its children).
timed() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time"
}

# 16 points of chainsim71 of different lengths, so that balance matters.
"$chainsim" sweep plan chainsim71 --vary Max_t=300:600:4 --vary eta=0.7:1:4 \
  --precision exact --out "$work/grid" >/dev/null
sum=0
for point in $(seq 0 15); do
  mapfile -t settings < <(python3 -c "import json,sys; p=json.load(open('$work/grid/sweep.json'))['points'][$point]['settings']; print('\n'.join(f'{k}={v}' for k, v in p.items()) if isinstance(p, dict) else '\n'.join(p))")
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
"$chainsim" sweep plan chainsim71 --vary eta=0.5:1:1000 --set N=2 --set Max_t=1 --set h=0.5 \
  --out "$work/tiny" >/dev/null
read -r wall cpu < <(timed "$chainsim" sweep run "$work/tiny" -j 1)
awk -v w="$wall" -v c="$cpu" 'BEGIN { printf "overhead of a point (1000 one-step points, -j 1): %.2f ms wall, %.2f ms processor\n", w, c }'

points=$((side * side))
"$chainsim" sweep plan chainsim71 --vary eta=0.2:1.6:"$side" --vary kappa=0.5:4:"$side" \
  --set N=2 --set Max_t=30 --out "$work/many" >/dev/null
read -r wall cpu < <(timed "$chainsim" sweep run "$work/many" -j 2)
echo "$points points of N = 2, 3000 steps, -j 2: $wall s wall, $cpu s processor"
read -r wall cpu < <(timed "$chainsim" sweep collect "$work/many")
echo "collect over $points point files (pictures included): $wall s wall, $cpu s processor"
