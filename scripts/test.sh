#!/usr/bin/env bash
# Sets up everything and runs every test: installs the packages, builds the
# native, win32 and fuzz trees, runs the fuzzers briefly over their seeds,
# the native tests, and then the win32 tests under Wine inside one Xvfb
# (a fresh Wine prefix for the run, see scripts/wine-env.sh).
# Exits non-zero when anything fails; the output ends with CTest's summary.
#
#   BUILD_ROOT=dir   build root (default: build/)
#   JOBS=n           parallel build jobs (default: all cores)
#   SATCHEL_SKIP_FUZZ=1  leave out the fuzz tree
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_ROOT=${BUILD_ROOT:-$root/build}
jobs=${JOBS:-$(nproc)}
export CTEST_OUTPUT_ON_FAILURE=1
start=$(date +%s)
elapsed() { echo "$(($(date +%s) - start)) s"; }

bash "$root/scripts/install-deps.sh" || { echo "test: installing the packages failed" >&2; exit 1; }
JOBS=$jobs bash "$root/scripts/build.sh" || { echo "test: the build failed" >&2; exit 1; }

failed=()
if [ "${SATCHEL_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzz tree ($(elapsed) so far)"
  if cmake -S "$root" -B "$BUILD_ROOT/fuzz" -DSATCHEL_FUZZ=ON -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null &&
     cmake --build "$BUILD_ROOT/fuzz" -j "$jobs"; then
    ctest --test-dir "$BUILD_ROOT/fuzz" -j "$jobs" || failed+=(fuzz)
  else
    failed+=("fuzz build")
  fi
fi

echo "== native tests ($(elapsed) so far)"
ctest --test-dir "$BUILD_ROOT/native" -j "$jobs" --no-tests=error || failed+=(native)

if [ ${#failed[@]} -ne 0 ]; then
  echo "test: FAILED so far: ${failed[*]} (details above)"
fi
echo "== win32 tests under Wine ($(elapsed) so far)"
# Serially: the win32 tests share one Wine prefix and one X display.
xvfb-run -a -s '-screen 0 1024x768x24' \
  bash "$root/scripts/wine-env.sh" "$BUILD_ROOT/wine" \
  ctest --test-dir "$BUILD_ROOT/win32" --no-tests=error </dev/null || failed+=(win32)

[ ${#failed[@]} -eq 0 ]
