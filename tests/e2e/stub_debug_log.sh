#!/usr/bin/env bash
# The debug log of a silent setup under Wine, switched on by the registry
# values under HKLM "SOFTWARE\Tarrowby\kvSetupDebug": the file in
# "%TEMP%\kvSetup Log Files\" starts with the UTF-8 byte order mark, holds the
# banner and the step lines in the order of the setup, and with "LogAddTime"
# every line starts with the time of day. The package asks for write access
# to the system folders and keys, which the probe finds and cleans up after. A listener on the log viewer's
# mailslot receives every line as a viewer record.
. "$(dirname "$0")/stub_common.bash"

key='HKLM\Software\Tarrowby\kvSetupDebug'
project="$work/project"
mkdir -p "$project"
printf 'logged\n' >"$project/a.txt"
cat >"$project/setup.ini" <<INI
[Setup]
Title=Stub E2E
Product=Stub E2E
DefaultFolder=C:\\$uniq
NeedAdminRights=yes
[Files]
a.txt
INI
name="stublog$$"
setup="$drive_c/$name.exe"
temp=$(unixpath "$(winenv TEMP)")
logdir="$temp/kvSetup Log Files"
log="$logdir/$name.exe-silent.log"
cleanup_paths+=("$setup" "$drive_c/$uniq" "$log")
make_setup "$project/setup.ini" "$setup" || finish
cleanup_registry() { wine reg delete "$key" /f </dev/null >/dev/null 2>&1; }
trap 'cleanup_registry; cleanup' EXIT
reg_has() { wine reg query "$1" /v "$2" </dev/null >/dev/null 2>&1; }
set_switch() { wine reg add "$key" /v "$1" /t REG_SZ /d "$2" /f </dev/null >/dev/null 2>&1; }

# Log lines without the byte order mark and CRs.
log_lines() { python3 -c "import sys; d=open(sys.argv[1],'rb').read(); sys.stdout.write(d[3:].decode('utf-8').replace('\r',''))" "$log"; }

steps=(
  'QVExtractor.Create OK'
  'QVExtractor.Init'
  'QVExtractor.Init Done.'
  'QVExtractorSL.Execute'
  'QVExtractorSL.NeedAdminRights: Yes'
  'QVExtractorSL.CheckAccessRights: SUCCEEDED'
  'Before ClientDll BeforeExecute'
  'QVExtractorSL.GetPassword: SUCCEEDED'
  'QVExtractorSL.AcceptLicense: SUCCEEDED'
  'QVExtractorSL.BeforeGetTargetFolder'
  'QVExtractorSL.GetTargetFolder: SUCCEEDED'
  "TargetFolder: C:\\$uniq"
  'QVExtractor.ExtractFiles'
  'QVExtractorSL.ExtractFiles: SUCCEEDED'
  'QVExtractorSL.DeleteTempFiles: SUCCEEDED'
  'Before ExecuteCommand: SUCCEEDED'
  'QVExtractor.ExecuteCommand: ""'
  'QVExtractorSL.ExecuteCommand: SUCCEEDED'
  'QVExtractorSL.Execute DONE NeedReboot: No '
  'QVExtractor.Destroy OK'
  "$name.exe -- TerminateProcess"
)

# in_order FILE: every step line appears, in this order (other lines between).
in_order() {
  python3 - "$1" "${steps[@]}" <<'PY'
import sys
lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
at = 0
for step in sys.argv[2:]:
    while at < len(lines) and lines[at] != step:
        at += 1
    if at == len(lines):
        print('missing or out of order: %r' % step, file=sys.stderr)
        sys.exit(1)
    at += 1
PY
}

listener="$helpers/mailslot_listener.exe"
[ -f "$listener" ] || { fail "$listener is not built"; finish; }
cleanup_paths+=("$drive_c/$uniq-ready" "$drive_c/$uniq-stop")
for addtime in 0 1; do
  cleanup_registry
  set_switch LogFileEnabled 1
  set_switch LogAddTime "$addtime"
  rm -f "$log"
  listener_pid=
  if [ "$addtime" = 0 ]; then
    # The viewer channel: a listener on the mailslot gets every line.
    rm -f "$drive_c/$uniq-ready" "$drive_c/$uniq-stop"
    wine "$(winpath "$listener")" --ready "C:\\$uniq-ready" --stop "C:\\$uniq-stop" \
      </dev/null >"$work/mailslot.out" 2>&1 &
    listener_pid=$!
    for ((i = 0; i < 150; i++)); do
      [ -e "$drive_c/$uniq-ready" ] && break
      sleep 0.2
    done
    check "the mailslot listener is ready" [ -e "$drive_c/$uniq-ready" ]
  fi
  run_setup "C:\\$name.exe" /silent
  check "LogAddTime=$addtime: exit code 0 (got $rc)" [ "$rc" -eq 0 ]
  check "LogAddTime=$addtime: log file $log" [ -f "$log" ]
  [ -f "$log" ] || continue
  check "LogAddTime=$addtime: byte order mark" [ "$(head -c 3 "$log" | od -An -tx1 | tr -d ' ')" = efbbbf ]
  log_lines >"$work/lines"
  if [ "$addtime" = 1 ]; then
    check "every line starts with the time" \
      bash -c "grep -v '^\$' '$work/lines' | grep -qvE '^[0-9]{2}.[0-9]{2}.[0-9]{2} -- ' && exit 1 || exit 0"
    sed -E 's/^[0-9]{2}.[0-9]{2}.[0-9]{2} -- //' "$work/lines" >"$work/plain"
  else
    cp "$work/lines" "$work/plain"
  fi
  check "LogAddTime=$addtime: banner first" \
    bash -c "head -1 '$work/plain' | grep -qE '^.{10}  [0-9]{4}-[^-]+-[0-9]{2} [0-9]{2}.[0-9]{2}.[0-9]{2} ////////// $name.exe, /silent /////////// \$'"
  check "LogAddTime=$addtime: step lines in order" in_order "$work/plain"
  check "the write-access probe left no value behind" \
    not reg_has 'HKCU\Software' CheckWriteKey.TestValue
  if [ -n "$listener_pid" ]; then
    : >"$drive_c/$uniq-stop"
    wait "$listener_pid"
    # 24 bytes of fields, "kvSetup" (7), no extra text, the line and a zero.
    check "viewer record of a 16-character line is 48 bytes" \
      has_text "$work/mailslot.out" "RECORD size=48 kind=0 thread="
    check "viewer record carries the source and the line" \
      has_text "$work/mailslot.out" "source=kvSetup extra= line=QVExtractor.Init"
    check "viewer got the last line" has_text "$work/mailslot.out" "line=$name.exe -- TerminateProcess"
  fi
done

finish
