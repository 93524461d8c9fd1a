#!/bin/sh
# Native x86-64 fuzzing of the sound and music harnesses with AddressSanitizer, which cannot
# start under qemu-i386, and a replay of what it found under valgrind memcheck, which also sees
# writes inside the uninstrumented libraries. Not part of the suite: run by hand.
#
#   fuzz/native/run.sh build              the sanitized fuzzers and the plain replayers
#   fuzz/native/run.sh fuzz SECONDS [HARNESS...]   music and sound (or those named) side by side
#   fuzz/native/run.sh replay HARNESS FILE-OR-DIR...   under valgrind
#
# Needs the amd64 -dev packages of libxmp, FluidSynth, libvorbis, SDL2 and ffmpeg. Work goes to
# $KORVO_NATIVE_FUZZ (build/native-fuzz by default); the grown corpora and crashes stay there.
# The seeds are the suite's (ctest -R Fuzz.seeds writes them to build/fuzz-work) and fuzz/corpus
# and fuzz/regressions.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
work=${KORVO_NATIVE_FUZZ:-$top/build/native-fuzz}
unset PKG_CONFIG_LIBDIR PKG_CONFIG_PATH  # the host's libraries, not the i386 ones
libs="libxmp fluidsynth vorbisfile sdl2"
media_libs="libavformat libavcodec libswscale libswresample libavutil"

# The sources of a decoder library, as its list names them: part, family.
library_sources() {
  sed -n 's|^\([^#]\)|src/\1|p' "$top/src/os/$1/korvo-$2.sources"
}

build() {
  mkdir -p "$work"
  flags="-std=c++20 -gdwarf-4 -O1 -fwrapv -D_FILE_OFFSET_BITS=64 -I$top/src -I$top/fuzz"
  decoders="src/os/sound/sound_decoders.cpp $(library_sources sound music)"
  media=$(library_sources media media)
  for h in music sound; do
    set -- "$top/fuzz/fuzz_$h.cpp" "$top/fuzz/fuzz_input.cpp" "$top/fuzz/native/run.cpp"
    for s in $decoders; do set -- "$@" "$top/$s"; done
    # shellcheck disable=SC2046,SC2086
    clang++ $flags $(pkg-config --cflags $libs) "$@" "$top/fuzz/native/replay_main.cpp" \
      $(pkg-config --libs $libs) -lgomp -lpthread -o "$work/replay_$h"
    for s in $media; do set -- "$@" "$top/$s"; done
    # shellcheck disable=SC2046,SC2086
    clang++ $flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
      $(pkg-config --cflags $libs $media_libs) "$@" $(pkg-config --libs $libs $media_libs) \
      -lgomp -lpthread -o "$work/fuzz_$h" &
  done
  wait
}

fuzz() {
  seconds=${1:-600}
  [ $# -gt 0 ] && shift
  for h in ${*:-music sound}; do
    mkdir -p "$work/corpus/$h" "$work/crashes"
    set -- "$work/corpus/$h"
    for d in "$top/build/fuzz-work/corpus/$h" "$top/fuzz/corpus/$h" "$top/fuzz/regressions/$h"; do
      [ -d "$d" ] && set -- "$@" "$d"
    done
    list=$top/build/fuzz-work/$h.list
    seeds=
    [ -f "$list" ] && seeds="-seed_inputs=@$list"
    # shellcheck disable=SC2086
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$work/fuzz_$h" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2500 \
      -max_len=1000000 -print_final_stats=1 -artifact_prefix="$work/crashes/$h-" $seeds "$@" \
      > "$work/$h.log" 2>&1 &
  done
  wait
}

replay() {
  h=$1
  shift
  find "$@" -type f | sort | xargs -r valgrind --error-exitcode=99 --track-origins=yes \
    -q "$work/replay_$h"
}

case ${1:-} in
  build) build ;;
  fuzz) shift; fuzz "$@" ;;
  replay) shift; replay "$@" ;;
  *) echo "usage: $0 build | fuzz SECONDS | replay HARNESS FILE-OR-DIR..." >&2; exit 2 ;;
esac
