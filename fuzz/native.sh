#!/usr/bin/env bash
# Builds the image harness (fuzz/fuzz_image.cpp) for x86-64 and runs it, for machines where the
# i386 harness runs only through qemu-i386, where ASan cannot start. Two builds, both with the
# readers compiled in (the engine sees into them) over the host's libpng and libjpeg:
# - asan: libFuzzer, AddressSanitizer and UBSan;
# - plain: libFuzzer only, run under glibc's heap checks; it also serves valgrind, since the
#   sanitizers do not see what the uninstrumented libraries read and write.
#   fuzz/native.sh [asan|plain] [libFuzzer arguments...]   build, then run that harness
#   fuzz/native.sh valgrind FILE...                         replay inputs under memcheck
# Never run by the tests. Needs clang, libclang-rt-14-dev, and the libpng and libjpeg headers
# for the host (libpng-dev, libjpeg62-turbo-dev).
set -euo pipefail
[ "$(uname -m)" = x86_64 ] || { echo "native.sh: needs an x86-64 machine" >&2; exit 1; }
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVO_NATIVE_FUZZ_DIR:-$root/build-fuzz-native}"
mkdir -p "$build"
mode="${1:-asan}"
[ $# -gt 0 ] && shift

sources=("$root/fuzz/fuzz_image.cpp" "$root/fuzz/fuzz_input.cpp" "$root/fuzz/native/run.cpp"
         "$root/src/os/files/path_resolver.cpp" "$root/fuzz/native/image_host.cpp")
while read -r source; do
  case "$source" in ''|'#'*) ;; *) sources+=("$root/src/$source") ;; esac
done < "$root/src/os/image/korvo-images.sources"
# DWARF 4: valgrind cannot read the version 5 that clang writes by default.
flags=(-std=c++20 -gdwarf-4 -O1 -fno-omit-frame-pointer -fwrapv -D_FILE_OFFSET_BITS=64
       -I"$root/src" -I"$root/fuzz")

stale() {  # target, inputs...: whether any input is newer than the target
  local out="$1" f
  shift
  [ -e "$out" ] || return 0
  for f in "$@"; do [ "$f" -nt "$out" ] && return 0; done
  return 1
}

build_harness() {  # name, sanitizers, libraries...
  local out="$build/fuzz_image_$1" sanitizers="$2"
  shift 2
  if stale "$out" "$0" "$root/src/os/image/korvo-images.sources" "${sources[@]}" "$root"/src/os/*/*.h \
      "$root"/fuzz/*.h "$@"; then
    clang++ "${flags[@]}" -fsanitize="$sanitizers" "${sources[@]}" "$@" -o "$out"
  fi
}

asan_env=(ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:allocator_may_return_null=1}"
          UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}")
case "$mode" in
  asan)
    build_harness asan fuzzer,address,undefined -lpng -ljpeg
    exec env "${asan_env[@]}" "$build/fuzz_image_asan" "$@" ;;
  plain)
    build_harness plain fuzzer -lpng -ljpeg
    # Every allocation checked and freed memory filled, so that an overrun of a heap block aborts
    # at the next malloc or free instead of going unseen.
    exec env GLIBC_TUNABLES="${GLIBC_TUNABLES:-glibc.malloc.check=3:glibc.malloc.perturb=165}" \
      LD_PRELOAD="${LD_PRELOAD:+$LD_PRELOAD:}libc_malloc_debug.so.0" \
      "$build/fuzz_image_plain" "$@" ;;
  valgrind)
    build_harness plain fuzzer -lpng -ljpeg
    # One process for many inputs: the engine runs each file it is given once, naming it first.
    printf '%s\0' "$@" | xargs -0 -n 200 valgrind -q --error-exitcode=99 "$build/fuzz_image_plain" ;;
  *) echo "native.sh: asan, plain or valgrind, not $mode" >&2; exit 2 ;;
esac
