#!/usr/bin/env bash
# Builds both trees (native and win32) and puts the products in dist/.
#   scripts/build.sh            build into build/native and build/win32
#   BUILD_ROOT=dir scripts/build.sh   use another build root
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_root=${BUILD_ROOT:-$root/build}
jobs=${JOBS:-$(nproc)}

cmake -S "$root" -B "$build_root/native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_root/native" -j "$jobs"

cmake -S "$root" -B "$build_root/win32" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" \
  -DSATCHEL_NATIVE_BUILD="$build_root/native" >/dev/null
cmake --build "$build_root/win32" -j "$jobs"

mkdir -p "$root/dist"
cp "$build_root/win32/stub/app/satchel-stub.exe" "$root/dist/satchel-stub.exe"
cp "$build_root/native/tools/satchel" "$root/dist/satchel"
echo "build: dist/satchel-stub.exe and dist/satchel are ready"
