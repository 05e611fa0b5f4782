#!/usr/bin/env bash
# The folder browser (dialogs_show.exe browse): our title replaces the
# system's when given, the browser is centred on the screen, OK returns a
# file-system folder and Cancel leaves the folder as it was.
. "${SATCHEL_SOURCE_DIR:?}/tests/dialogs/e2e_common.sh"

show browse_ok browse "Choose Destination" "Please select the destination folder:" 'C:\old'
if expect_window "Choose Destination"; then
  expect_centred "Choose Destination"
  drv list "Choose Destination" | grep -qxF $'14146\tStatic\t1\tPlease select the destination folder:' ||
    fail "the prompt is not shown above the tree"
  shot browse
  drv click "Choose Destination" 1
  finished
  grep -qE '^result=1 folder=[A-Z]:\\.+' <<<"$out" || fail "OK returned: $out"
fi

show browse_cancel browse "Choose Destination" "Prompt" 'C:\old'
if expect_window "Choose Destination"; then
  drv click "Choose Destination" 2
  expect_result 'result=0 folder=C:\old'
fi

# An empty title keeps the system's own title.
show browse_system_title browse "" "Prompt" 'C:\old'
if drv wait-window "class:#32770" 20000 >/dev/null; then
  title=$(drv text "class:#32770")
  [ -n "$title" ] || fail "the browser has no title"
  drv click "class:#32770" 2
  expect_result 'result=0 folder=C:\old'
else
  fail "no browser"
fi

finish_tests
