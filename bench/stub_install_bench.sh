#!/usr/bin/env bash
# Silent install speed of the stub under Wine against plain zlib: a 200 MB
# mixed corpus (make-corpus.py) becomes a setup with `satchel build`; the
# stub installs it with /silent, and tests/helpers/plain_inflate.exe
# inflates and writes the same entries from the raw package with nothing but
# zlib and Win32 file calls, under the same Wine. Prints MB/s of both, their
# ratio, and the stub's peak resident set against the goal (largest stored
# entry + 8 MB). Each side runs twice; the better run counts.
#   bench/stub_install_bench.sh [BUILD_ROOT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_root=$(cd "${1:-${BUILD_ROOT:-$root/build}}" && pwd)
work="$build_root/bench-stub"

if [ "${SATCHEL_BENCH_INSIDE_WINE:-0}" = 1 ]; then
  drive_c="$WINEPREFIX/drive_c"
  cp "$work/setup.exe" "$drive_c/bench-setup.exe"
  cp "$work/package.raw" "$drive_c/bench-package.raw"
  bytes=$(find "$work/corpus" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  best_plain=999999 best_stub=999999 peak=0 plain_peak=0 best_plain0=999999 best_stub0=999999
  for round in 1 2 3; do
    # Start-up alone: the stub with a package file that does not exist, the
    # reference without arguments.
    start=$(date +%s.%N)
    /usr/bin/time -f %M -o "$work/stub0.rss" wine 'C:\bench-setup.exe' 'C:\no-such-package.exe' </dev/null >/dev/null 2>&1
    stub0_rss=$(cat "$work/stub0.rss")
    stub0=$(echo "$(date +%s.%N) - $start" | bc)
    start=$(date +%s.%N)
    wine "Z:${plain//\//\\}" </dev/null >/dev/null 2>&1 || true
    plain0=$(echo "$(date +%s.%N) - $start" | bc)
    best_plain0=$(echo "if ($plain0 < $best_plain0) $plain0 else $best_plain0" | bc)
    best_stub0=$(echo "if ($stub0 < $best_stub0) $stub0 else $best_stub0" | bc)
    rm -rf "$drive_c/bench-plain-out" "$drive_c/bench-stub-out"
    # Each side starts with no dirty pages of the other waiting to be written.
    sync
    start=$(date +%s.%N)
    /usr/bin/time -f %M -o "$work/plain.rss" wine "Z:${plain//\//\\}" 'C:\bench-package.raw' 'C:\bench-plain-out' </dev/null >"$work/plain.out" 2>&1
    plain_s=$(echo "$(date +%s.%N) - $start" | bc)
    plain_rss=$(cat "$work/plain.rss")
    [ "$plain_rss" -gt "$plain_peak" ] && plain_peak=$plain_rss
    sync
    start=$(date +%s.%N)
    /usr/bin/time -f %M -o "$work/stub.rss" wine 'C:\bench-setup.exe' /silent </dev/null >/dev/null 2>&1
    stub_s=$(echo "$(date +%s.%N) - $start" | bc)
    rss=$(cat "$work/stub.rss")
    echo "round $round: plain_inflate ${plain_s} s, stub ${stub_s} s, stub peak RSS ${rss} KB"
    best_plain=$(echo "if ($plain_s < $best_plain) $plain_s else $best_plain" | bc)
    best_stub=$(echo "if ($stub_s < $best_stub) $stub_s else $best_stub" | bc)
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  if diff -rq "$work/corpus" "$drive_c/bench-stub-out" >/dev/null && diff -rq "$work/corpus" "$drive_c/bench-plain-out" >/dev/null; then
    echo "outputs: both identical to the corpus"
  else
    echo "outputs: DIFFER from the corpus" >&2
    exit 1
  fi
  largest=$("$satchel" list "$work/setup.exe" | awk -F'\t' 'NR > 1 && $5 > m { m = $5 } END { print m }')
  goal_kb=$(( (largest + 8 * 1024 * 1024) / 1024 ))
  echo "corpus: $bytes bytes, largest stored entry $largest bytes"
  echo "plain_inflate: $(echo "scale=1; $bytes / 1000000 / $best_plain" | bc) MB/s"
  echo "stub:          $(echo "scale=1; $bytes / 1000000 / $best_stub" | bc) MB/s"
  echo "ratio stub/plain: $(echo "scale=3; $best_plain / $best_stub" | bc) (goal >= 0.9)"
  echo "extraction alone (start-up subtracted: plain $best_plain0 s, stub $best_stub0 s):"
  echo "  plain_inflate $(echo "scale=1; $bytes / 1000000 / ($best_plain - $best_plain0)" | bc) MB/s," \
    "stub $(echo "scale=1; $bytes / 1000000 / ($best_stub - $best_stub0)" | bc) MB/s," \
    "ratio $(echo "scale=3; ($best_plain - $best_plain0) / ($best_stub - $best_stub0)" | bc)"
  echo "stub peak RSS: $peak KB, $((peak - stub0_rss)) KB above its start-up alone ($stub0_rss KB)" \
    "(goal: largest stored entry + 8 MB = $goal_kb KB)"
  echo "plain_inflate peak RSS: $plain_peak KB (the same largest entry in memory, plus Wine's own)"
  rm -rf "$drive_c/bench-plain-out" "$drive_c/bench-stub-out" "$drive_c/bench-setup.exe" "$drive_c/bench-package.raw"
  exit 0
fi

satchel="$build_root/native/tools/satchel"
stub="$build_root/win32/stub/app/satchel-stub.exe"
plain="$build_root/win32/helpers/plain_inflate.exe"
for f in "$satchel" "$stub" "$plain"; do
  [ -f "$f" ] || { echo "bench: $f is not built" >&2; exit 1; }
done
mkdir -p "$work"
[ -d "$work/corpus" ] || python3 /work/shared/bench/make-corpus.py "$work/corpus" 200
cat >"$work/setup.ini" <<INI
[Setup]
Title=Bench
Product=Bench
DefaultFolder=C:\\bench-stub-out
[Files]
corpus
INI
"$satchel" build "$work/setup.ini" -o "$work/setup.exe" --stub "$stub"
"$satchel" build "$work/setup.ini" -o "$work/package.raw" --stub "$stub" --package-only
export satchel plain
SATCHEL_BENCH_INSIDE_WINE=1 bash "$root/scripts/wine-env.sh" "$work/wine" bash "$0" "$build_root"
