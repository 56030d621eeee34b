#!/usr/bin/env bash
# Takes a picture of each window program under its own Xvfb: during the run
# (after DURING seconds, into $OUT/<program>-running.png) and after it, once
# the program stops using the processor (into $OUT/<program>.png).
# Usage: scripts/window_screenshots.sh [BUILD] [OUT]   (default: build/ and docs/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-docs}
during=${DURING:-1.5}
mkdir -p "$out"

display=90
while [ -e /tmp/.X$display-lock ] || [ -e /tmp/.X11-unix/X$display ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=:$display QT_QPA_PLATFORM=xcb
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

cpu_ticks() {
  local line
  read -r line <"/proc/$1/stat"
  line=${line##*) }
  set -- $line
  echo $((${12} + ${13}))
}

for program in chainsim101 chainsim171 chainsim201 chainsim71; do
  "$build/$program" >/dev/null 2>&1 &
  program_pid=$!
  window=""
  until [ -n "$window" ]; do
    sleep 0.05
    window=$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | head -n 1) || true
  done
  sleep "$during"
  import -window "$window" "$out/$program-running.png"
  # The run is over when a second passes without a processor tick.
  before=$(cpu_ticks "$program_pid")
  while sleep 1; do
    now=$(cpu_ticks "$program_pid")
    [ "$now" -le $((before + 1)) ] && break
    before=$now
  done
  import -window "$window" "$out/$program.png"
  "$build/send_wm_delete" "$window"
  wait "$program_pid"
  program_pid=""
  echo "$program: $out/$program-running.png $out/$program.png"
done
