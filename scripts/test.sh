#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the normal build, the ASan/UBSan build, the
# ThreadSanitizer build of the threaded modules' tests and the fuzz targets for a bounded time.
# Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
run_suite() { # build-dir, target to build, extra cmake args...
  local dir=$1 target=$2; shift 2
  local start=$SECONDS
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$target"
  local built=$SECONDS
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
  echo "== $dir: built in $((built - start)) s, tested in $((SECONDS - built)) s"
}

# Line tables are enough for the stack traces of a failing test, and the sanitizer builds check
# behaviour rather than speed: -Og compiles the instrumented code in two thirds of -O1's time and
# runs the tests about as fast.
optimised=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
           -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
checked=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG"
         -DCMAKE_C_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" -DMERCAVO_BENCH=OFF)

echo "== the page: unit tests, build, browser tests"
page_start=$SECONDS
(cd ui && timeout 900 npm test --silent)
echo "== ui: built and tested in $((SECONDS - page_start)) s"

echo "== build and tests"
run_suite build all "${optimised[@]}"
echo "== ASan/UBSan build and tests"
run_suite build-asan mercavo_tests -DMERCAVO_SANITIZE=ON "${checked[@]}"
echo "== ThreadSanitizer build and the threaded tests"
# The loopback backend's HTTP library is not instrumented; its own accesses are not ours.
export TSAN_OPTIONS="suppressions=$(pwd)/tests/tsan.supp ${TSAN_OPTIONS:-}"
run_suite build-tsan mercavo_tests -DMERCAVO_TSAN=ON "${checked[@]}" -DMERCAVO_TEST_DIRS="base;support;platform;capture;live;sale;spool;lan;rtc;diagnose;commands"
echo "== fuzz targets"
run_suite build-fuzz mercavo_fuzz_targets -DMERCAVO_FUZZ=ON "${checked[@]}" -DCMAKE_C_COMPILER=clang-19 \
  -DCMAKE_CXX_COMPILER=clang++-19
