# Shared by the stub's end-to-end scripts (tests/e2e/stub_*.sh): locating the
# builds, making setups with `satchel build`, running them under the run's
# Wine prefix and checking what they did. Sourced, not run.
set -uo pipefail

build=${SATCHEL_WIN32_BUILD:?run through ctest in the win32 tree}
native=${SATCHEL_NATIVE_BUILD:?run through ctest in the win32 tree}
source_dir=${SATCHEL_SOURCE_DIR:?run through ctest in the win32 tree}
: "${WINEPREFIX:?run inside the Wine environment of the test run: scripts/wine-env.sh}"
satchel="$native/tools/satchel"
stub="$build/stub/app/satchel-stub.exe"
helpers="$build/helpers"
for f in "$satchel" "$stub"; do
  [ -f "$f" ] || { echo "FAIL: $f is not built" >&2; exit 1; }
done

test_name=$(basename "$0" .sh)
# Unique names for this run: target folders, setup names, record files.
uniq="$test_name-$$"
work=$(mktemp -d "${TMPDIR:-/tmp}/$test_name.XXXXXX")
drive_c="$WINEPREFIX/drive_c"
cleanup_paths=("$work")
cleanup() { rm -rf "${cleanup_paths[@]}"; }
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL [$test_name]: $*" >&2
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  "$@" || fail "$what"
}
not() { ! "$@"; }
absent() {  # absent PATH...: none of them exists
  local p
  for p in "$@"; do [ ! -e "$p" ] || return 1; done
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$test_name: $failures failure(s)" >&2
    exit 1
  fi
  echo "$test_name: passed"
  exit 0
}

# winpath UNIX_PATH: the same file as Wine sees it through drive Z:.
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
# unixpath WINDOWS_PATH: where Wine keeps that file.
unixpath() { winepath -u "$1" 2>/dev/null; }
# winenv NAME: a variable of the Windows environment (%APPDATA%, %TEMP%...).
winenv() { wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r'; }

# make_setup PROJECT_FILE OUT.exe: a setup built by `satchel build`.
make_setup() {
  "$satchel" build "$1" -o "$2" --stub "$stub" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; fail "satchel build $1"; return 1; }
}

# run_setup EXE ARGS...: runs the setup (its Windows path or a Unix path),
# waits at most 120 s; sets $rc (124 on a hang).
run_setup() {
  local exe=$1
  shift
  case $exe in /*) exe=$(winpath "$exe") ;; esac
  timeout 120 wine "$exe" "$@" </dev/null >"$work/run.out" 2>&1
  rc=$?
}

# same_bytes A B: the two files exist and hold the same bytes.
same_bytes() { [ -f "$1" ] && [ -f "$2" ] && cmp -s "$1" "$2"; }
# has_text FILE TEXT: the file holds TEXT (CR LF folded to LF).
has_text() { [ -f "$1" ] && tr -d '\r' <"$1" | grep -qF -- "$2"; }

# last_block_starts RECORD TEXT: the record's last message block begins with TEXT.
last_block_starts() {
  python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read().decode('latin-1')
blocks = data.split('*' * 80 + '\r\n')
sys.exit(0 if len(blocks) > 1 and blocks[-1].startswith(sys.argv[2]) else 1)
PY
}

# offset_of FILE NEEDLE_FILE: byte offset of NEEDLE's content inside FILE.
offset_of() {
  python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
needle = open(sys.argv[2], 'rb').read()[:256]
print(data.find(needle))
PY
}

# patch_bytes FILE OFFSET HEX: overwrite bytes at OFFSET.
patch_bytes() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, at, hexbytes = sys.argv[1], int(sys.argv[2]), bytes.fromhex(sys.argv[3])
data = bytearray(open(path, 'rb').read())
data[at:at + len(hexbytes)] = hexbytes
open(path, 'wb').write(data)
PY
}

# package_offset SETUP PROJECT: where the package stream starts in SETUP.
package_offset() {
  "$satchel" build "$2" -o "$work/package.raw" --package-only --stub "$stub" >/dev/null 2>&1 || return 1
  offset_of "$1" "$work/package.raw"
}

# entry_offset SETUP INDEX: offset of entry INDEX's stored bytes inside the
# package stream (from `satchel info` and `satchel list`).
entry_offset() {
  local start
  start=$("$satchel" info "$1" | awk '/^entry data:/ { print $4 }')
  "$satchel" list "$1" | awk -F'\t' -v want="$2" -v at="$start" '
    NR > 1 { if ($1 == want) { print at; exit } at += $5 }'
}
