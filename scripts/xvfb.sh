# An X server of a script's own (Xvfb), for the scripts that run the window
# programs. Sourced, not run:
#
#   source scripts/xvfb.sh
#   xvfb_start [PREFIX...]   # e.g. xvfb_start taskset -c 1
#   trap xvfb_stop EXIT
#
# xvfb_start starts Xvfb (through PREFIX, if given, which must exec it) on
# the first display number from 90 without a lock file or socket, waits until
# xdpyinfo reaches it, at most XVFB_WAIT seconds (default 10), then exports
# DISPLAY and QT_QPA_PLATFORM=xcb and sets xvfb_pid. A server that ends at
# once (the number was taken meanwhile) is tried again on the next number.
# It returns 1, saying why on standard error, when no server answers.
# xvfb_stop stops the server by its pid and waits for its end.

xvfb_pid=""

xvfb_start() {
  local number=90 tries deadline
  for tries in 1 2 3 4 5; do
    while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do
      number=$((number + 1))
    done
    "$@" Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    deadline=$((SECONDS + ${XVFB_WAIT:-10}))
    # bash reaps its ended children by itself, so kill -0 fails once the
    # server has ended.
    while kill -0 "$xvfb_pid" 2>/dev/null; do
      if DISPLAY=":$number" xdpyinfo >/dev/null 2>&1; then
        export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
        return 0
      fi
      if [ "$SECONDS" -ge "$deadline" ]; then
        echo "xvfb.sh: Xvfb :$number did not answer within ${XVFB_WAIT:-10} s" >&2
        xvfb_stop
        return 1
      fi
      sleep 0.05
    done
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
    number=$((number + 1))
  done
  echo "xvfb.sh: Xvfb ended at once on $tries display numbers up to :$((number - 1))" >&2
  return 1
}

xvfb_stop() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}
