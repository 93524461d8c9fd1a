#!/usr/bin/env bash
# Builds the image harness (fuzz/fuzz_image.cpp) for x86-64 and runs it, for machines where the
# i386 harness runs only through qemu-i386, where ASan cannot start. Three builds:
# - asan: libFuzzer, AddressSanitizer and UBSan over the host's FreeImage (libfreeimage-dev:amd64);
# - plain: libFuzzer only, over the same library, run under glibc's heap checks; it also serves
#   valgrind, since the sanitizers do not see what the uninstrumented library reads and writes;
# - instr: FreeImage itself built with AddressSanitizer and the engine's coverage, from a source
#   tree named by KORVO_FREEIMAGE_SRC (Debian's: `apt-get source freeimage`), with the six readers
#   that the loader keeps and no others. Much the strongest: the engine sees into the readers.
#   fuzz/native.sh [asan|plain|instr] [libFuzzer arguments...]   build, then run that harness
#   fuzz/native.sh valgrind FILE...                               replay inputs under memcheck
# Never run by the tests. Needs clang and libclang-rt-14-dev; instr also libjpeg, libpng and zlib
# headers for the host.
set -euo pipefail
[ "$(uname -m)" = x86_64 ] || { echo "native.sh: needs an x86-64 machine" >&2; exit 1; }
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVO_NATIVE_FUZZ_DIR:-$root/build-fuzz-native}"
mkdir -p "$build"
mode="${1:-asan}"
[ $# -gt 0 ] && shift

sources=("$root/fuzz/fuzz_image.cpp" "$root/fuzz/fuzz_input.cpp" "$root/fuzz/native/run.cpp"
         "$root/src/os/image_decoder.cpp" "$root/src/os/path_resolver.cpp")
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
  if stale "$out" "$0" "${sources[@]}" "$root"/src/os/*.h "$root/fuzz/fuzz_support.h" "$@"; then
    clang++ "${flags[@]}" -fsanitize="$sanitizers" "${sources[@]}" "$@" -o "$out"
  fi
}

# The library's core, metadata and toolkit and the six readers; the registration of the others is
# replaced by an empty reader, so that every format keeps its number.
build_freeimage() {
  local src="${KORVO_FREEIMAGE_SRC:?instr: set KORVO_FREEIMAGE_SRC to a FreeImage source tree}/Source"
  local lib="$build/freeimage/libfreeimage-instr.a" objects=() f o
  mkdir -p "$build/freeimage"
  sed -E '/AddNode\(Init(BMP|JPEG|IFF|PCX|PNG|TARGA)\)/! s/AddNode\(Init[A-Z0-9]+/AddNode(InitOmitted/
          /^PluginList::PluginList\(\)/i static const char *OmittedFormat() { return "OMITTED"; }\
static void DLL_CALLCONV InitOmitted(Plugin *plugin, int) { plugin->format_proc = OmittedFormat; }' \
    "$src/FreeImage/Plugin.cpp" > "$build/freeimage/Plugin.cpp"
  local files=("$build/freeimage/Plugin.cpp")
  for f in "$src"/FreeImage/*.c* "$src"/Metadata/*.cpp "$src"/FreeImageToolkit/*.cpp; do
    case "$(basename "$f")" in
      Plugin.cpp | J2KHelper.cpp | MNGHelper.cpp | PSDParser.cpp | TIFFLogLuv.cpp | XTIFF.cpp) ;;
      Plugin*.cpp) [[ "$(basename "$f")" =~ ^Plugin(BMP|JPEG|IFF|PCX|PNG|TARGA)\.cpp$ ]] && files+=("$f") ;;
      *) files+=("$f") ;;
    esac
  done
  for f in "${files[@]}"; do
    o="$build/freeimage/$(basename "$f").o"
    objects+=("$o")
    stale "$o" "$0" "$f" || continue
    clang -g -O1 -fno-omit-frame-pointer -fsanitize=address,fuzzer-no-link -fexceptions -w \
      -DNO_LCMS -I"$src" -I"$src/Metadata" -I"$src/FreeImageToolkit" \
      $([[ "$f" == *.cpp ]] && echo -x c++ -std=c++14) -c "$f" -o "$o" &
    while [ "$(jobs -r | wc -l)" -ge 3 ]; do wait -n; done
  done
  wait
  stale "$lib" "${objects[@]}" && { rm -f "$lib"; ar rcs "$lib" "${objects[@]}"; }
  build_harness instr fuzzer,address,undefined "$lib" -ljpeg -lpng -lz
}

asan_env=(ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:allocator_may_return_null=1}"
          UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}")
case "$mode" in
  asan)
    build_harness asan fuzzer,address,undefined -lfreeimage
    exec env "${asan_env[@]}" "$build/fuzz_image_asan" "$@" ;;
  instr)
    build_freeimage
    exec env "${asan_env[@]}" "$build/fuzz_image_instr" "$@" ;;
  plain)
    build_harness plain fuzzer -lfreeimage
    # Every allocation checked and freed memory filled, so that an overrun of a heap block aborts
    # at the next malloc or free instead of going unseen.
    exec env GLIBC_TUNABLES="${GLIBC_TUNABLES:-glibc.malloc.check=3:glibc.malloc.perturb=165}" \
      LD_PRELOAD="${LD_PRELOAD:+$LD_PRELOAD:}libc_malloc_debug.so.0" \
      "$build/fuzz_image_plain" "$@" ;;
  valgrind)
    build_harness plain fuzzer -lfreeimage
    # One process for many inputs: the engine runs each file it is given once, naming it first.
    printf '%s\0' "$@" | xargs -0 -n 200 valgrind -q --error-exitcode=99 "$build/fuzz_image_plain" ;;
  *) echo "native.sh: asan, plain, instr or valgrind, not $mode" >&2; exit 2 ;;
esac
