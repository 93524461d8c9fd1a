#!/usr/bin/env bash
# Installs what the build, the tests and the run command need on Debian 12 (x86-64 or i386).
# Fast when everything is already there: apt is asked only for what is missing.
set -euo pipefail

host_pkgs=(g++ gcc g++-multilib gcc-multilib cmake ninja-build pkg-config binutils
           qemu-user xvfb xauth fonts-dejavu-core fonts-liberation2 timgm6mb-soundfont xdotool
           clang libclang-rt-14-dev lld valgrind)
# Outside tools the image tests make fixtures with and decode them by, as users' files are made;
# a desktop's window manager, X fonts (a fonts.dir for the fonts installed) and keyboard layouts
# (setxkbmap) for the display tests, and xprop to see the window manager up. A Wayland desktop
# for the same tests: weston, run inside the tests' Xvfb. The host's JACK 1 library is asked
# for by name: apt may otherwise meet a JACK dependency of desktop packages (weston's recommends,
# PulseAudio) with JACK 2, which conflicts with the i386 JACK 1 library that FluidSynth's i386
# package needs, and take that out.
test_pkgs=(netpbm libjpeg-turbo-progs imagemagick openbox xfonts-utils x11-utils x11-xkb-utils
           xkb-data "libjack0:$(dpkg --print-architecture)" weston)
# libdecor's plugin draws a Wayland window's title bar and close button where the compositor
# leaves that to the client (weston), as a desktop with SDL installed has it.
i386_pkgs=(libsdl2-dev:i386 libjpeg62-turbo-dev:i386 libvorbis-dev:i386 libogg-dev:i386
           libfreetype-dev:i386 libfontconfig-dev:i386 libxmp-dev:i386 libfluidsynth-dev:i386
           libavformat-dev:i386 libavcodec-dev:i386 libswscale-dev:i386 libswresample-dev:i386
           libavutil-dev:i386 libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386
           libx11-dev:i386 libxtst-dev:i386 libpng-dev:i386 libsodium-dev:i386 libimgui-dev:i386
           libxkbcommon-dev:i386 libxkbcommon-x11-dev:i386 libxcb-xkb-dev:i386
           libwayland-dev:i386 libdecor-0-plugin-1-cairo:i386)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing_packages() {
  missing=()
  for p in "${host_pkgs[@]}" "${test_pkgs[@]}" "${i386_pkgs[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
}
missing_packages
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386 && [ "$(dpkg --print-architecture)" != i386 ]; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
# One package may have taken another out (a conflict the solver settled by removing it).
missing_packages
if [ ${#missing[@]} -ne 0 ]; then
  echo "install-deps: still missing after the install: ${missing[*]}" >&2
  exit 1
fi
