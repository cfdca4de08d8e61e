#!/usr/bin/env bash
# CPU time per frame of the idle launcher window ("--offline", no job, no statistics)
# against a bare SDL window of the same size that only clears and draws the
# background picture, both under a private Xvfb. Start-up costs are taken out by
# timing each program at two frame counts: per frame = (cpu(long) - cpu(short)) / 300.
# Goal: the launcher stays under 1.5 times the bare window. Exit status 1 otherwise.
#
#   bench/idle_window.sh [BUILD_DIRECTORY]     (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
launcher_dir="$build/launcher-dir"
short=10
long=310
runs=3
width=1280
height=720

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

c++ -O2 -std=c++20 "$root/bench/bare_window/bare_window.cpp" -o "$work/bare_window" \
  $(pkg-config --cflags --libs sdl2) -I/usr/include/stb -lstb

exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 3200x1800x24 -nolisten tcp 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# User + system CPU seconds of one run (children included).
cpu() {
  /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>&1
  awk '{ printf "%.3f", $1 + $2 }' "$work/time"
}

launcher() {
  rm -rf "$work/state"
  cpu "$launcher_dir/pellmora_launcher.exe" --state "$work/state" --offline --frames "$1" \
    --width "$width" --height "$height"
}

bare() {
  cpu "$work/bare_window" "$launcher_dir/launcher.png" "$1" "$width" "$height"
}

# The fastest of a few runs: other load only ever adds time.
fastest() {
  local best="" t
  for _ in $(seq "$runs"); do
    t="$("$@")"
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$t"; fi
  done
  echo "$best"
}

per_frame_ms() {
  local program="$1" a b
  a="$(fastest "$program" "$short")"
  b="$(fastest "$program" "$long")"
  awk -v a="$a" -v b="$b" -v n="$((long - short))" 'BEGIN { printf "%.3f", (b - a) * 1000 / n }'
}

launcher_ms="$(per_frame_ms launcher)"
bare_ms="$(per_frame_ms bare)"
ratio="$(awk -v l="$launcher_ms" -v b="$bare_ms" 'BEGIN { printf "%.2f", l / b }')"
echo "idle launcher window: $launcher_ms ms CPU per frame"
echo "bare SDL window:      $bare_ms ms CPU per frame"
echo "ratio:                $ratio (goal < 1.5)"
awk -v r="$ratio" 'BEGIN { exit !(r < 1.5) }'
