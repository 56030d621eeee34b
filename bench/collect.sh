#!/usr/bin/env bash
# collect over an existing sweep folder (bench/sweep.sh makes one) by two
# builds in turn, the pictures included, so that a change of the machine's
# load falls on both: each run's wall and processor time (user + system of
# collect, its readers and its picture drawer) and the load average at its
# start. The second build's summary.csv must be the first's, byte for byte.
# Usage: bench/collect.sh DIR BUILD [OTHER_BUILD] [PAIRS]   (default: BUILD alone, 2 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$(realpath "$1")
first=$(realpath "$2/chainsim")
second=${3:+$(realpath "$3/chainsim")}
pairs=${4:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
  local load
  load=$(cut -d ' ' -f 1 /proc/loadavg)
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$1" sweep collect "$folder" >/dev/null 2>&1
  awk -v build="$1" -v load="$load" \
    '{ printf "%s: %.2f s wall, %.2f s processor, load %s\n", build, $1, $2 + $3, load }' "$work/time"
}

for _ in $(seq "$pairs"); do
  run "$first"
  cp "$folder/summary.csv" "$work/first.csv"
  if [ -n "$second" ]; then
    run "$second"
    cmp -s "$work/first.csv" "$folder/summary.csv" || echo "summary.csv differs between the builds"
  fi
done
