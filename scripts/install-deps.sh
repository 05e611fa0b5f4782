#!/usr/bin/env bash
# Installs every system package the project needs on Debian 12. Idempotent; run as root.
set -euo pipefail

native_pkgs=(cmake make g++ zlib1g-dev googletest libgtest-dev libbenchmark-dev libssl-dev
             clang-14 libclang-rt-14-dev python3 file binutils)
win32_pkgs=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-tools libz-mingw-w64-dev
            wine wine32:i386 xvfb xauth xdotool imagemagick)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${native_pkgs[@]}" "${win32_pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
