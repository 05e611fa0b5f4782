#!/usr/bin/env bash
# Sets up everything and runs every test: installs the packages, builds the
# native and win32 trees, then runs the win32 tests under Wine inside one Xvfb
# (a fresh Wine prefix for the run, see scripts/wine-env.sh) while the fuzz
# tree is built and its fuzzers run briefly over their seeds and the native
# tests run. The Wine tests spend most of their time waiting for windows, so
# the fuzz build overlaps them; their output is shown last, in one piece.
# Exits non-zero when anything fails; the output ends with CTest's summary.
#
#   BUILD_ROOT=dir       build root (default: build/)
#   JOBS=n               parallel build jobs (default: all cores)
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

echo "== win32 tests under Wine started in the background ($(elapsed) so far)"
win32_log="$BUILD_ROOT/win32-tests.log"
# Serially: the win32 tests share one Wine prefix and one X display.
xvfb-run -a -s '-screen 0 1024x768x24' \
  bash "$root/scripts/wine-env.sh" "$BUILD_ROOT/wine" \
  ctest --test-dir "$BUILD_ROOT/win32" --no-tests=error </dev/null >"$win32_log" 2>&1 &
win32_pid=$!
trap 'kill "$win32_pid" 2>/dev/null' INT TERM

failed=()
if [ "${SATCHEL_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzz tree ($(elapsed) so far)"
  if cmake -S "$root" -B "$BUILD_ROOT/fuzz" -DSATCHEL_FUZZ=ON -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null &&
     cmake --build "$BUILD_ROOT/fuzz" -j "$jobs"; then
    ctest --test-dir "$BUILD_ROOT/fuzz" -j "$jobs" </dev/null || failed+=(fuzz)
  else
    failed+=("fuzz build")
  fi
fi

echo "== native tests ($(elapsed) so far)"
ctest --test-dir "$BUILD_ROOT/native" -j "$jobs" --no-tests=error </dev/null || failed+=(native)

if [ ${#failed[@]} -ne 0 ]; then
  echo "test: FAILED: ${failed[*]} (details above)"
fi
echo "== waiting for the win32 tests ($(elapsed) so far)"
wait "$win32_pid" || failed+=(win32)
echo "== win32 tests under Wine (log: $win32_log; done after $(elapsed))"
cat "$win32_log"

[ ${#failed[@]} -eq 0 ]
