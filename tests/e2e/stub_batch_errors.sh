#!/usr/bin/env bash
# Batch-mode failures under Wine: a corrupt entry stops the setup with exit
# code 8 and the "Setup Extract Files Code 261" block; a package whose header
# cannot be read gives "Initialization Code 258" and exit code 8; a package
# file named on the command line that does not exist ends at once with exit
# code 0 and no window (a window would keep the program waiting).
. "$(dirname "$0")/stub_common.bash"

project="$work/project"
mkdir -p "$project"
python3 -c "import sys; sys.stdout.buffer.write(b'first entry ' * 2000)" >"$project/a.txt"
python3 -c "import sys; sys.stdout.buffer.write(b'second entry, to be damaged ' * 3000)" >"$project/b.txt"
printf 'third\n' >"$project/c.txt"
cat >"$project/setup.ini" <<INI
[Setup]
Title=Stub E2E
Product=Stub E2E
DefaultFolder=C:\\$uniq
[Files]
a.txt
b.txt
c.txt
INI
target="$drive_c/$uniq"
cleanup_paths+=("$target")

# 1. A corrupt entry.
name="stubcorrupt$$"
setup="$drive_c/$name.exe"
record="$drive_c/$name.log"
cleanup_paths+=("$setup" "$record")
make_setup "$project/setup.ini" "$setup" || finish
base=$(package_offset "$setup" "$project/setup.ini")
entry=$(entry_offset "$setup" 1)
if [ -z "$base" ] || [ "$base" -lt 0 ] || [ -z "$entry" ]; then
  fail "cannot locate the package in the setup"
  finish
fi
patch_bytes "$setup" $((base + entry + 40)) 55555555555555555555555555555555
: >"$record"
run_setup "C:\\$name.exe" /silent
check "corrupt entry: exit code 8 (got $rc)" [ "$rc" -eq 8 ]
check "corrupt entry: error block" has_text "$record" "Error (Setup Extract Files Code 261): "
check "corrupt entry: message names the file" has_text "$record" "\"C:\\$uniq\\b.txt\""
check "corrupt entry: the record's last block is the error" \
  last_block_starts "$record" "Error (Setup Extract Files Code 261): "
check "corrupt entry: no completion message" not has_text "$record" "Setup completed."
check "corrupt entry: the entry before it was installed" same_bytes "$project/a.txt" "$target/a.txt"
check "corrupt entry: nothing after it was installed" [ ! -e "$target/c.txt" ]

# 2. A header that cannot be read (a password check block of 255 bytes).
name="stubunusable$$"
setup="$drive_c/$name.exe"
record="$drive_c/$name.log"
cleanup_paths+=("$setup" "$record")
make_setup "$project/setup.ini" "$setup" || finish
base=$(package_offset "$setup" "$project/setup.ini")
patch_bytes "$setup" $((base + 2)) ff00
: >"$record"
run_setup "C:\\$name.exe" /silent
check "unusable package: exit code 8 (got $rc)" [ "$rc" -eq 8 ]
check "unusable package: error block" has_text "$record" "Error (Initialization Code 258): "

# 3. A package file that does not exist.
rm -rf "$target"
run_setup "$stub" "C:\\missing-$uniq.exe"
check "missing package file: exit code 0 without waiting (got $rc)" [ "$rc" -eq 0 ]
check "missing package file: nothing installed" [ ! -e "$target" ]

finish
