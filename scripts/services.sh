#!/usr/bin/env bash
# Runs a command with what the tests need: an X display (Xvfb) when none is
# set, and a PulseAudio daemon with two null sinks when none answers.
# Services started here are stopped when the command ends.
set -uo pipefail

started=()
runtime_dir=""
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "$runtime_dir" ] && rm -rf "$runtime_dir"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # Xvfb takes the first free display itself and writes its number once it
  # listens, so two runs starting together never share one.
  display_file="$(mktemp /tmp/services-display-XXXXXX)"
  Xvfb -displayfd 1 -noreset -screen 0 1920x1080x24 -nolisten tcp >"$display_file" 2>/dev/null &
  started+=($!)
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  n="$(tr -dc 0-9 <"$display_file")"
  rm -f "$display_file"
  [ -n "$n" ] && export DISPLAY=":$n"
fi

if command -v pulseaudio >/dev/null 2>&1 && ! pactl info >/dev/null 2>&1; then
  # A daemon of this run's own, in a runtime folder no other run looks in: a
  # run that found it in a shared folder would lose it when this one ends.
  runtime_dir="$(mktemp -d /tmp/runtime-services-XXXXXX)"
  export XDG_RUNTIME_DIR="$runtime_dir"
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load="module-native-protocol-unix" \
    --load="module-null-sink sink_name=icom_codec sink_properties=device.description=USB_Audio_CODEC" \
    --load="module-null-sink sink_name=pc_speakers sink_properties=device.description=PC_Speakers" \
    >/dev/null 2>&1 &
  started+=($!)
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
fi

"$@"
