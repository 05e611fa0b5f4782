#!/usr/bin/env bash
# Dialog templates from a dialog library: the test library holds the five
# setup templates with another look and a banner line (id 20, "Dialog
# library"). Shown directly with the library as the template module, and in
# a whole setup whose package carries the library, every dialog comes from it.
. "${SATCHEL_SOURCE_DIR:?}/tests/dialogs/e2e_common.sh"

native=${SATCHEL_NATIVE_BUILD:?run through ctest in the win32 tree}
satchel="$native/tools/satchel"
library="$helpers/dialogs_test_library.dll"
for f in "$satchel" "$library"; do
  [ -f "$f" ] || { echo "FAIL: $f is not built" >&2; exit 1; }
done
drive_c="$WINEPREFIX/drive_c"
uniq="dialogs_library_$$"
target="$drive_c/$uniq"
cleanup_paths+=("$target")

expect_banner() {  # expect_banner TITLE
  expect_text "$1" 20 "Dialog library"
}

# The library as the template module of the dialog functions.
case_name=direct
timeout 120 wine "$helpers/dialogs_show.exe" --dialog-lib "$(winpath "$library")" \
  license 'Library terms\nline 2' </dev/null >"$work/direct.out" 2>&1 &
shown_pid=$!
if expect_window "Library License Agreement"; then
  expect_banner "Library License Agreement"
  expect_text "Library License Agreement" 10 $'Library terms\nline 2'
  expect_frame "Library License Agreement"
  shot library_license
  drv click "Library License Agreement" 6
  expect_result "result=1"
fi

# Its password field scrolls, so a long entry can be typed: the dialog
# takes the 127 characters that the password buffer holds.
long127=$(printf 'k%.0s' $(seq 127))
case_name=long_password
timeout 120 wine "$helpers/dialogs_show.exe" --dialog-lib "$(winpath "$library")" \
  password "Long Password" "Password:" "Wrong" "$long127" </dev/null >"$work/long_password.out" 2>&1 &
shown_pid=$!
if expect_window "Long Password"; then
  drv type "Long Password" 11 "${long127}xyz"
  [ "$(drv text "Long Password" 11 | wc -c)" -eq 128 ] || fail "the field holds more than 127 characters"
  drv click "Long Password" 1
  expect_result "attempt=$long127" "result=1"
fi

# A setup whose package carries the library.
project="$work/project"
mkdir -p "$project/files"
printf 'payload\r\n' >"$project/files/payload.txt"
printf 'Terms of the library test\n' >"$project/license.txt"
cp "$library" "$project/dialogs.dll"
cat >"$project/setup.ini" <<INI
[Setup]
Title=Library Setup
Product=Library Demo
DefaultFolder=C:\\$uniq
LicenseFile=license.txt
DialogLibrary=dialogs.dll
[Messages]
WelcomeCaption=Welcome to <ProductName>
Welcome=Install <ProductName>?
[Files]
files/payload.txt
INI
setup="$work/library.exe"
"$satchel" build "$project/setup.ini" -o "$setup" --stub "$stub" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "satchel build"; finish_tests; }

case_name=setup
rm -rf "$target"
timeout 300 wine "$(winpath "$setup")" </dev/null >"$work/setup.out" 2>&1 &
shown_pid=$!
if expect_window "Welcome to Library Demo"; then
  expect_banner "Welcome to Library Demo"
  expect_text "Welcome to Library Demo" 10 "Install Library Demo?"
  shot library_setup_welcome
  drv click "Welcome to Library Demo" 6
fi
if expect_window "Library License Agreement"; then
  expect_banner "Library License Agreement"
  drv click "Library License Agreement" 6
fi
if expect_window "Information"; then
  expect_banner "Information"
  expect_text "Information" 10 "Setup completed."
  shot library_setup_completed
  drv click "Information" 1
fi
wait "$shown_pid"
rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc"
cmp -s "$project/files/payload.txt" "$target/payload.txt" || fail "the file was not installed"

finish_tests
