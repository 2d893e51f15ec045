#!/usr/bin/env bash
# Sets up a fresh machine, builds and runs the whole test suite with CTest.
#   scripts/test.sh            release tree (build/release)
#   scripts/test.sh asan       AddressSanitizer + UBSan tree (build/asan)
#   scripts/test.sh fuzz       clang libFuzzer targets, each run briefly (build/fuzz)
#   scripts/test.sh all        fuzz, asan and release, one after the other
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=${MG_JOBS:-$(nproc)}

run_tree() {
  local kind=$1; shift
  local dir=build/$kind
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
}

run_kind() {
  case "$1" in
    release)
      run_tree release -DCMAKE_BUILD_TYPE=Release
      ctest --test-dir build/release --output-on-failure -j "$jobs" -LE fuzz ;;
    asan)
      run_tree asan -DCMAKE_BUILD_TYPE=Debug -DMG_SANITIZE=ON -DMG_BENCH=OFF
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE fuzz ;;
    fuzz)
      CC=clang CXX=clang++ run_tree fuzz -DCMAKE_BUILD_TYPE=Debug -DMG_FUZZ=ON -DMG_BENCH=OFF
      ctest --test-dir build/fuzz --output-on-failure -L fuzz ;;
    *) echo "unknown tree: $1" >&2; exit 2 ;;
  esac
}

case "${1:-release}" in
  all) for k in fuzz asan release; do run_kind "$k"; done ;;
  *) run_kind "$1" ;;
esac
