#!/usr/bin/env bash
# Times a complete run of a window program in its window under Xvfb against
# the same run in the batch runner (alternating, median of RUNS each), and the
# time from a close request during the run (WM_DELETE_WINDOW, as a window
# manager sends it) to the end of the program.
# The window run ends when the program stops using the processor: its length
# is the time from the start to the last CPU tick, sampled every 50 ms.
# The speed of the shared machine drifts by several percent within minutes,
# so besides the medians of each the script reports the median of the ratios
# of each window run to the batch run right after it, in wall time and in
# processor time (user + system) of the program alone. Where the machine has
# two processors or more, the programs run on processor PROGRAM_CPU (default
# 0) and the X server on SERVER_CPU (default 1), with taskset, so that every
# run gets the same processor; PIN=0 leaves the placing to the system.
# Usage: bench/window_run.sh [RUNS] [BUILD]   (default: 5 runs, build/)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/xvfb.sh
runs=${1:-5}
build=${2:-build}
program=${PROGRAM:-chainsim101}

on_program_cpu=()
on_server_cpu=()
if [ "${PIN:-1}" != 0 ] && command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
  on_program_cpu=(taskset -c "${PROGRAM_CPU:-0}")
  on_server_cpu=(taskset -c "${SERVER_CPU:-1}")
fi
running=()
times_file=$(mktemp)
cleanup() {
  for pid in "${running[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -f "$times_file"
  xvfb_stop
}
trap cleanup EXIT
xvfb_start "${on_server_cpu[@]}"

# Waits without starting a process (a fork every few milliseconds would
# itself slow the measured program down): a read with a timeout on a pipe
# that never carries data.
pause_fifo=$(mktemp -u)
mkfifo "$pause_fifo"
exec {pause_fd}<>"$pause_fifo"
rm "$pause_fifo"
pause() { read -r -t "$1" -u "$pause_fd" || true; }

cpu_ticks() { # sets ticks to utime + stime of a process in clock ticks, -1 once it is gone
  local line
  read -r line 2>/dev/null <"/proc/$1/stat" || { ticks=-1; return; }
  line=${line##*) }
  set -- $line
  ticks=$((${12} + ${13}))
}

has_ended() { # the process has exited (a zombie counts)
  local line
  read -r line 2>/dev/null <"/proc/$1/stat" || return 0
  line=${line##*) }
  [ "${line:0:1}" = Z ]
}

resends=0
close_and_wait() { # sends the close request and waits for the end; a request
  # without effect within 2 s is sent again and counted, and a program still
  # running 30 s after the first request fails the script
  local start=${EPOCHREALTIME/./}
  local give_up=$((start + 30000000))
  "$build/send_wm_delete" "$2"
  until has_ended "$1"; do
    pause 0.002
    if ((${EPOCHREALTIME/./} > give_up)); then
      echo "window_run.sh: $program (pid $1) still runs 30 s after the close request" >&2
      exit 1
    fi
    if ((${EPOCHREALTIME/./} - start > 2000000)); then
      resends=$((resends + 1))
      start=${EPOCHREALTIME/./}
      "$build/send_wm_delete" "$2"
    fi
  done
  wait "$1"
}

window_of() { # the visible window of a process; fails the script after 15 s without one
  local window="" deadline=$((SECONDS + 15))
  until window=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1) && [ -n "$window" ]; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "window_run.sh: no window of $program (pid $1) within 15 s" >&2
      exit 1
    fi
    sleep 0.01
  done
  echo "$window"
}

# Times are in microseconds: EPOCHREALTIME without its decimal point.
seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
ticks_per_second=$(getconf CLK_TCK)
children_cpu() { # user + system seconds of the reaped children so far; times
  # runs in this shell, not in the command substitution's
  tail -n 1 "$times_file" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%.3f", t }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

window_times=()
batch_times=()
wall_ratios=()
cpu_ratios=()
close_times=()
for ((i = 0; i < runs; i++)); do
  # The complete run in the window.
  start=${EPOCHREALTIME/./}
  "${on_program_cpu[@]}" "$build/$program" >/dev/null 2>&1 &
  pid=$!
  running=("$pid")
  last=0
  last_change=$start
  while true; do
    pause 0.05
    cpu_ticks "$pid"
    [ "$ticks" -lt 0 ] && break
    if [ "$ticks" -gt "$last" ]; then
      last=$ticks
      last_change=${EPOCHREALTIME/./}
    elif ((${EPOCHREALTIME/./} - last_change > 1000000)); then
      break
    fi
  done
  window_time=$(seconds $((last_change - start)))
  window_cpu=$(awk -v t="$last" -v hz="$ticks_per_second" 'BEGIN { printf "%.3f", t / hz }')
  window=$(window_of "$pid")
  close_and_wait "$pid" "$window"

  # The same run in the batch runner.
  times >"$times_file"
  cpu_before=$(children_cpu)
  start=${EPOCHREALTIME/./}
  "${on_program_cpu[@]}" "$build/chainsim" run "$program" >/dev/null
  batch_time=$(seconds $((${EPOCHREALTIME/./} - start)))
  times >"$times_file"
  batch_cpu=$(awk -v a="$(children_cpu)" -v b="$cpu_before" 'BEGIN { printf "%.3f", a - b }')

  window_times+=("$window_time")
  batch_times+=("$batch_time")
  wall_ratios+=("$(ratio "$window_time" "$batch_time")")
  cpu_ratios+=("$(ratio "$window_cpu" "$batch_cpu")")

  # A close request one second into the run.
  "${on_program_cpu[@]}" "$build/$program" >/dev/null 2>&1 &
  pid=$!
  running=("$pid")
  window=$(window_of "$pid")
  sleep 1
  start=${EPOCHREALTIME/./}
  close_and_wait "$pid" "$window"
  close_times+=("$(seconds $((${EPOCHREALTIME/./} - start)))")
  running=()
done

window=$(median "${window_times[@]}")
batch=$(median "${batch_times[@]}")
printf '%s, %d runs each\n' "$program" "$runs"
printf 'window run   median %6.3f s   (%s)\n' "$window" "${window_times[*]}"
printf 'batch run    median %6.3f s   (%s)\n' "$batch" "${batch_times[*]}"
printf 'ratio of the medians      %6.3f\n' "$(ratio "$window" "$batch")"
printf 'ratio, run by run, wall   median %6.3f   (%s; target at most 1.15)\n' "$(median "${wall_ratios[@]}")" "${wall_ratios[*]}"
printf 'ratio, run by run, CPU    median %6.3f   (%s)\n' "$(median "${cpu_ratios[@]}")" "${cpu_ratios[*]}"
printf 'close        median %6.3f s   (%s; target at most 0.2)\n' "$(median "${close_times[@]}")" "${close_times[*]}"
[ "$resends" -eq 0 ] || printf 'close requests sent again after 2 s without effect: %d\n' "$resends"
