#!/usr/bin/env bash
# Runs a program on a fresh Xvfb display and saves a PNG of the whole screen
# after some seconds, then stops the program and the display.
#   scripts/screenshot.sh OUT.png SECONDS PROGRAM [ARGS...]
# SCREEN_SIZE (default 1280x800x24) sets the display's size.
set -uo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 OUT.png SECONDS PROGRAM [ARGS...]" >&2
  exit 2
fi
out="$1"; secs="$2"; shift 2

# Xvfb picks a free display number itself and writes it to the file, so two
# runs at once never share a display.
numfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${SCREEN_SIZE:-1280x800x24}" -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
xvfb=$!
prog=""
cleanup() {
  [ -n "$prog" ] && kill "$prog" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -f "$numfile"
}
trap cleanup EXIT
display=""
for _ in $(seq 100); do
  n=$(tr -dc 0-9 <"$numfile")
  if [ -n "$n" ]; then display=":$n"; break; fi
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$display" ]; then echo "screenshot: Xvfb did not start" >&2; exit 1; fi

DISPLAY="$display" "$@" &
prog=$!
sleep "$secs"
if ! kill -0 "$prog" 2>/dev/null; then
  echo "screenshot: the program ended before the screenshot" >&2
  exit 1
fi
DISPLAY="$display" import -window root "$out"
status=$?
[ $status -eq 0 ] && echo "screenshot: $out"
exit $status
