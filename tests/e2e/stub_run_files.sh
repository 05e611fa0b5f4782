#!/usr/bin/env bash
# What a silent setup runs under Wine, proven by record_run.exe (it appends a
# line when it starts and when it ends): the files of the auto-setup group
# are opened hidden one after the other and deleted afterwards; the files of
# the temporary group are deleted; the final command, whose path holds a
# blank, is waited for (WaitForCommand) or started without waiting.
. "$(dirname "$0")/stub_common.bash"

recorder="$helpers/record_run.exe"
[ -f "$recorder" ] || { fail "$recorder is not built"; finish; }
project="$work/project"
mkdir -p "$project"
cp "$recorder" "$project/record_run.exe"
printf 'temporary\n' >"$project/tmp1.dat"
printf 'temporary\n' >"$project/tmp2.dat"
printf 'kept\n' >"$project/keep.txt"
target_win="<ProgramFilesDir>\\Stub E2E $$"
record_win="C:\\$uniq-record.log"
record="$drive_c/$uniq-record.log"
program_files=$(unixpath 'C:\Program Files')
target="$program_files/Stub E2E $$"
groups="$drive_c/$uniq"
cleanup_paths+=("$record" "$target" "$groups")

write_project() {  # write_project WAIT(yes|no)
  cat >"$project/setup.ini" <<INI
[Setup]
Title=Stub E2E
Product=Stub E2E
DefaultFolder=$target_win
Command=$target_win\\rec run.exe
CommandParams=final arg
WaitForCommand=$1
TempGroup=0
AutoSetupGroup=1
DeleteAutoSetups=yes
[Folders]
C:\\$uniq\\tmp
C:\\$uniq\\auto
[Files]
record_run.exe, name=rec run.exe
tmp1.dat, folder=0
record_run.exe, folder=1, name=auto1.exe
keep.txt
record_run.exe, folder=1, name=auto2.exe
tmp2.dat, folder=0
INI
}

record_lines() { tr -d '\r' <"$record" 2>/dev/null; }

for wait in yes no; do
  rm -rf "$record" "$target" "$groups"
  write_project "$wait"
  name="stubrun$wait$$"
  setup="$drive_c/$name.exe"
  cleanup_paths+=("$setup")
  make_setup "$project/setup.ini" "$setup" || finish
  SATCHEL_RECORD_RUN="$record_win" RECORD_RUN_MS=300 run_setup "C:\\$name.exe" /silent
  check "wait=$wait: exit code 0 (got $rc)" [ "$rc" -eq 0 ]
  check "wait=$wait: temporary group deleted" absent "$groups/tmp/tmp1.dat" "$groups/tmp/tmp2.dat"
  check "wait=$wait: other files stay" same_bytes "$project/keep.txt" "$target/keep.txt"
  check "wait=$wait: auto-setup files deleted" absent "$groups/auto/auto1.exe" "$groups/auto/auto2.exe"
  check "wait=$wait: final command installed" same_bytes "$recorder" "$target/rec run.exe"
  if [ "$wait" = no ]; then
    # Started without waiting: give it time to write its lines.
    for ((i = 0; i < 100; i++)); do
      record_lines | grep -q '^rec run.exe end$' && break
      sleep 0.2
    done
  fi
  got=$(record_lines)
  if [ "$wait" = yes ]; then
    final='rec run.exe start show=1 [final] [arg]'
  else
    final='rec run.exe start show=1 [final arg]'
  fi
  want=$(printf '%s\n' 'auto1.exe start show=0' 'auto1.exe end' 'auto2.exe start show=0' 'auto2.exe end' \
    "$final" 'rec run.exe end')
  check "wait=$wait: runs in order (got: $(echo "$got" | tr '\n' '|'))" [ "$got" = "$want" ]
done

finish
