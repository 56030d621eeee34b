#!/usr/bin/env bash
# What the data file, the diagnostics and the progress line cost a run of
# chainsim101: the same run with and without them, timed with hyperfine.
# Usage: bench/data_file.sh [ROUNDS] [STEPS [OPTION...]]   (default: 5 rounds of complete runs)
# Options after STEPS go to every run, for instance "--set refreshEvery=1",
# which makes every step a refresh and so shows the cost of one refresh
# clearly above the noise of the machine.
# Each round runs every variant once, so that other programs on the machine
# weigh on all of them alike; the summary gives the median over the rounds
# of the wall time and of the CPU time (user + system), and how much more
# each takes than the run it is compared with. The progress line is drawn
# only on a terminal, so that pair runs under script(1), which gives the run
# a terminal of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
chainsim=${CHAINSIM:-build/chainsim}
rounds=${1:-5}
steps=${2:-}
shift 2 || shift $#
run="$chainsim run chainsim101${steps:+ --steps $steps}${1:+ $*}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for ((i = 0; i < rounds; i++)); do
  hyperfine -N --runs 1 --style none --export-json "$scratch/round$i.json" \
    -n plain "$run" \
    -n output "$run --output $scratch/run.h5" \
    -n output+records+diagnostics \
    "$run --output $scratch/run.h5 --records $scratch/r.csv --diagnostics" \
    -n quiet-on-terminal "script -qec '$run --quiet' /dev/null" \
    -n progress-on-terminal "script -qec '$run' /dev/null" >/dev/null
done

python3 - "$scratch"/round*.json <<'PY'
import json, statistics, sys
wall, cpu = {}, {}
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        wall.setdefault(r["command"], []).append(r["times"][0])
        cpu.setdefault(r["command"], []).append(r["user"] + r["system"])
base = {"output": "plain", "output+records+diagnostics": "plain",
        "progress-on-terminal": "quiet-on-terminal"}
for name in wall:
    w, c = statistics.median(wall[name]), statistics.median(cpu[name])
    line = f"{name:28} wall {w:7.3f} s   cpu {c:7.3f} s"
    if name in base:
        bw, bc = statistics.median(wall[base[name]]), statistics.median(cpu[base[name]])
        line += f"   vs {base[name]}: wall {100 * (w / bw - 1):+5.1f} %  cpu {100 * (c / bc - 1):+5.1f} %"
    print(line + f"   (n = {len(wall[name])})")
PY
