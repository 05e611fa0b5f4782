#!/usr/bin/env bash
# A whole setup followed and steered by a host program: host_window.exe
# starts the setup with "/wnd:<its window>". No welcome question, licence
# dialog or progress window is shown; the host receives the licence
# questions, the progress question and reports, and the milestones; its
# answers accept or reject the licence and can stop the extraction.
. "${SATCHEL_SOURCE_DIR:?}/tests/dialogs/e2e_common.sh"

native=${SATCHEL_NATIVE_BUILD:?run through ctest in the win32 tree}
satchel="$native/tools/satchel"
[ -x "$satchel" ] || { echo "FAIL: $satchel is not built" >&2; exit 1; }
drive_c="$WINEPREFIX/drive_c"
uniq="dialogs_host_$$"
target="$drive_c/$uniq"
cleanup_paths+=("$target")

project="$work/project"
mkdir -p "$project/files"
files=(a.bin b.bin c.bin d.bin)
for f in "${files[@]}"; do head -c 40000 /dev/urandom >"$project/files/$f"; done
printf 'Terms\n' >"$project/license.txt"
cat >"$project/setup.ini" <<INI
[Setup]
Title=Dialogs Host Setup
Product=Dialogs Host
DefaultFolder=C:\\$uniq
LicenseFile=license.txt
[Messages]
WelcomeCaption=Welcome
Welcome=Install it?
[Files]
$(printf 'files/%s\n' "${files[@]}")
INI
setup="$work/hosted.exe"
"$satchel" build "$project/setup.ini" -o "$setup" --stub "$stub" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "satchel build"; finish_tests; }
record="$work/record.txt"

# hosted NAME HOST_OPTIONS...: runs the setup under the host, answers the
# final message, checks it says $final.
hosted() {
  case_name=$1
  shift
  rm -rf "$target" "$record"
  timeout 300 wine "$helpers/host_window.exe" --out "$(winpath "$record")" "$@" -- \
    "$(winpath "$setup")" </dev/null >"$work/$case_name.out" 2>&1 &
  shown_pid=$!
  if drv wait-window "Information" 60000 >/dev/null; then
    drv exists "Welcome" && fail "the welcome question was shown to a host"
    expect_text "Information" 10 "$final"
    drv click "Information" 1
  else
    fail "no final message"
  fi
  wait "$shown_pid"
  host_rc=$?
}

# codes SENT: the codes of the sent (1) or posted (0) messages, in order.
codes() { tr -d '\r' <"$record" | awk -v s="sent=$1" '$3 == s { sub("code=", "", $1); printf "%s ", $1 }'; }
# answers_to CODE: the host's answers to the sent messages with this code.
answers_to() { tr -d '\r' <"$record" | awk -v c="code=$1" '$1 == c && $3 == "sent=1" { sub("answer=", "", $4); printf "%s ", $4 }'; }
expect_equal() {  # expect_equal WHAT GOT WANT
  [ "$2" = "$3" ] || fail "$1: got \"$2\", expected \"$3\""
}
# positions: the progress positions reported, in order.
positions() { tr -d '\r' <"$record" | awk '$1 == "code=0" { sub("lparam=", "", $2); printf "%s ", $2 }'; }

installed() {
  local f
  for f in "$@"; do cmp -s "$project/files/$f" "$target/$f" || return 1; done
}

# 1. Licence accepted by the host, synchronous progress: everything runs.
final="Setup completed."
hosted accept_sync --sync --license accept
[ "$host_rc" -eq 0 ] || fail "exit code $host_rc"
sent=$(codes 1)
expect_equal "sent codes start" "${sent%%0 *}" "2 3 1 "
expect_equal "posted milestones" "$(codes 0)" "4 5 8 10 "
answers_to 0 | grep -q 1 && fail "the host answered stop: $(answers_to 0)"
last=$(positions | awk '{ print $NF }')
expect_equal "last progress position" "$last" "100"
installed "${files[@]}" || fail "the files were not installed"

# 2. The host stops the extraction with its answer at 50 %.
final="Setup aborted."
hosted stop_at_50 --sync --stop-at 50 --license accept
last=$(positions | awk '{ print $NF }')
[ "${last:-0}" -ge 50 ] || fail "stopped before 50: $(positions)"
[ "$(answers_to 0 | awk '{ print $NF }')" = 1 ] || fail "the last report was not the stop"
expect_equal "posted milestones" "$(codes 0)" "4 5 8 10 "
installed "${files[@]}" && fail "every file was installed after the host stopped it"
installed a.bin || fail "the first file is missing"

# 3. The host rejects the licence: nothing is extracted.
hosted reject --sync --license reject
expect_equal "sent codes" "$(codes 1)" "2 3 "
expect_equal "posted milestones" "$(codes 0)" "8 10 "
[ -e "$target/a.bin" ] && fail "files installed after the host rejected the licence"

# 4. Posted progress: the host cannot stop it.
final="Setup completed."
hosted posted --stop-at 50 --license accept
expect_equal "answers to code 1" "$(answers_to 1)" "0 "
sent=$(codes 1)
expect_equal "sent codes" "$sent" "2 3 1 "
installed "${files[@]}" || fail "the files were not installed"

finish_tests
