#!/usr/bin/env bash
# Times the viewer's replay of data files of more than 1 GB, written by
# chainsim itself into a temporary folder (removed at the end), each a row
# at every step of chainsim71: a history of wide rows (N = 20000, 1.1 GB),
# a long chain (N = 1000000, 1.7 GB) and many rows (N = 101, 1.3 million
# rows, 1.2 GB). For each, build/replay_bench opens the file
# in the viewer's window on Xvfb until its first picture, then moves the
# slider 20 times (bench/replay_bench.cpp); the file is in the page cache,
# as a file just written or viewed before is. Then the chunk shapes of the
# per-site rows against their readers (bench/chunk_shape_bench.cpp).
# Usage: bench/replay_big_file.sh [REPEATS] [BUILD] [FOLDER]
#   (default: 5, build/, a new folder under TMPDIR)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/xvfb.sh
repeats=${1:-5}
build=${2:-build}
folder=$(mktemp -d "${3:-${TMPDIR:-/tmp}}/replay-big-file.XXXXXX")
trap 'xvfb_stop; rm -rf "$folder"' EXIT
xvfb_start

run() {
  "$build/chainsim" run chainsim71 --precision double --set refreshEvery=1 --quiet "$@"
}
run --set N=20000 --set Max_t=70 --output "$folder/history.h5"
run --set N=1000000 --set Max_t=2 --output "$folder/chain.h5"
run --set N=101 --set Max_t=13000 --output "$folder/rows.h5"
for file in history chain rows; do
  echo "$file.h5: $(du -m "$folder/$file.h5" | cut -f1) MiB, load average $(cut -d' ' -f1 /proc/loadavg)"
  cat "$folder/$file.h5" >/dev/null
  "$build/replay_bench" "$folder/$file.h5" "$repeats"
done
rm -f "$folder"/*.h5
"$build/chunk_shape_bench" "$folder" 1000000 64 1x1000000 1x125000 8x16384
"$build/chunk_shape_bench" "$folder" 101 400000 81x101 1297x101 8x101
