#!/usr/bin/env bash
# A target file held open without sharing by another program under Wine:
# the silent setup writes the new content to a "tmp~" file beside it,
# schedules the replacement with MoveFileEx (visible as
# PendingFileRenameOperations), does not start the final command, records
# "Locked Files Code 260", and after a Wine restart the target has the new
# content.
. "$(dirname "$0")/stub_common.bash"

recorder="$helpers/record_run.exe"
locker="$helpers/file_locker.exe"
for f in "$recorder" "$locker"; do
  [ -f "$f" ] || { fail "$f is not built"; finish; }
done
project="$work/project"
mkdir -p "$project"
cp "$recorder" "$project/rec.exe"
printf 'new content\r\n' >"$project/app.dat"
printf 'other\r\n' >"$project/other.txt"
cat >"$project/setup.ini" <<INI
[Setup]
Title=Stub E2E
Product=Stub E2E
DefaultFolder=C:\\$uniq
Command=C:\\$uniq\\rec.exe
[Files]
rec.exe
app.dat
other.txt
INI
name="stublocked$$"
setup="$drive_c/$name.exe"
record="$drive_c/$name.log"
runs_win="C:\\$uniq-runs.log"
runs="$drive_c/$uniq-runs.log"
target="$drive_c/$uniq"
ready="$drive_c/$uniq-locked"
stop="$drive_c/$uniq-unlock"
holder_pid=
stop_holder() {
  [ -n "$holder_pid" ] || return 0
  : >"$stop"
  wait "$holder_pid" 2>/dev/null
  holder_pid=
}
cleanup_paths+=("$setup" "$record" "$runs" "$target" "$ready" "$stop")
trap 'stop_holder; cleanup' EXIT
make_setup "$project/setup.ini" "$setup" || finish

mkdir -p "$target"
printf 'old content\r\n' >"$target/app.dat"
wine "$(winpath "$locker")" "C:\\$uniq\\app.dat" --ready "C:\\$uniq-locked" --stop "C:\\$uniq-unlock" \
  --max-seconds 240 </dev/null >"$work/locker.out" 2>&1 &
holder_pid=$!
for ((i = 0; i < 150; i++)); do
  [ -e "$ready" ] && break
  sleep 0.2
done
check "the helper holds the target" [ -e "$ready" ]

: >"$record"
SATCHEL_RECORD_RUN="$runs_win" run_setup "C:\\$name.exe" /silent
check "exit code 0 (got $rc)" [ "$rc" -eq 0 ]
check "the held file keeps its content" has_text "$target/app.dat" "old content"
replacement=$(cd "$target" && ls tmp~*.tmp 2>/dev/null | head -1)
check "a tmp~ file beside it holds the new content" same_bytes "$project/app.dat" "$target/$replacement"
check "the other files are installed" same_bytes "$project/other.txt" "$target/other.txt"
check "record: locked files block" has_text "$record" "Hidden Message (Locked Files Code 260): "
check "record: completed" has_text "$record" "Setup completed."
check "the final command was not started" not has_text "$runs" "rec.exe start"
wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations \
  </dev/null >"$work/pending.txt" 2>&1
check "the replacement is pending ($(tr -d '\r' <"$work/pending.txt" | tail -n +3 | head -3))" \
  has_text "$work/pending.txt" "$replacement"

stop_holder
# The restart: wineboot carries out the pending renames.
timeout 120 wineboot -r </dev/null >/dev/null 2>&1
for ((i = 0; i < 100; i++)); do
  same_bytes "$project/app.dat" "$target/app.dat" && break
  sleep 0.2
done
check "after the restart the target has the new content" same_bytes "$project/app.dat" "$target/app.dat"
check "after the restart the tmp~ file is gone" [ ! -e "$target/$replacement" ]

finish
