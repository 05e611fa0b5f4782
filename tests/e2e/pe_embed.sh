#!/usr/bin/env bash
# Embeds resources into the stub with the native PE writer and checks, under
# Wine, that the Windows resource functions find them, that the stub's own
# resources (dialogs, icons, version, manifest) are intact and its dialogs
# still build, that building again replaces the package, that a certificate
# is dropped, that objdump finds the headers sound and that the rewritten
# programs still start.
#
# Environment: SATCHEL_SOURCE_DIR, SATCHEL_WIN32_BUILD (set by CTest). Uses
# the run's Wine (WINEPREFIX) when set, else makes its own prefix.
set -euo pipefail

src=${SATCHEL_SOURCE_DIR:?}
win32=${SATCHEL_WIN32_BUILD:?}
stub=$win32/stub/app/satchel-stub.exe
probe=$win32/helpers/res_probe.exe

for file in "$stub" "$probe"; do
  [ -f "$file" ] || { echo "pe_embed: $file has not been built" >&2; exit 1; }
done

if [ -z "${DISPLAY:-}" ] && [ -z "${SATCHEL_PE_EMBED_XVFB:-}" ]; then
  SATCHEL_PE_EMBED_XVFB=1 exec xvfb-run -a -s '-screen 0 1024x768x24' bash "$0" "$@"
fi

