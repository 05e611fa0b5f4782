#!/usr/bin/env bash
# The host-window protocol end to end: host_window.exe starts
# dialogs_show.exe with "/wnd:<its window>", records every WM_SETUP_NOTIFY in
# arrival order and answers as told. Progress goes to the host instead of a
# window (sent and able to stop the work when the host asked for it, posted
# otherwise); the host may own the licence question; milestones are posted.
. "${SATCHEL_SOURCE_DIR:?}/tests/dialogs/e2e_common.sh"

record="$work/record.txt"
gate="$work/gate"
gate_win=$(winpath "$gate")

# host NAME HOST_OPTIONS... -- DIALOGS_SHOW_ARGS...: runs one hosted program
# to its end; the record goes to $record, the program's output to $out.
host() {
  case_name=$1
  shift
  rm -f "$record"
  out=$(timeout 120 wine "$helpers/host_window.exe" --out "$(winpath "$record")" "$@" \
    </dev/null 2>&1 | tr -d '\r')
}

# expect_record LINE...: the record is exactly these lines.
expect_record() {
  local want got
  want=$(printf '%s\n' "$@")
  got=$(tr -d '\r' <"$record" 2>/dev/null)
  [ "$got" = "$want" ] || fail "record was: $(tr '\n' '|' <<<"$got") expected: $(tr '\n' '|' <<<"$want")"
}

expect_out() {
  local line
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$out" || fail "expected \"$line\" in: $(tr '\n' '|' <<<"$out")"
  done
}

show_args=("$helpers/dialogs_show.exe" --dialog-lib "$stub_win")
progress_args=(progress "Hosted Setup" "Extracting" "Cancel" --steps 4 --step-ms 10)

# Synchronous progress: code 1 answered 1, then every report is sent. While
# the work waits at its gate no progress window exists.
rm -f "$gate"
case_name=sync_no_window
timeout 120 wine "$helpers/host_window.exe" --out "$(winpath "$record")" --sync -- \
  "${show_args[@]}" "${progress_args[@]}" --gate "$gate_win" </dev/null >"$work/sync.out" 2>&1 &
hosted=$!
for ((i = 0; i < 200; i++)); do
  grep -q "code=1" "$record" 2>/dev/null && break
  sleep 0.1
done
drv exists "Hosted Setup" && fail "a progress window was shown to a host"
touch "$gate"
wait "$hosted"
out=$(tr -d '\r' <"$work/sync.out")
expect_out "cancelled=0 result=1"
expect_record "code=1 lparam=0 sent=1 answer=1" \
  "code=0 lparam=25 sent=1 answer=0" "code=0 lparam=50 sent=1 answer=0" \
  "code=0 lparam=75 sent=1 answer=0" "code=0 lparam=100 sent=1 answer=0" "exit=0"

# The host stops the work with its answer to a report.
host sync_stop --sync --stop-at 50 -- "${show_args[@]}" "${progress_args[@]}"
expect_out "step=2 go=0" "cancelled=0 result=0"
expect_record "code=1 lparam=0 sent=1 answer=1" \
  "code=0 lparam=25 sent=1 answer=0" "code=0 lparam=50 sent=1 answer=1" "exit=0"

# Without synchronous progress the reports are posted and cannot stop it.
host posted --stop-at 50 -- "${show_args[@]}" "${progress_args[@]}"
expect_out "step=4 go=1" "cancelled=0 result=1"
expect_record "code=1 lparam=0 sent=1 answer=0" \
  "code=0 lparam=25 sent=0 answer=0" "code=0 lparam=50 sent=0 answer=1" \
  "code=0 lparam=75 sent=0 answer=1" "code=0 lparam=100 sent=0 answer=1" "exit=0"

# The host owns the licence question: no dialog, its answer counts.
for row in "accept:1" "reject:0"; do
  host "license_${row%:*}" --license "${row%:*}" -- "${show_args[@]}" license "terms"
  expect_out "result=${row#*:}"
  expect_record "code=2 lparam=0 sent=1 answer=1" "code=3 lparam=0 sent=1 answer=${row#*:}" "exit=0"
done

# A host that leaves the question to the setup: the dialog asks.
case_name=license_dialog
rm -f "$record"
timeout 120 wine "$helpers/host_window.exe" --out "$(winpath "$record")" -- \
  "${show_args[@]}" license "terms" </dev/null >"$work/lic.out" 2>&1 &
hosted=$!
if drv wait-window "License Agreement" 20000 >/dev/null; then
  drv click "License Agreement" 6
else
  fail "no licence dialog"
  kill "$hosted" 2>/dev/null
fi
wait "$hosted"
out=$(tr -d '\r' <"$work/lic.out")
expect_out "result=1"
expect_record "code=2 lparam=0 sent=1 answer=0" "exit=0"

# Milestones are posted in order.
host milestones -- "${show_args[@]}" notify 4 5 6 7 8 10
expect_record "code=4 lparam=0 sent=0 answer=0" "code=5 lparam=0 sent=0 answer=0" \
  "code=6 lparam=0 sent=0 answer=0" "code=7 lparam=0 sent=0 answer=0" \
  "code=8 lparam=0 sent=0 answer=0" "code=10 lparam=0 sent=0 answer=0" "exit=0"

# A host window that does not exist: no question, no window, the work runs.
case_name=gone_host
out=$(timeout 120 wine "${show_args[@]}" "${progress_args[@]}" /wnd:123456 </dev/null 2>&1 | tr -d '\r')
expect_out "step=4 go=1" "cancelled=0 result=1"

finish_tests
