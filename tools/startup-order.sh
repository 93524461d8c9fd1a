#!/usr/bin/env bash
# Writes tools/startup-order.txt: the runtime's functions that a run of the embedded program to
# its first frame and its end executes, one link name a line, which the build lays out together
# at the front of the executable's code (src/CMakeLists.txt). Run it after a change that moves
# the start-up's code, on a machine that runs i386 programs natively (valgrind runs the program),
# with the build in build/. With a display (DISPLAY) the X path is taken as well.
set -euo pipefail
cd "$(dirname "$0")/.."
korvo=build/src/korvo
out=tools/startup-order.txt
[ -x "$korvo" ] || { echo "startup-order: build $korvo first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
drivers=(offscreen)
[ -n "${DISPLAY:-}" ] && drivers+=(x11)
for driver in "${drivers[@]}"; do
  SDL_VIDEODRIVER=$driver SDL_AUDIODRIVER=dummy SDL_FRAMEBUFFER_ACCELERATION=0 \
    valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/$driver.%p" \
    "$korvo" 1 >/dev/null 2>&1
done
# Every function callgrind saw run or be called, kept where the executable defines it.
sed -n -E 's/^c?fn=\([0-9]+\) (.+)$/\1/p' "$work"/* | sort -u >"$work/ran"
nm --defined-only "$korvo" | awk '$2 ~ /^[tTwW]$/ {print $3}' | sort -u >"$work/defined"
comm -12 "$work/ran" "$work/defined" >"$out"
echo "startup-order: $(wc -l <"$out") functions in $out"
