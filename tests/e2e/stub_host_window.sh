#!/usr/bin/env bash
# The setup started by a host program with "/wnd:<handle>" under Wine: the
# welcome question is skipped, the host answers the licence question, takes
# the progress synchronously and receives the milestones in order (4 and 5
# around the extraction, 8 before the final command, 10 at the end). The
# final message still appears and is answered through the UI driver.
. "$(dirname "$0")/stub_common.bash"

host="$helpers/host_window.exe"
driver="$helpers/uidriver.exe"
for f in "$host" "$driver"; do
  [ -f "$f" ] || { fail "$f is not built"; finish; }
done
[ -n "${DISPLAY:-}" ] || { fail "no X display; run the win32 tests inside xvfb-run"; finish; }
project="$work/project"
mkdir -p "$project"
printf 'hosted\r\n' >"$project/a.txt"
printf 'hosted too\r\n' >"$project/b.txt"
printf 'Licence.\n' >"$project/license.txt"
cat >"$project/setup.ini" <<INI
[Setup]
Title=Stub Host Setup
Product=Stub Host
DefaultFolder=C:\\$uniq
LicenseFile=license.txt
[Messages]
Welcome=Never shown with a host window.
[Files]
a.txt
b.txt
INI
name="stubhost$$"
setup="$drive_c/$name.exe"
target="$drive_c/$uniq"
out="$drive_c/$uniq-host.txt"
cleanup_paths+=("$setup" "$target" "$out")
make_setup "$project/setup.ini" "$setup" || finish

timeout 120 wine "$host" --out "C:\\$uniq-host.txt" --sync --license accept -- "C:\\$name.exe" \
  </dev/null >/dev/null 2>&1 &
pid=$!
if timeout 60 wine "$driver" wait-window Information 30000 </dev/null >/dev/null 2>&1; then
  text=$(timeout 30 wine "$driver" text Information 10 </dev/null 2>/dev/null | tr -d '\r')
  check "final message (got: $text)" [ "$text" = "Setup completed." ]
  timeout 30 wine "$driver" click Information 1 </dev/null >/dev/null 2>&1
else
  fail "no final message (a welcome or licence window would block here)"
fi
wait "$pid"
rc=$?
check "host ends with the setup's exit code 0 (got $rc)" [ "$rc" -eq 0 ]
check "files installed" same_bytes "$project/b.txt" "$target/b.txt"

# Sent questions and posted milestones each arrive in order (a sent message
# may overtake a posted one, so the two streams are compared apart); the
# progress reports are folded into one "0".
sent=$(tr -d '\r' <"$out" | sed -n 's/^code=\([0-9]*\) .* sent=1 .*/\1/p' | uniq | tr '\n' ' ')
posted=$(tr -d '\r' <"$out" | sed -n 's/^code=\([0-9]*\) .* sent=0 .*/\1/p' | tr '\n' ' ')
check "questions and progress in order (got: $sent)" [ "$sent" = "2 3 1 0 " ]
check "milestones in order (got: $posted)" [ "$posted" = "4 5 8 10 " ]
check "extraction ends after the last progress report" \
  bash -c "tr -d '\r' <'$out' | awk '/^code=0 / { last = NR } /^code=5 / { five = NR } END { exit !(five > last) }'"
check "licence owned and accepted by the host" has_text "$out" "code=3 lparam=0 sent=1 answer=1"
check "progress sent synchronously up to 100" has_text "$out" "code=0 lparam=100 sent=1"
check "host saw the exit" has_text "$out" "exit=0"

finish
