#!/usr/bin/env bash
# The builder embeds a package into the real stub: under Wine, FindResourceA
# finds QV_STORAGE, CLIENT_DLL and DIALOGS in the built executable with the
# sizes the builder reports, the stub's own dialog templates still load, the
# PE headers stay valid for objdump, and building into that executable again
# replaces the package. Runs inside the run's Wine prefix (scripts/test.sh).
set -uo pipefail

build=${SATCHEL_WIN32_BUILD:?run through ctest in the win32 tree}
native=${SATCHEL_NATIVE_BUILD:?run through ctest in the win32 tree}
satchel="$native/tools/satchel"
stub="$build/stub/app/satchel-stub.exe"
for f in "$satchel" "$stub"; do
  [ -f "$f" ] || { echo "FAIL: $f is not built" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A Win32 probe: loads a module as a data file and prints "NAME SIZE" for each
# resource asked for (RC:NAME is RCDATA, DLG:NAME a dialog template).
cat >"$work/res_probe.c" <<'C'
#include <windows.h>
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
  HMODULE m = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (!m) { printf("load-failed %lu\n", GetLastError()); return 3; }
  for (int i = 2; i < argc; ++i) {
    LPCSTR type = strncmp(argv[i], "DLG:", 4) == 0 ? RT_DIALOG : RT_RCDATA;
    HRSRC r = FindResourceA(m, strchr(argv[i], ':') + 1, type);
    HGLOBAL g = r ? LoadResource(m, r) : NULL;
    if (!g || !LockResource(g)) { printf("%s missing\n", argv[i]); continue; }
    printf("%s %lu\n", argv[i], (unsigned long)SizeofResource(m, r));
  }
  FreeLibrary(m);
  return 0;
}
C
i686-w64-mingw32-gcc -O1 -static -o "$work/res_probe.exe" "$work/res_probe.c" || { echo "FAIL: cannot build the probe" >&2; exit 1; }

mkdir -p "$work/src/bin"
seq 1 50000 >"$work/src/numbers.txt"
head -c 30000 /dev/urandom >"$work/src/bin/data.bin"
head -c 5000 /dev/urandom >"$work/client.dll"
head -c 7000 /dev/urandom >"$work/dialogs.dll"
cat >"$work/proj.ini" <<'INI'
[Setup]
Title=Embed Test
DefaultFolder=<ProgramFilesDir>\EmbedTest
ClientLibrary=client.dll
DialogLibrary=dialogs.dll
[Folders]
<ProgramFilesDir>\EmbedTest
[Files]
src/numbers.txt
src/bin/data.bin, folder=0
INI

probe() { wine "$work/res_probe.exe" "Z:${1//\//\\}" "${@:2}" </dev/null 2>/dev/null | tr -d '\r'; }
package_size() { "$satchel" info "$1" | awk '$1 == "package" && $2 == "size:" { print $3 }'; }

"$satchel" build "$work/proj.ini" -o "$work/embed-test.exe" --stub "$stub" >/dev/null || fail "build failed"
size=$(package_size "$work/embed-test.exe")
client_z=$(python3 -c 'import sys,zlib; print(len(zlib.compress(open(sys.argv[1],"rb").read())))' "$work/client.dll")
dialogs_z=$(python3 -c 'import sys,zlib; print(len(zlib.compress(open(sys.argv[1],"rb").read())))' "$work/dialogs.dll")
out=$(probe "$work/embed-test.exe" RC:QV_STORAGE RC:CLIENT_DLL RC:DIALOGS DLG:DLG_CONFIRM DLG:DLG_PROGRESS DLG:DLG_PASSWORD DLG:DLG_LICENSE DLG:DLG_NOTIFY)
echo "$out"
grep -qx "RC:QV_STORAGE $size" <<<"$out" || fail "QV_STORAGE not found with $size bytes"
grep -qx "RC:CLIENT_DLL $client_z" <<<"$out" || fail "CLIENT_DLL not found with $client_z bytes"
grep -qx "RC:DIALOGS $dialogs_z" <<<"$out" || fail "DIALOGS not found with $dialogs_z bytes"
for d in DLG_CONFIRM DLG_PROGRESS DLG_PASSWORD DLG_LICENSE DLG_NOTIFY; do
  grep -q "^DLG:$d [1-9]" <<<"$out" || fail "the stub's dialog $d no longer loads"
done
stub_out=$(probe "$stub" DLG:DLG_CONFIRM)
[ "$(grep DLG_CONFIRM <<<"$out")" = "$stub_out" ] || fail "DLG_CONFIRM changed: '$stub_out'"
i686-w64-mingw32-objdump -p "$work/embed-test.exe" >"$work/objdump.txt" 2>"$work/objdump.err" || fail "objdump rejects the built executable"
[ -s "$work/objdump.err" ] && fail "objdump complains: $(head -3 "$work/objdump.err")"
grep -q "Resource Directory \[.rsrc\]" "$work/objdump.txt" || fail "objdump finds no resource directory"
"$satchel" verify "$work/embed-test.exe" >/dev/null || fail "verify of the built executable failed"

# Building into the executable that already carries a package replaces it.
cat >"$work/two.ini" <<'INI'
[Setup]
Title=Second
[Files]
src/numbers.txt
INI
"$satchel" build "$work/two.ini" -o "$work/second.exe" --stub "$work/embed-test.exe" >/dev/null || fail "rebuild failed"
size2=$(package_size "$work/second.exe")
out2=$(probe "$work/second.exe" RC:QV_STORAGE DLG:DLG_CONFIRM)
echo "$out2"
[ "$size2" != "$size" ] || fail "the second package has the size of the first"
grep -qx "RC:QV_STORAGE $size2" <<<"$out2" || fail "the replaced QV_STORAGE is not found with $size2 bytes"
grep -q "^DLG:DLG_CONFIRM [1-9]" <<<"$out2" || fail "DLG_CONFIRM lost after rebuilding"
[ "$("$satchel" list "$work/second.exe" | wc -l)" = 2 ] || fail "the second package lists other than one entry"

if [ "$failures" -ne 0 ]; then
  echo "package_embed: $failures failure(s)" >&2
  exit 1
fi
echo "package_embed: OK"
