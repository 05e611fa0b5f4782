#!/usr/bin/env bash
# Whole interactive setups made by `satchel build`, driven like a user would
# with uidriver.exe: accept everything (a wrong password first), decline the
# licence, cancel the password, decline the welcome question, and the folder
# browser cancelled with "exit now?" answered No and then Yes. Checks the
# texts on screen, the final message, the installed files and the exit code.
. "${SATCHEL_SOURCE_DIR:?}/tests/dialogs/e2e_common.sh"

native=${SATCHEL_NATIVE_BUILD:?run through ctest in the win32 tree}
satchel="$native/tools/satchel"
[ -x "$satchel" ] || { echo "FAIL: $satchel is not built" >&2; exit 1; }
drive_c="$WINEPREFIX/drive_c"
uniq="dialogs_setup_$$"
target="$drive_c/$uniq"
cleanup_paths+=("$target")

project="$work/project"
mkdir -p "$project/files"
printf 'Read me\r\n' >"$project/files/readme.txt"
head -c 100000 /dev/urandom >"$project/files/data.bin"
printf 'LICENSE AGREEMENT\nYou may use this product.\nNo warranty.\n' >"$project/license.txt"
write_project() {  # write_project EXTRA_SETUP_LINES
  cat >"$project/setup.ini" <<INI
[Setup]
Title=Dialogs Demo Setup
Product=Dialogs Demo
DefaultFolder=C:\\$uniq
Password=open sesame
LicenseFile=license.txt
$1
[Messages]
WelcomeCaption=Welcome to <ProductName>
Welcome=This will install <ProductName> on your computer.\nDo you want to continue?
BrowseTitle=Choose the destination
ExitQuestion=Do you want to exit now?
[Files]
files/readme.txt
files/data.bin
INI
}

# build_setup NAME: $setup is the built setup.
build_setup() {
  setup="$work/$1.exe"
  "$satchel" build "$project/setup.ini" -o "$setup" --stub "$stub" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; fail "satchel build"; return 1; }
}

# start_setup NAME: runs the setup in the background like a double-click.
start_setup() {
  case_name=$1
  rm -rf "$target"
  timeout 300 wine "$(winpath "$setup")" </dev/null >"$work/$1.out" 2>&1 &
  shown_pid=$!
}

# setup_ended: the setup has ended; $setup_rc is its exit code.
setup_ended() {
  wait "$shown_pid"
  setup_rc=$?
}

installed() { cmp -s "$project/files/readme.txt" "$target/readme.txt" &&
              cmp -s "$project/files/data.bin" "$target/data.bin"; }

welcome="Welcome to Dialogs Demo"
password="Password is required to decrypt files"
license="License Agreement"

# final_message TEXT: the closing message shows TEXT; OK closes it.
final_message() {
  if drv wait-window "Information" 60000 >/dev/null; then
    expect_text "Information" 10 "$1"
    [ -n "${2:-}" ] && shot "$2"
    drv click "Information" 1
  else
    fail "no final message \"$1\""
  fi
}

write_project ""
build_setup plain || finish_tests

# 1. Everything accepted, a wrong password first.
start_setup accept_all
if expect_window "$welcome"; then
  expect_frame "$welcome"
  expect_text "$welcome" 10 $'This will install Dialogs Demo on your computer.\nDo you want to continue?'
  expect_text "$welcome" 6 "&Yes"
  shot setup_welcome
  drv click "$welcome" 6
fi
if expect_window "$password"; then
  expect_frame "$password"
  expect_text "$password" 10 "Please enter password:"
  drv type "$password" 11 "wrong"
  drv click "$password" 1
  drv wait-text "$password" 12 "Password is invalid. Please try again..." 10000 ||
    fail "no wrong-password text"
  shot setup_password_wrong
  drv type "$password" 11 "o"
  expect_text "$password" 12 ""
  drv type "$password" 11 "pen sesame"
  drv click "$password" 1
fi
if expect_window "$license"; then
  expect_frame "$license"
  expect_text "$license" 10 $'LICENSE AGREEMENT\nYou may use this product.\nNo warranty.'
  shot setup_license
  drv click "$license" 6
fi
final_message "Setup completed." setup_completed
setup_ended
[ "$setup_rc" -eq 0 ] || fail "exit code $setup_rc"
installed || fail "the files were not installed"

# 2. The licence declined: "Setup aborted.", nothing installed.
for decline in "click 7" "key Escape"; do
  start_setup "license_${decline// /_}"
  expect_window "$welcome" && drv click "$welcome" 6
  if expect_window "$password"; then
    drv type "$password" 11 "open sesame"
    drv click "$password" 1
  fi
  expect_window "$license" && act "$license" "$decline"
  final_message "Setup aborted."
  setup_ended
  [ -e "$target/data.bin" ] && fail "files installed after the licence was declined"
done

# 3. The password cancelled: "Setup aborted.", no licence asked.
start_setup password_cancel
expect_window "$welcome" && drv click "$welcome" 6
expect_window "$password" && drv click "$password" 2
final_message "Setup aborted."
setup_ended
drv exists "$license" && fail "the licence was asked after a cancelled password"
[ -e "$target/data.bin" ] && fail "files installed after the password was cancelled"

# 4. The welcome question declined: the setup ends without another window.
start_setup welcome_no
expect_window "$welcome" && drv click "$welcome" 7
setup_ended
[ "$setup_rc" -eq 0 ] || fail "exit code $setup_rc after No"
[ -e "$target" ] && fail "the target folder was made after No"

# 5. The folder browser: Cancel asks "exit now?"; No shows the browser again,
# OK there installs; in a second run Cancel and Yes abort.
write_project "AskFolder=yes"
build_setup browse || finish_tests
browser="Choose the destination"
desktop="$drive_c/users/$(id -un)/Desktop"
for answer in no yes; do
  start_setup "browser_exit_$answer"
  expect_window "$welcome" && drv click "$welcome" 6
  if expect_window "$password"; then
    drv type "$password" 11 "open sesame"
    drv click "$password" 1
  fi
  expect_window "$license" && drv click "$license" 6
  if expect_window "$browser"; then
    expect_centred "$browser"
    drv click "$browser" 2
  fi
  if expect_window "Dialogs Demo Setup"; then
    drv list "Dialogs Demo Setup" | grep -qF "Do you want to exit now?" ||
      fail "the exit question does not ask \"Do you want to exit now?\""
    [ "$answer" = no ] && shot setup_exit_question
    [ "$answer" = no ] && drv click "Dialogs Demo Setup" 7 || drv click "Dialogs Demo Setup" 6
  fi
  if [ "$answer" = no ]; then
    # OK with the browser's first selection, the desktop.
    expect_window "$browser" && drv click "$browser" 1
    final_message "Setup completed."
  else
    final_message "Setup aborted."
  fi
  setup_ended
  if [ "$answer" = no ]; then
    cmp -s "$project/files/data.bin" "$desktop/data.bin" ||
      fail "the files did not go to the chosen folder"
    rm -f "$desktop/data.bin" "$desktop/readme.txt"
  fi
done

finish_tests
