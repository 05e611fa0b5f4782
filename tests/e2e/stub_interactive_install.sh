#!/usr/bin/env bash
# An interactive install under Wine and Xvfb, answered like a user through
# the UI driver: the welcome question (product name put into the text), the
# licence agreement, the progress window, and the final "Setup completed."
# message; then the files are in place and the exit code is 0. A second run
# declines the licence: nothing is installed and the end is "Setup aborted.".
. "$(dirname "$0")/stub_common.bash"

driver="$helpers/uidriver.exe"
[ -f "$driver" ] || { fail "$driver is not built"; finish; }
[ -n "${DISPLAY:-}" ] || { fail "no X display; run the win32 tests inside xvfb-run"; finish; }
project="$work/project"
mkdir -p "$project"
printf 'interactive\r\n' >"$project/a.txt"
printf 'Licence of the GUI test.\n' >"$project/license.txt"
cat >"$project/setup.ini" <<INI
[Setup]
Title=Stub GUI Setup
Product=Stub GUI $$
DefaultFolder=C:\\$uniq
LicenseFile=license.txt
[Messages]
WelcomeCaption=Welcome $uniq
Welcome=This installs <ProductName>.\\nContinue?
[Files]
a.txt
INI
name="stubgui$$"
setup="$drive_c/$name.exe"
target="$drive_c/$uniq"
cleanup_paths+=("$setup" "$target")
make_setup "$project/setup.ini" "$setup" || finish

ui() { timeout 60 wine "$driver" "$@" </dev/null 2>/dev/null | tr -d '\r'; }

run_interactive() {  # run_interactive LICENCE_BUTTON(6 yes, 7 no) EXPECTED_END
  local licence=$1 end=$2 pid text
  timeout 120 wine "C:\\$name.exe" </dev/null >/dev/null 2>&1 &
  pid=$!
  if ui wait-window "Welcome $uniq" 20000 >/dev/null; then
    text=$(ui text "Welcome $uniq" 10)
    check "welcome text with the product name (got: $text)" [ "$text" = "$(printf 'This installs Stub GUI %s.\nContinue?' $$)" ]
    ui click "Welcome $uniq" 6 >/dev/null
  else
    fail "no welcome question"
  fi
  if ui wait-window "License Agreement" 20000 >/dev/null; then
    check "licence text shown" bash -c "wine '$driver' text 'License Agreement' 10 2>/dev/null | grep -q 'Licence of the GUI test.'"
    ui click "License Agreement" "$licence" >/dev/null
  else
    fail "no licence agreement"
  fi
  if ui wait-window "Information" 30000 >/dev/null; then
    text=$(ui text "Information" 10)
    check "final message is \"$end\" (got: $text)" [ "$text" = "$end" ]
    ui click "Information" 1 >/dev/null
  else
    fail "no final message"
  fi
  wait "$pid"
  rc=$?
  check "exit code 0 (got $rc)" [ "$rc" -eq 0 ]
}

run_interactive 6 "Setup completed."
check "the file is installed" same_bytes "$project/a.txt" "$target/a.txt"

rm -rf "$target"
run_interactive 7 "Setup aborted."
check "nothing is installed after the licence was declined" [ ! -e "$target/a.txt" ]

finish
