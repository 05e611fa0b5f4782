#!/usr/bin/env bash
# The Wine environment of one run: a fresh 32-bit prefix and a private HOME
# under STATE_DIR, no debug chatter, no Mono/Gecko installers, no menu
# entries, and a kept-alive wineserver so that every program starts warm.
#
#   scripts/wine-env.sh STATE_DIR COMMAND [ARGS...]
#       make the prefix, start Wine, run COMMAND in the environment, stop Wine,
#       exit with COMMAND's status.
#   source scripts/wine-env.sh STATE_DIR
#       export the environment and define satchel_wine_start/satchel_wine_stop.
#
# SATCHEL_WINE_REUSE=1 keeps an existing prefix instead of making a new one
# (quicker when iterating by hand; test runs always start fresh).
#
# Why the start-up dance: Wine's background services inherit the output pipes
# of the first Wine program. If that program is started by ctest, ctest waits
# for the pipes to close and never ends. So the prefix is made and the
# services are started here with their output sent to /dev/null; everything
# after that finds them running. Debian's wineserver wrapper adds -p0 (exit
# when the last program ends); the explicit `wineserver -p` keeps it alive
# until satchel_wine_stop.

satchel_wine_env() {
  local state
  state=$(mkdir -p "$1" && cd "$1" && pwd)
  export SATCHEL_WINE_STATE="$state"
  export WINEARCH=win32
  export WINEPREFIX="$state/prefix"
  export HOME="$state/home"
  export XDG_CONFIG_HOME="$HOME/.config"
  export XDG_DATA_HOME="$HOME/.local/share"
  export XDG_CACHE_HOME="$HOME/.cache"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

satchel_wine_start() {
  if [ "${SATCHEL_WINE_REUSE:-0}" != 1 ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineserver -k </dev/null >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" "$HOME"
  fi
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "wine-env: could not create the Wine prefix $WINEPREFIX" >&2
      return 1
    fi
  fi
  # Exits 2 when a server for this prefix already runs; that one is kept.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  # A Wine that cannot start programs still exits 0: prove that one ran.
  local probe
  probe=$(wine cmd /c echo satchel-wine-ok </dev/null 2>/dev/null | tr -d '\r')
  if [ "$probe" != satchel-wine-ok ]; then
    echo "wine-env: Wine does not run programs in $WINEPREFIX" >&2
    return 1
  fi
}

satchel_wine_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}

if [ "${BASH_SOURCE[0]}" != "$0" ]; then
  # Sourced: set up the environment only.
  if [ $# -lt 1 ]; then
    echo "usage: source scripts/wine-env.sh STATE_DIR" >&2
    return 2
  fi
  satchel_wine_env "$1"
  return 0
fi

set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: scripts/wine-env.sh STATE_DIR COMMAND [ARGS...]" >&2
  exit 2
fi
satchel_wine_env "$1"
shift
trap satchel_wine_stop EXIT
satchel_wine_start || exit 1
"$@"
