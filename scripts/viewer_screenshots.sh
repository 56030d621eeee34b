#!/usr/bin/env bash
# Takes a picture of each mode of `chainsim view` under its own Xvfb: a run
# of chainsim201 watched while it runs ($OUT/view-live.png), then its data
# file replayed with the slider a third of the way ($OUT/view-replay.png).
# Usage: scripts/viewer_screenshots.sh [BUILD] [OUT]   (default: build/ and docs/)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/xvfb.sh
build=${1:-build}
out=${2:-docs}
mkdir -p "$out"
scratch=$(mktemp -d)

viewer_pid=""
cleanup() {
  if [ -n "$viewer_pid" ]; then kill "$viewer_pid" 2>/dev/null || true; fi
  xvfb_stop
  rm -rf "$scratch"
}
trap cleanup EXIT
xvfb_start

fail() {
  echo "viewer_screenshots.sh: $*" >&2
  exit 1
}

# Starts chainsim view with the arguments and sets window to its window.
start_viewer() {
  "$build/chainsim" view "$@" >/dev/null 2>&1 &
  viewer_pid=$!
  local deadline=$((SECONDS + 15))
  until window=$(xdotool search --onlyvisible --pid "$viewer_pid" 2>/dev/null | head -n 1) &&
    [ -n "$window" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no window of chainsim view $* within 15 s"
    sleep 0.05
  done
}

# Closes the window as a window manager does and waits for the viewer's end.
close_viewer() {
  "$build/send_wm_delete" "$window"
  local deadline=$((SECONDS + 30))
  while kill -0 "$viewer_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "chainsim view still runs 30 s after the close request"
    sleep 0.05
  done
  wait "$viewer_pid" || fail "chainsim view ended with status $?"
  viewer_pid=""
}

# A watched run, paced so that the polarons forming at the ends are on the
# map after a few seconds.
start_viewer chainsim201 --set Max_t=600 --pace 100 --output "$scratch/run.h5" \
  --fields all
sleep 4
"$build/grab_window" "$window" "$out/view-live.png" 0.75
close_viewer

start_viewer "$scratch/run.h5"
# The slider has the keyboard: Home, then 40 pages of 10 rows on.
xdotool windowfocus --sync "$window"
xdotool key Home
xdotool key --repeat 40 --delay 5 Page_Up
sleep 1
"$build/grab_window" "$window" "$out/view-replay.png" 0.75
close_viewer
echo "chainsim view: $out/view-live.png $out/view-replay.png"
