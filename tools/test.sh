#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)" -LE fuzz "$@"
# The fuzz runs (label fuzz) come last: a crash or hang they find fails the suite like any test.
if ! ctest --test-dir build --output-on-failure -j "$(nproc)" -L fuzz; then
  echo "test: a fuzz run found a fault; its input is in build/fuzz-work/crashes" >&2
  exit 1
fi
