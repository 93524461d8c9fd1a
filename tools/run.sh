#!/usr/bin/env bash
# Installs what is missing, builds the runtime with its embedded program and runs it.
# Arguments go to the program's command line.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build
emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:FILEPATH=//p' build/CMakeCache.txt)
program=(build/src/korvo "$@")
[ -n "$emulator" ] && program=("$emulator" "${program[@]}")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "${program[@]}"
fi
exec "${program[@]}"
