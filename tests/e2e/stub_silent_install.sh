#!/usr/bin/env bash
# A setup made by `satchel build` installs silently under Wine: every file
# lands with the right bytes at the target folder or its folder of the
# package (macros expanded to Wine's real folders), the exit code is 0, the
# outcome is recorded, and the record file on C:\ is written only when it
# already exists. The same package also installs when the stub is given the
# setup as the package file on its command line.
. "$(dirname "$0")/stub_common.bash"

project="$work/project"
mkdir -p "$project/files/docs"
printf 'Read me\r\nsecond line\r\n' >"$project/files/readme.txt"
head -c 300000 /dev/urandom >"$project/files/random.bin"
python3 -c "import sys; sys.stdout.buffer.write(b'compressible ' * 40000)" >"$project/files/text.dat"
head -c 5000 /dev/urandom >"$project/files/stored.bin"
: >"$project/files/empty.txt"
printf 'guide\n' >"$project/files/docs/guide.txt"
printf 'changes\n' >"$project/files/docs/changes.txt"
printf '[Demo]\r\nKey=1\r\n' >"$project/files/settings.ini"
cat >"$project/setup.ini" <<INI
[Setup]
Title=Stub E2E Setup
Product=Stub E2E
DefaultFolder=<ProgramFilesDir>\\$uniq
[Folders]
\$(CSIDL_APPDATA)\\$uniq
<ProgramFilesDir>\\$uniq\\docs
[Files]
files/readme.txt
files/random.bin
files/text.dat
files/stored.bin, store
files/empty.txt
files/settings.ini, folder=0
files/docs, folder=1
INI

setup_name="stubsilent$$"
setup="$drive_c/$setup_name.exe"
record="$drive_c/$setup_name.log"
make_setup "$project/setup.ini" "$setup" || finish
program_files=$(unixpath 'C:\Program Files')
appdata=$(unixpath "$(winenv APPDATA)")
[ -d "$program_files" ] && [ -n "$appdata" ] || { fail "cannot find Wine's folders"; finish; }
target="$program_files/$uniq"
shared="$appdata/$uniq"
cleanup_paths+=("$setup" "$record" "$target" "$shared")

check_installed() {  # check_installed WHEN
  local f
  for f in readme.txt random.bin text.dat stored.bin empty.txt; do
    check "$1: $f at the target folder" same_bytes "$project/files/$f" "$target/$f"
  done
  check "$1: settings.ini in the APPDATA folder" same_bytes "$project/files/settings.ini" "$shared/settings.ini"
  for f in guide.txt changes.txt; do
    check "$1: docs/$f" same_bytes "$project/files/docs/$f" "$target/docs/$f"
  done
}

# 1. No record file on C:\: none is made.
run_setup "C:\\$setup_name.exe" /silent
check "exit code 0 (got $rc)" [ "$rc" -eq 0 ]
check_installed "first run"
check "the record file is never created" [ ! -e "$record" ]

# 2. The record file exists: it is replaced by the record.
rm -rf "$target" "$shared"
printf 'old content' >"$record"
run_setup "C:\\$setup_name.exe" /SILENT
check "second run: exit code 0 (got $rc)" [ "$rc" -eq 0 ]
check_installed "second run"
check "record: created-on line" has_text "$record" "Created on "
check "record: outcome block" has_text "$record" "Hidden Message (Setup Message Code 261): "
check "record: completed" has_text "$record" "Setup completed."
check "record: old content replaced" not has_text "$record" "old content"

# 3. The package read from a module named on the command line.
rm -rf "$target" "$shared"
run_setup "$stub" "C:\\$setup_name.exe" /silent
check "package file argument: exit code 0 (got $rc)" [ "$rc" -eq 0 ]
check_installed "package file argument"

finish
