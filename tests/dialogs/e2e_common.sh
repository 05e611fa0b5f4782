# Shared by tests/e2e/dialogs_*.sh: paths, the UI driver, the dialog-showing
# helper and the checks. Runs inside the run's Wine prefix and X display.
set -uo pipefail

build=${SATCHEL_WIN32_BUILD:?run through ctest in the win32 tree}
helpers="$build/helpers"
stub="$build/stub/app/satchel-stub.exe"
shots="$build/artefacts/dialogs"
mkdir -p "$shots"
work=$(mktemp -d)
cleanup_paths=("$work")  # scripts add their target folders
e2e_cleanup() {
  rm -rf "${cleanup_paths[@]}"
  wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Decorated /f </dev/null >/dev/null 2>&1
}
trap e2e_cleanup EXIT
errlog="$work/driver.err"
: >"$errlog"

if [ -z "${DISPLAY:-}" ]; then
  echo "FAIL: no X display; run the win32 tests inside xvfb-run" >&2
  exit 1
fi
for f in "$stub" "$helpers/uidriver.exe" "$helpers/dialogs_show.exe" "$helpers/host_window.exe"; do
  [ -f "$f" ] || { echo "FAIL: $f is not built" >&2; exit 1; }
done

winpath() { local p=$1; echo "Z:${p//\//\\}"; }
stub_win=$(winpath "$stub")

# Without a window manager nobody draws the title bars; let Wine draw them
# so that the screenshots show the captions (undone at the end).
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f </dev/null >/dev/null 2>&1

failures=0
case_name=setup
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# drv ARGS...: runs uidriver.exe; prints its output without CRs, keeps its
# exit code.
drv() {
  timeout 60 wine "$helpers/uidriver.exe" "$@" </dev/null 2>>"$errlog" | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

# act TITLE "VERB ARG": one uidriver action on the window, e.g. "click 6",
# "key Escape", "command 8".
act() {
  drv "${2%% *}" "$1" "${2#* }"
}

# show NAME ARGS...: starts dialogs_show.exe with the stub's templates; its
# output goes to $work/NAME.out.
show() {
  local name=$1
  shift
  case_name=$name
  timeout 120 wine "$helpers/dialogs_show.exe" --dialog-lib "$stub_win" "$@" \
    </dev/null >"$work/$name.out" 2>&1 &
  shown_pid=$!
}

# finished: waits for the last shown program (in this shell, not in a
# subshell, which could not wait for it) and puts its output in $out.
finished() {
  wait "$shown_pid"
  out=$(tr -d '\r' <"$work/$case_name.out")
}

# expect_result LINE...: the last shown program ended and printed each LINE.
expect_result() {
  local line
  finished
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$out" || fail "expected \"$line\" in: $(tr '\n' '|' <<<"$out")"
  done
}

# expect_window TITLE: waits for it; false (and a failure) when it never came.
expect_window() {
  drv wait-window "$1" 20000 >/dev/null && return 0
  fail "no window \"$1\""
  kill "$shown_pid" 2>/dev/null
  return 1
}

# expect_text TITLE ID TEXT: control ID of the window shows TEXT.
expect_text() {
  local got
  got=$(drv text "$1" "$2")
  [ "$got" = "$3" ] || fail "control $2 of \"$1\" shows \"$got\", not \"$3\""
}

# expect_centred TITLE: the window sits centred on the full-screen area,
# pushed back inside it when it would run off.
expect_centred() {
  local info left top width height screen sw sh x y
  info=$(drv info "$1")
  eval "$(tr ' ' '\n' <<<"$info" | grep -E '^(left|top|width|height|screen)=')"
  sw=${screen%x*}
  sh=${screen#*x}
  x=$(((sw - width) / 2))
  y=$(((sh - height) / 2))
  ((x + width > sw)) && x=$((sw - width))
  ((y + height > sh)) && y=$((sh - height))
  ((x < 0)) && x=0
  ((y < 0)) && y=0
  [ "$left,$top" = "$x,$y" ] || fail "\"$1\" is at $left,$top, not centred at $x,$y ($info)"
}

# expect_frame TITLE: a setup dialog: topmost, no system menu (so no close
# box), centred.
expect_frame() {
  local info
  info=$(drv info "$1")
  grep -qw "topmost=1" <<<"$info" || fail "\"$1\" is not topmost ($info)"
  grep -qw "sysmenu=0" <<<"$info" || fail "\"$1\" has a system menu ($info)"
  expect_centred "$1"
}

# shot NAME: keeps a picture of the screen for a person to look at.
shot() {
  sleep 0.5  # let Wine hand the painted window to X
  import -window root "$shots/$1.png" 2>/dev/null || fail "no screenshot $1"
}

# gone TITLE: the window closed.
expect_gone() {
  drv wait-gone "$1" 20000 || fail "\"$1\" is still open"
}

finish_tests() {
  if [ -s "$errlog" ]; then
    echo "--- uidriver messages:" >&2
    cat "$errlog" >&2
  fi
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
  fi
  echo "all passed"
  exit 0
}
