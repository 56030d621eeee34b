#!/usr/bin/env bash
# Times a complete run in `chainsim view` at full speed (the window open on
# Xvfb, closing itself at the end with --exit-at-end) against the same run
# in the batch runner with its progress line off, in alternating pairs, and
# reports the median of each and the median of the ratios of each viewer run
# to the batch run right before it. Where the machine has two processors or
# more, both programs run on VIEW_CPUS (default 0,1: the run's thread and the
# window's may take one each, as on a desktop) and the batch runner on
# PROGRAM_CPU (default 0), the X server on SERVER_CPU (default 1), with
# taskset; PIN=0 leaves the placing to the system.
# Usage: bench/view_run.sh [PAIRS] [BUILD] [PROFILE]   (default: 5, build/, chainsim101)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/xvfb.sh
pairs=${1:-5}
build=${2:-build}
profile=${3:-chainsim101}

on_program_cpu=()
on_view_cpus=()
on_server_cpu=()
if [ "${PIN:-1}" != 0 ] && command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
  on_program_cpu=(taskset -c "${PROGRAM_CPU:-0}")
  on_view_cpus=(taskset -c "${VIEW_CPUS:-0,1}")
  on_server_cpu=(taskset -c "${SERVER_CPU:-1}")
fi
trap 'xvfb_stop; rm -f "$times_file"' EXIT
xvfb_start "${on_server_cpu[@]}"

times_file=$(mktemp)
seconds() { # runs the command, prints its wall time and its processor time (user + system)
  /usr/bin/time -f "%e %U %S" -o "$times_file" "$@" >/dev/null 2>&1 ||
    { echo "view_run.sh: $* failed" >&2; exit 1; }
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$times_file"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

batch=() view=() ratio=() cpu_ratio=()
for pair in $(seq "$pairs"); do
  read -r b b_cpu < <(seconds "${on_program_cpu[@]}" "$build/chainsim" run "$profile" --quiet)
  read -r v v_cpu < <(seconds "${on_view_cpus[@]}" "$build/chainsim" view "$profile" --exit-at-end)
  batch+=("$b") view+=("$v")
  ratio+=("$(echo "$v / $b" | bc -l)") cpu_ratio+=("$(echo "$v_cpu / $b_cpu" | bc -l)")
  printf 'pair %d: batch %.2f s (processor %.2f s), view %.2f s (processor %.2f s)\n' \
    "$pair" "$b" "$b_cpu" "$v" "$v_cpu"
done
printf '%s: batch median %.2f s, view median %.2f s, median ratio of pairs %.3f (processor time %.3f)\n' \
  "$profile" "$(printf '%s\n' "${batch[@]}" | median)" "$(printf '%s\n' "${view[@]}" | median)" \
  "$(printf '%s\n' "${ratio[@]}" | median)" "$(printf '%s\n' "${cpu_ratio[@]}" | median)"
