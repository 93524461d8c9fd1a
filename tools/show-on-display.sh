#!/usr/bin/env bash
# Runs a program on the current X display for a few seconds, saves the screen as a PNG file,
# closes the program's window as its close button would and waits for the program to end.
# Exits with the program's exit code. KORVO_EMULATOR, when set, runs the i386 programs.
#   show-on-display.sh <korvo-xwindow> <file.png> <seconds> <window title> <program> [args...]
set -u
tool=$1 png=$2 seconds=$3 title=$4
shift 4
run() { if [ -n "${KORVO_EMULATOR:-}" ]; then "$KORVO_EMULATOR" "$@"; else "$@"; fi; }

run "$@" &
pid=$!
if ! run "$tool" wait "$title" 300; then
  kill "$pid" 2>/dev/null
  wait "$pid"
  exit 1
fi
sleep "$seconds"
run "$tool" shot "$png" || echo "show-on-display: no screenshot" >&2
run "$tool" close "$title"
wait "$pid"
