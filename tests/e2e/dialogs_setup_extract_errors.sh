#!/usr/bin/env bash
# The extraction inside the progress dialog, driven with uidriver.exe: a
# target that cannot be written (a folder stands where the file should go)
# brings up the error box with Abort, Retry and Ignore; Retry after the cause
# is gone writes the file, Ignore skips it, Abort ends the setup. Cancel in
# the progress dialog while the box is open takes effect after the next
# entry has been written completely; the dialog then closes itself.
. "${SATCHEL_SOURCE_DIR:?}/tests/dialogs/e2e_common.sh"

native=${SATCHEL_NATIVE_BUILD:?run through ctest in the win32 tree}
satchel="$native/tools/satchel"
[ -x "$satchel" ] || { echo "FAIL: $satchel is not built" >&2; exit 1; }
drive_c="$WINEPREFIX/drive_c"
uniq="dialogs_extract_$$"
target="$drive_c/$uniq"
cleanup_paths+=("$target")

project="$work/project"
mkdir -p "$project/files"
files=(f1.bin f2.bin f3.bin f4.bin f5.bin)
for f in "${files[@]}"; do head -c 60000 /dev/urandom >"$project/files/$f"; done
cat >"$project/setup.ini" <<INI
[Setup]
Title=Dialogs Extract Setup
Product=Dialogs Extract
DefaultFolder=C:\\$uniq
[Files]
$(printf 'files/%s\n' "${files[@]}")
INI
setup="$work/extract.exe"
"$satchel" build "$project/setup.ini" -o "$setup" --stub "$stub" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "satchel build"; finish_tests; }

progress="Dialogs Extract Setup"

# start_blocked NAME: runs the setup with a folder standing in for f3.bin.
start_blocked() {
  case_name=$1
  rm -rf "$target"
  mkdir -p "$target/f3.bin"
  timeout 300 wine "$(winpath "$setup")" </dev/null >"$work/$1.out" 2>&1 &
  shown_pid=$!
}

# error_box: waits for the write-error box and checks its text and buttons.
error_box() {
  if ! drv wait-window "Error" 60000 >/dev/null; then
    fail "no error box"
    return 1
  fi
  local listing
  listing=$(drv list "Error")
  grep -qF "Cannot write to file:" <<<"$listing" || fail "error text: $listing"
  grep -qF "\"C:\\$uniq\\f3.bin\"" <<<"$listing" || fail "the path is not named: $listing"
  for id in 3 4 5; do
    grep -qP "^$id\tButton\t1\t" <<<"$listing" || fail "no button $id in the error box"
  done
}

final_message() {
  if drv wait-window "Information" 60000 >/dev/null; then
    expect_text "Information" 10 "$1"
    drv click "Information" 1
  else
    fail "no final message \"$1\""
  fi
  wait "$shown_pid"
}

# have FILES...: exactly these of f1..f5 were written, each complete.
have() {
  local f want
  for f in "${files[@]}"; do
    want=0
    [[ " $* " == *" $f "* ]] && want=1
    if [ "$want" = 1 ]; then
      cmp -s "$project/files/$f" "$target/$f" || fail "$f is missing or incomplete"
    elif [ -f "$target/$f" ]; then
      fail "$f was written"
    fi
  done
}

# Retry once the folder is gone: the file is written, the setup completes.
start_blocked retry
if error_box; then
  shot setup_write_error
  rmdir "$target/f3.bin"
  drv click "Error" 4
fi
final_message "Setup completed."
have f1.bin f2.bin f3.bin f4.bin f5.bin

# Ignore: that entry is skipped, the others are written.
start_blocked ignore
error_box && drv click "Error" 5
final_message "Setup completed."
have f1.bin f2.bin f4.bin f5.bin

# Abort: nothing after the failed entry, "Setup aborted.".
start_blocked abort
error_box && drv click "Error" 3
final_message "Setup aborted."
have f1.bin f2.bin

# Cancel while the box is open, then Ignore: the next entry is finished,
# then the progress dialog closes itself and the setup aborts.
start_blocked cancel
if error_box; then
  drv click "$progress" 2 || fail "cannot press Cancel in the progress dialog"
  drv exists "$progress" || fail "Cancel closed the progress dialog at once"
  drv click "Error" 5
  drv wait-gone "$progress" 60000 || fail "the progress dialog did not close itself"
fi
final_message "Setup aborted."
have f1.bin f2.bin f4.bin

finish_tests
