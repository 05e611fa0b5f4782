#!/usr/bin/env bash
# Shows every dialog template of the built stub through DialogBoxParamA (the
# dialog probe loads the stub as a data file), finds the window on the X
# display by its title, keeps a screenshot, closes it with keys or a click
# like a user would, and checks what the dialog manager built and returned.
# Runs inside the run's Wine prefix and Xvfb (scripts/test.sh).
set -uo pipefail

build=${SATCHEL_WIN32_BUILD:?run through ctest in the win32 tree}
stub="$build/stub/app/satchel-stub.exe"
probe="$build/helpers/dialog_probe.exe"
shots="$build/artefacts/foundation_dialogs"
mkdir -p "$shots"

if [ -z "${DISPLAY:-}" ]; then
  echo "FAIL: no X display; run the win32 tests inside xvfb-run" >&2
  exit 1
fi
for f in "$stub" "$probe"; do
  [ -f "$f" ] || { echo "FAIL: $f is not built" >&2; exit 1; }
done
stub_win="Z:${stub//\//\\}"

failures=0
fail() {
  echo "FAIL [$name]: $*" >&2
  failures=$((failures + 1))
}

# has LOG LINE: the probe printed LINE (Wine writes CR LF line ends).
has() {
  tr -d '\r' <"$1" | grep -qxF -- "$2"
}

# wait_for LOG LINE: waits until the probe has printed LINE (or has ended).
wait_for() {
  local i
  for ((i = 0; i < 300; i++)); do
    has "$1" "$2" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# find_window TITLE: the X window of that exact title, while the probe runs
# (at most 30 s); nothing when the probe ends without showing one.
find_window() {
  local i w
  for ((i = 0; i < 30; i++)); do
    w=$(timeout 1 xdotool search --sync --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
  done
  return 1
}

# centre_of LOG ID: the screen position of button ID as "X Y".
centre_of() {
  tr -d '\r' <"$1" | awk -v id="$2" '$1 == "at" && $2 == id { print $3, $4 }'
}

# run_dialog NAME TITLE ACTION EXPECTED_RESULT [EXPECTED_LINES...]
# ACTION is "key KEYS", "type TEXT" (typed, then Enter) or "click ID..."
# (the controls clicked in turn with the mouse).
run_dialog() {
  name=$1
  local title=$2 action=$3 want=$4
  shift 4
  local log="$shots/$name.log" win
  rm -f "$log" "$shots/$name.png"
  timeout 60 wine "$probe" "$stub_win" "$name" >"$log" 2>&1 &
  pid=$!
  win=$(find_window "$title")
  if [ -z "$win" ]; then
    fail "no window titled '$title' appeared"
  elif ! wait_for "$log" painted; then
    fail "the dialog never finished painting"
  else
    sleep 0.3  # let Wine flush the painted surface to X before the picture
    import -window root "$shots/$name.png" 2>/dev/null || fail "no screenshot"
    case $action in
      key\ *) xdotool key --window "$win" ${action#key } 2>/dev/null ;;
      type\ *)
        xdotool type --window "$win" "${action#type }" 2>/dev/null
        xdotool key --window "$win" Return 2>/dev/null
        ;;
      click\ *)
        local id xy
        for id in ${action#click }; do
          xy=$(centre_of "$log" "$id")
          if [ -z "$xy" ]; then fail "no button $id to click"; break; fi
          # shellcheck disable=SC2086
          xdotool mousemove --sync $xy click 1
        done
        ;;
    esac
  fi
  wait "$pid"
  local status=$?
  tr -d '\r' <"$log" | sed "s/^/  [$name] /"
  has "$log" "controls match" || fail "controls differ from the template table"
  has "$log" "result $want" || fail "DialogBoxParamA did not return $want (exit $status)"
  local line
  for line in "$@"; do
    has "$log" "$line" || fail "expected the line: $line"
  done
  [ -s "$shots/$name.png" ] || fail "screenshot missing"
}

run_dialog DLG_CONFIRM "Cofirmation" "click 7" 7
run_dialog DLG_LICENSE "License Agreement" "key alt+y" 6 'edit 10 ""'
run_dialog DLG_NOTIFY "Message" "key Return" 1
# The password field scrolls: a password far wider than the field arrives whole.
long_password="open sesame $(printf 'x%.0s' $(seq 90))"
run_dialog DLG_PASSWORD "Decrypting Files" "type $long_password" 1 "edit 11 \"$long_password\""
run_dialog DLG_PROGRESS "Progress" "key Escape" 2
run_dialog INET_SETUP_DLG "Internet Setup" "key Return" 1
run_dialog NEED_DOWNLOAD_DLG "Internet Setup" "click 102 1" 1 "checked 102"

# A template the stub does not hold must fail at once, without a window.
name=DLG_MISSING
timeout 60 wine "$probe" "$stub_win" DLG_MISSING >"$shots/$name.log" 2>&1
has "$shots/$name.log" "result -1" || fail "a missing template did not fail"

echo "screenshots: $shots"
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all dialog templates shown, checked and closed"
