#!/usr/bin/env bash
# Installs what is missing, builds only the runtime with its embedded program, and runs it.
# Arguments go to the program's command line. Without a display the program runs for a few
# seconds on a virtual one (Xvfb), and a screenshot of it is saved as build/korvo-screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja
headless=
[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && headless=1
# Only what runs here: the program (with the runtime and its decoder libraries), and the
# screenshot tool where there is no display; ./tools/test.sh builds the rest.
cmake --build build --target korvo ${headless:+korvo-xwindow}
emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:FILEPATH=//p' build/CMakeCache.txt)
if [ -n "$headless" ]; then
  shot=build/korvo-screenshot.png
  rm -f "$shot"
  KORVO_EMULATOR="$emulator" xvfb-run -a -s "-screen 0 1024x768x24 -noreset" \
    ./tools/show-on-display.sh build/tools/korvo-xwindow "$shot" 3 Korvo build/src/korvo "$@"
  echo "run.sh: no display here; the program ran on a virtual display, screenshot: $(pwd)/$shot"
  exit 0
fi
program=(build/src/korvo "$@")
[ -n "$emulator" ] && program=("$emulator" "${program[@]}")
exec "${program[@]}"
