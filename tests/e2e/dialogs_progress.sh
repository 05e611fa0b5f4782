#!/usr/bin/env bash
# The progress dialog around a work callback (dialogs_show.exe progress): it
# opens at 3 %, Cancel and Esc only raise a request that the work sees at its
# next report, after which the work closes the dialog itself; with
# cancelling disabled the button is disabled and Esc and Enter do nothing.
# The work waits at a gate file so that the checks do not race it.
. "${SATCHEL_SOURCE_DIR:?}/tests/dialogs/e2e_common.sh"

title="Demo Setup"
gate="$work/gate"
gate_win=$(winpath "$gate")

# open_gate: lets the waiting work start.
open_gate() { touch "$gate"; }

# Cancel pressed while the work waits: the dialog stays; the first report
# answers "stop" and the dialog closes itself.
rm -f "$gate"
show progress_cancel progress "$title" 'Extracting files...\nPlease wait.' "Stop" \
  --steps 20 --step-ms 100 --gate "$gate_win"
if expect_window "$title"; then
  expect_frame "$title"
  expect_text "$title" 10 $'Extracting files...\nPlease wait.'
  expect_text "$title" 2 "Stop"
  [ "$(drv enabled "$title" 2)" = 1 ] || fail "Cancel is not enabled"
  [ "$(drv progress "$title" 104)" = 3 ] || fail "the bar does not start at 3"
  shot progress
  drv click "$title" 2 || fail "cannot press Cancel"
  drv exists "$title" || fail "Cancel closed the dialog before the work saw it"
  open_gate
  expect_result "step=1 go=0" "cancelled=1 result=0"
  expect_gone "$title"
fi

# Esc while the work reports: the work stops at a later report.
rm -f "$gate"
show progress_escape progress "$title" "Copying" "Cancel" --steps 50 --step-ms 100 --gate "$gate_win"
if expect_window "$title"; then
  act "$title" "key Escape"
  open_gate
  expect_result "cancelled=1 result=0"
  grep -qx "step=50 go=1" <<<"$out" && fail "Esc did not stop the work"
fi

# Cancelling disabled: the button is disabled from the start, Esc and Enter
# do nothing, the work runs to its end and closes the dialog.
rm -f "$gate"
show progress_fixed progress "$title" "Installing components. Please wait..." "Cancel" \
  --no-cancel --steps 5 --step-ms 50 --gate "$gate_win"
if expect_window "$title"; then
  [ "$(drv enabled "$title" 2)" = 0 ] || fail "Cancel is enabled"
  drv click "$title" 2
  [ $? -eq 3 ] || fail "the driver could press a disabled Cancel"
  act "$title" "key Escape"
  act "$title" "key Return"
  open_gate
  expect_result "step=5 go=1" "cancelled=0 result=1"
  expect_gone "$title"
fi

# Enter in a cancellable progress dialog does nothing either.
rm -f "$gate"
show progress_enter progress "$title" "Copying" "Cancel" --steps 3 --step-ms 50 --gate "$gate_win"
if expect_window "$title"; then
  act "$title" "key Return"
  open_gate
  expect_result "step=3 go=1" "cancelled=0 result=1"
fi

finish_tests
