#!/usr/bin/env bash
# Builds the surface benchmarks (bench/graphics_bench.cpp) for x86-64 from the runtime's own
# canvas, surface and kernel sources, and runs them; arguments go to the benchmark, for instance
# --benchmark_filter=Line. For machines that run the i386 build only through qemu-i386, whose
# timings of SSE2 code are the emulator's. Installs what it needs, as tools/install-deps.sh does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVO_NATIVE_BUILD_DIR:-$root/build-native}"

if [ "$(uname -m)" != x86_64 ]; then
  echo "native.sh: needs an x86-64 machine; elsewhere run build/bench/bench_graphics_bench" >&2
  exit 1
fi

pkgs=(g++ cmake ninja-build pkg-config libsdl2-dev:amd64 libbenchmark-dev:amd64)
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -ne 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "native.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The host's own libraries, not the i386 ones the main build looks for.
unset PKG_CONFIG_LIBDIR PKG_CONFIG_PATH
cmake -S "$root/bench/native" -B "$build" -G Ninja >/dev/null
cmake --build "$build"
exec "$build/bench_graphics_bench" "$@"
