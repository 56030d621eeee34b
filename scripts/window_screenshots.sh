#!/usr/bin/env bash
# Takes a picture of each window program under its own Xvfb: during the run
# (after DURING seconds, into $OUT/<program>-running.png) and after it, once
# the program stops using the processor (into $OUT/<program>.png).
# Usage: scripts/window_screenshots.sh [BUILD] [OUT]   (default: build/ and docs/)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/xvfb.sh
build=${1:-build}
out=${2:-docs}
during=${DURING:-1.5}
mkdir -p "$out"

program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  xvfb_stop
}
trap cleanup EXIT
xvfb_start

cpu_ticks() {
  local line
  read -r line <"/proc/$1/stat"
  line=${line##*) }
  set -- $line
  echo $((${12} + ${13}))
}

fail() {
  echo "window_screenshots.sh: $*" >&2
  exit 1
}

for program in chainsim101 chainsim171 chainsim201 chainsim71; do
  "$build/$program" >/dev/null 2>&1 &
  program_pid=$!
  deadline=$((SECONDS + 15))
  until window=$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | head -n 1) &&
    [ -n "$window" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no window of $program within 15 s"
    sleep 0.05
  done
  sleep "$during"
  import -window "$window" "$out/$program-running.png"
  # The run is over when a second passes without a processor tick.
  deadline=$((SECONDS + 600))
  before=$(cpu_ticks "$program_pid")
  while sleep 1; do
    now=$(cpu_ticks "$program_pid")
    [ "$now" -le $((before + 1)) ] && break
    [ "$SECONDS" -lt "$deadline" ] || fail "$program still computing after 600 s"
    before=$now
  done
  import -window "$window" "$out/$program.png"
  "$build/send_wm_delete" "$window"
  deadline=$((SECONDS + 30))
  while kill -0 "$program_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$program still runs 30 s after the close request"
    sleep 0.05
  done
  wait "$program_pid"
  program_pid=""
  echo "$program: $out/$program-running.png $out/$program.png"
done
