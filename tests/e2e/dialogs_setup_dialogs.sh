#!/usr/bin/env bash
# The confirmation, message, licence and password dialogs, each shown through
# its public function with the stub's templates and driven by uidriver.exe:
# texts read back, buttons and keys pressed, answers checked, one screenshot
# per dialog in artefacts/dialogs.
. "${SATCHEL_SOURCE_DIR:?}/tests/dialogs/e2e_common.sh"

# Confirmation: Yes answers true; No, Esc and IDCLOSE false; Enter presses
# the default button (Yes).
confirm_text='Setup will install Demo Product 2.1 on this computer.\nDo you want to continue?'
for row in "click 6:result=1" "click 7:result=0" "key Escape:result=0" \
           "command 8:result=0" "key Return:result=1"; do
  action=${row%%:*}
  show "confirm_${action// /_}" confirm "Demo Setup" "$confirm_text" "&Continue" "&Quit"
  expect_window "Demo Setup" || continue
  if [ "$action" = "click 6" ]; then
    expect_frame "Demo Setup"
    expect_text "Demo Setup" 10 $'Setup will install Demo Product 2.1 on this computer.\nDo you want to continue?'
    expect_text "Demo Setup" 6 "&Continue"
    expect_text "Demo Setup" 7 "&Quit"
    shot confirm
  fi
  act "Demo Setup" "$action"
  expect_result "${row#*:}"
  expect_gone "Demo Setup"
done

# Message: any button or key closes it, the answer is always false.
for action in "click 1" "key Escape" "key Return"; do
  show "message_${action// /_}" message "Information" "Setup completed." "Fertig"
  expect_window "Information" || continue
  if [ "$action" = "click 1" ]; then
    expect_frame "Information"
    expect_text "Information" 10 "Setup completed."
    expect_text "Information" 1 "Fertig"
    shot message
  fi
  act "Information" "$action"
  expect_result "result=0"
done

# Licence: only Yes accepts; No, Esc and IDCLOSE decline; Enter does nothing
# (the Yes posted behind it is what ends the dialog).
license_text='END USER LICENSE AGREEMENT\n\n1. You may install this product on one computer.\n2. No warranty.'
for row in "click 6:result=1" "click 7:result=0" "key Escape:result=0" \
           "command 8:result=0" "key Return+command 6:result=1" "key Return+command 7:result=0"; do
  action=${row%%:*}
  show "license_$(tr ' +' '__' <<<"$action")" license "$license_text"
  expect_window "License Agreement" || continue
  if [ "$action" = "click 6" ]; then
    expect_frame "License Agreement"
    expect_text "License Agreement" 10 $'END USER LICENSE AGREEMENT\n\n1. You may install this product on one computer.\n2. No warranty.'
    expect_text "License Agreement" 6 "&Yes"
    shot license
  fi
  IFS=+ read -r -a steps <<<"$action"
  for step in "${steps[@]}"; do act "License Agreement" "$step"; done
  expect_result "${row#*:}"
done

# Password: a wrong password shows the error line and keeps the dialog; the
# first key typed clears the line; the right one is accepted. Cancel and Esc
# answer false without a check.
show password password "Password is required to decrypt files" \
  "Please enter the password:" "Wrong password! Please try again." "open sesame"
if expect_window "Password is required to decrypt files"; then
  title="Password is required to decrypt files"
  expect_frame "$title"
  expect_text "$title" 10 "Please enter the password:"
  expect_text "$title" 12 ""
  expect_text "$title" 1 "OK"
  expect_text "$title" 2 "Cancel"
  drv type "$title" 11 "guess"
  drv click "$title" 1
  drv wait-text "$title" 12 "Wrong password! Please try again." 10000 ||
    fail "no wrong-password text after a wrong password"
  shot password
  # The wrong entry is selected, so typing replaces it.
  drv type "$title" 11 "o"
  expect_text "$title" 12 ""
  drv type "$title" 11 "pen sesame"
  drv click "$title" 1
  expect_result "attempt=guess" "attempt=open sesame" "result=1"
fi
for action in "click 2" "key Escape"; do
  show "password_${action// /_}" password "Password" "Password:" "Wrong" "x"
  expect_window "Password" || continue
  drv type "Password" 11 "y"
  act "Password" "$action"
  finished
  [ "$out" = "result=0" ] || fail "cancelled password dialog printed: $out"
done

# Without templates (no dialog library given) nothing is shown and the
# answer is false.
case_name=no_templates
out=$(timeout 60 wine "$helpers/dialogs_show.exe" license "terms" </dev/null 2>&1 | tr -d '\r')
[ "$out" = "result=0" ] || fail "a missing template printed: $out"

finish_tests