work=$(mktemp -d)
own_wine=0
cleanup() {
  if [ "$own_wine" = 1 ]; then satchel_wine_stop; fi
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${WINEPREFIX:-}" ]; then
  # shellcheck source=/dev/null
  source "$src/scripts/wine-env.sh" "$win32/e2e-state/pe_embed"
  satchel_wine_start
  own_wine=1
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The writer's own driver, built from the sources under test.
tool=$work/pe_tool
"${CXX:-g++}" -std=c++17 -O1 -I"$src" "$src/tests/tools/pe_tool.cpp" "$src/tools/pe_resources.cpp" \
  "$src/tools/pe_image.cpp" "$src/storage/stream.cpp" -o "$tool"

run_probe() {  # FILE ARGS... -> probe output (CRs removed) on stdout
  local file=$1
  shift
  timeout 120 wine "$probe" "$(winepath -w "$file")" "$@" </dev/null 2>/dev/null | tr -d '\r' || true
}

expect_line() {  # TEXT LINE WHAT
  if ! grep -qxF -- "$2" <<<"$1"; then fail "$3: no line '$2'"; fi
}

check_headers() {  # FILE
  local out
  if ! out=$(i686-w64-mingw32-objdump -p "$1" 2>&1 >/dev/null); then fail "objdump -p failed on $1"; fi
  if [ -n "$out" ]; then fail "objdump -p complains about $1: $out"; fi
  if command -v winedump >/dev/null; then
    if ! winedump dump "$1" >/dev/null 2>&1; then fail "winedump failed on $1"; fi
  fi
}

head -c 300000 /dev/urandom >"$work/package.bin"
head -c 5000 /dev/urandom >"$work/client.bin"
head -c 7000 /dev/urandom >"$work/dialogs.bin"
printf 'second package' >"$work/package2.bin"
hash_of() { "$tool" hash "$1"; }

# 1. Embed into the stub: the loader sees exactly what the reader sees.
"$tool" embed "$stub" "$work/setup1.exe" 10:QV_STORAGE="$work/package.bin" 10:CLIENT_DLL="$work/client.bin" \
  10:DIALOGS="$work/dialogs.bin"
out=$(run_probe "$work/setup1.exe" --dialogs 10:QV_STORAGE 10:CLIENT_DLL 10:DIALOGS 16:1)
expect_line "$out" "found 10:QV_STORAGE $(hash_of "$work/package.bin")" "package"
expect_line "$out" "found 10:CLIENT_DLL $(hash_of "$work/client.bin")" "client library"
expect_line "$out" "found 10:DIALOGS $(hash_of "$work/dialogs.bin")" "dialog library"
grep -q '^found 16:1 ' <<<"$out" || fail "version record missing"
if grep -q '^dialog .* failed' <<<"$out"; then fail "a dialog template no longer builds: $(grep failed <<<"$out")"; fi
dialogs=$(grep -c '^dialog .* created$' <<<"$out" || true)
stub_dialogs=$("$tool" list "$stub" | grep -c '^res #5 ' || true)
[ "$dialogs" = "$stub_dialogs" ] || fail "$dialogs of $stub_dialogs dialogs built"
diff <(grep '^res ' <<<"$out" | sort) <("$tool" list "$work/setup1.exe" | sort) >/dev/null ||
  fail "the loader and the reader disagree about setup1.exe"
# Every resource of the stub is still there, byte for byte.
missing=$(comm -23 <("$tool" list "$stub" | sort) <(grep '^res ' <<<"$out" | sort))
[ -z "$missing" ] || fail "stub resources lost or changed: $missing"
check_headers "$work/setup1.exe"

# 2. Building again replaces the package and keeps the rest.
"$tool" embed "$work/setup1.exe" "$work/setup2.exe" 10:qv_storage="$work/package2.bin"
out=$(run_probe "$work/setup2.exe" 10:QV_STORAGE 10:CLIENT_DLL)
expect_line "$out" "found 10:QV_STORAGE $(hash_of "$work/package2.bin")" "replaced package"
expect_line "$out" "found 10:CLIENT_DLL $(hash_of "$work/client.bin")" "client library after rebuild"
[ "$(grep -c '^res #10 QV_STORAGE ' <<<"$out")" = 1 ] || fail "more than one package after rebuild"
[ "$(stat -c %s "$work/setup2.exe")" -lt "$(stat -c %s "$work/setup1.exe")" ] ||
  fail "the old package was carried along"
check_headers "$work/setup2.exe"

# 3. A signed stub loses its certificate.
"$tool" sign "$stub" "$work/signed.exe"
msg=$("$tool" embed "$work/signed.exe" "$work/setup3.exe" 10:QV_STORAGE="$work/package2.bin")
[ "$msg" = "signature dropped" ] || fail "signature not reported as dropped"
grep -q 'Entry 4 00000000 00000000' <(i686-w64-mingw32-objdump -p "$work/setup3.exe") ||
  fail "security directory still set"
grep -q "fabricated certificate" "$work/setup3.exe" && fail "certificate bytes still in the file"
out=$(run_probe "$work/setup3.exe" 10:QV_STORAGE)
expect_line "$out" "found 10:QV_STORAGE $(hash_of "$work/package2.bin")" "package in the once signed stub"
check_headers "$work/setup3.exe"

# 4. The rewritten stub still loads and runs to its end (Wine answers 1 for
#    an image its loader refuses). The package is not a valid one, so the run
#    ends at once; without a display its error box returns at once too.
for exe in setup2 setup3; do
  code=0
  DISPLAY= timeout 120 wine "$(winepath -w "$work/$exe.exe")" </dev/null >/dev/null 2>&1 || code=$?
  [ "$code" = 0 ] || fail "$exe.exe did not run to its end (exit $code)"
done

# 5. A program without resources and with debug sections after its
#    relocations (the probe itself) gets a new last section, and still runs:
#    it finds its own new resource.
"$tool" embed "$probe" "$work/probe2.exe" 10:QV_STORAGE="$work/package2.bin"
out=$(run_probe "$work/probe2.exe" 10:QV_STORAGE)
expect_line "$out" "found 10:QV_STORAGE $(hash_of "$work/package2.bin")" "appended section"
out=$(timeout 120 wine "$(winepath -w "$work/probe2.exe")" "$(winepath -w "$work/probe2.exe")" 10:QV_STORAGE \
  </dev/null 2>/dev/null | tr -d '\r' || true)
expect_line "$out" "found 10:QV_STORAGE $(hash_of "$work/package2.bin")" "the rewritten probe reading itself"
check_headers "$work/probe2.exe"
# Its COFF symbol table followed the section data and moved with it.
diff <(i686-w64-mingw32-objdump -t "$probe" | tail -n +3) <(i686-w64-mingw32-objdump -t "$work/probe2.exe" | tail -n +3) \
  >/dev/null || fail "the symbol table of probe2.exe was not moved along"

if [ "$failures" -gt 0 ]; then
  echo "pe_embed: $failures failure(s)" >&2
  exit 1
fi
echo "pe_embed: all checks passed"
