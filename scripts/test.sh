#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the normal build, the ASan/UBSan build, the
# ThreadSanitizer build of the threaded modules' tests and the fuzz targets for a bounded time.
# Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
run_suite() { # build-dir, extra cmake args...
  local dir=$1; shift
  local start=$SECONDS
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  local built=$SECONDS
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
  echo "== $dir: built in $((built - start)) s, tested in $((SECONDS - built)) s"
}

echo "== build and tests"
run_suite build
echo "== ASan/UBSan build and tests"
run_suite build-asan -DMERCAVO_SANITIZE=ON -DMERCAVO_BENCH=OFF
echo "== ThreadSanitizer build and the threaded tests"
run_suite build-tsan -DMERCAVO_TSAN=ON -DMERCAVO_BENCH=OFF -DMERCAVO_TEST_DIRS="support;platform;live;sale;spool;lan;rtc;diagnose"
echo "== fuzz targets"
run_suite build-fuzz -DMERCAVO_FUZZ=ON -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19
