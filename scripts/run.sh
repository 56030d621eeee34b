#!/usr/bin/env bash
# What `make run` starts: scripts/run.sh BUILD PROGRAM
#
# With a display, the window program PROGRAM. Without one (or without window
# programs in the build), the same run without a window: its data file and
# pictures go to run-PROGRAM/ in the current folder, which the last line
# names. VIEW=1 watches the same run in the viewer, chainsim view. The exit status is the
# program's.
set -euo pipefail

build=$1
program=$2

# The same test the window programs make before they open their window
# (DisplayAvailable in ui/window_program.cpp): a platform other than xcb, a
# Wayland display, or an X display that answers.
display_reachable() {
  local platform=${QT_QPA_PLATFORM:-}
  if [ -n "$platform" ] && [[ $platform != xcb* ]]; then return 0; fi
  if [ -z "$platform" ] && [ -n "${WAYLAND_DISPLAY:-}" ]; then return 0; fi
  [ -n "${DISPLAY:-}" ] || return 1
  command -v xdpyinfo >/dev/null || return 0
  timeout 10 xdpyinfo >/dev/null 2>&1
}

if [ -n "${VIEW:-}" ] && [ "$VIEW" != 0 ]; then
  if [ ! -x "$build/chainsim-view" ]; then
    echo "make run: VIEW=1: this build has no viewer (chainsim view needs the window programs)" >&2
    exit 2
  fi
  # Without a display the viewer says so in one line and exits with 1.
  exec "$build/chainsim" view "$program"
fi

if [ -x "$build/$program" ]; then
  if display_reachable; then exec "$build/$program"; fi
  why="no display to open the window on"
else
  why="this build has no window program $program"
fi

folder=run-$program
outputs=(--output "$folder/run.h5")
holds="the data file"
if [ -x "$build/chainsim-pictures" ]; then
  outputs+=(--plot "$folder")
  holds="the data file and the pictures"
fi
echo "$program: $why, so the same run goes on without a window: $build/chainsim run $program ${outputs[*]}"
mkdir -p "$folder"
status=0
"$build/chainsim" run "$program" "${outputs[@]}" || status=$?
if [ -f "$folder/run.h5" ]; then
  echo "$program: $holds are in $folder/: $(cd "$folder" && echo *)"
else
  rmdir "$folder" 2>/dev/null || true
fi
exit "$status"
