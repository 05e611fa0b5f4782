#!/usr/bin/env bash
# The main job: sets up everything, builds dist/satchel-stub.exe and
# dist/satchel, then builds the demo package and installs it silently under
# Wine (fresh prefix, inside Xvfb). Without the demo package it just runs
# the bare stub under Wine and reports its exit code.
#   BUILD_ROOT=dir   build root (default: build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_ROOT=${BUILD_ROOT:-$root/build}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

"$root/dist/satchel" --version
file "$root/dist/satchel-stub.exe"
if [ -f "$root/scripts/demo-package/install-demo.sh" ]; then
  exec bash "$root/scripts/demo-package/install-demo.sh" "$BUILD_ROOT"
fi
echo "demo: running dist/satchel-stub.exe under Wine"
xvfb-run -a -s '-screen 0 1024x768x24' \
  bash "$root/scripts/wine-env.sh" "$BUILD_ROOT/wine-demo" \
  bash -c 'wine "$1" </dev/null; echo "demo: satchel-stub.exe exited with code $?"' _ "$root/dist/satchel-stub.exe"
