#!/usr/bin/env bash
# Times complete runs of the batch runner, one program after the other, and
# reports the median wall time and the largest peak memory of each.
# Usage: bench/full_run.sh [RUNS] [PROGRAM...]   (default: 3 runs of all four)
set -euo pipefail
cd "$(dirname "$0")/.."
chainsim=${CHAINSIM:-build/chainsim}
runs=${1:-3}
shift || true
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(chainsim101 chainsim171 chainsim201 chainsim71)

printf '%-12s %8s %8s %10s  %s\n' program median min peak_KiB "times (s)"
for program in "${programs[@]}"; do
  times=()
  peak=0
  for ((i = 0; i < runs; i++)); do
    read -r seconds kib < <(/usr/bin/time -f '%e %M' "$chainsim" run "$program" 2>&1 >/dev/null | tail -n 1)
    times+=("$seconds")
    ((kib > peak)) && peak=$kib
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  median=$(printf '%s\n' "$sorted" | sed -n "$(((runs + 1) / 2))p")
  min=$(printf '%s\n' "$sorted" | head -n 1)
  printf '%-12s %8s %8s %10s  %s\n' "$program" "$median" "$min" "$peak" "${times[*]}"
done
