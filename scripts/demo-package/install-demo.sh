#!/usr/bin/env bash
# Builds the demo package with `satchel build` and installs it silently under
# Wine (a fresh prefix, inside Xvfb), then shows what was installed: every
# file with its Windows path and size, the setup's exit code and its debug
# log.
#   scripts/demo-package/install-demo.sh [BUILD_ROOT]
#   SATCHEL_TOOL, SATCHEL_STUB: other builds than dist/satchel and dist/satchel-stub.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build_root=${1:-${BUILD_ROOT:-$root/build}}

if [ "${SATCHEL_DEMO_INSIDE_WINE:-0}" = 1 ]; then
  setup=$2
  key='HKLM\Software\Tarrowby\kvSetupDebug'
  wine reg add "$key" /v LogFileEnabled /t REG_SZ /d 1 /f </dev/null >/dev/null 2>&1
  wine reg add "$key" /v LogAddTime /t REG_SZ /d 1 /f </dev/null >/dev/null 2>&1
  cp "$setup" "$WINEPREFIX/drive_c/satchel-demo-setup.exe"
  echo "demo: wine C:\\satchel-demo-setup.exe /silent"
  set +e
  wine 'C:\satchel-demo-setup.exe' /silent </dev/null
  code=$?
  set -e
  echo "demo: the setup exited with code $code"
  echo "demo: installed files"
  for folder in 'C:\Program Files\Satchel Demo' "$(wine cmd /c echo %APPDATA% </dev/null 2>/dev/null | tr -d '\r')\\Satchel Demo"; do
    unix=$(winepath -u "$folder" 2>/dev/null)
    [ -d "$unix" ] || { echo "  (missing) $folder"; continue; }
    (cd "$unix" && find . -type f | sort | while read -r f; do
      f=${f#./}
      printf '  %-60s %8d bytes\n' "$folder\\${f//\//\\}" "$(stat -c %s "$f")"
    done)
  done
  temp=$(winepath -u "$(wine cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')" 2>/dev/null)
  echo "demo: debug log ($temp/kvSetup Log Files/satchel-demo-setup.exe-silent.log)"
  sed 's/^/  /' "$temp/kvSetup Log Files/satchel-demo-setup.exe-silent.log" | tr -d '\r'
  exit "$code"
fi

out="$build_root/demo"
mkdir -p "$out"
setup="$out/satchel-demo-setup.exe"
tool=${SATCHEL_TOOL:-$root/dist/satchel}
stub=${SATCHEL_STUB:-$root/dist/satchel-stub.exe}
"$tool" build "$here/demo.ini" -o "$setup" --stub "$stub"
"$tool" list "$setup"
xvfb-run -a -s '-screen 0 1024x768x24' \
  env SATCHEL_DEMO_INSIDE_WINE=1 bash "$root/scripts/wine-env.sh" "$build_root/wine-demo" \
  bash "$here/install-demo.sh" "$build_root" "$setup"
