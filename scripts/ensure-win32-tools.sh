#!/bin/sh
# Installs what the Windows stage needs on a fresh Debian machine: the
# mingw-w64 i686 cross toolchain, the x86_64 one with POSIX threads, and
# Wine with 32-bit support, which comes from the i386 architecture. As root
# it installs with apt-get; otherwise it says what to install.
set -eu

need=""
command -v i686-w64-mingw32-g++-win32 > /dev/null 2>&1 || need="$need g++-mingw-w64-i686-win32"
command -v i686-w64-mingw32-gcc-win32 > /dev/null 2>&1 || need="$need gcc-mingw-w64-i686-win32"
command -v i686-w64-mingw32-windres > /dev/null 2>&1 || need="$need binutils-mingw-w64-i686"
command -v wine > /dev/null 2>&1 || need="$need wine"
# The second library's Windows build: 64-bit, POSIX threads, as R's own
# toolchain for Windows has them.
command -v x86_64-w64-mingw32-g++-posix > /dev/null 2>&1 || need="$need g++-mingw-w64-x86-64-posix"
# 32-bit Windows programs run in wine32's loader.
dpkg -s wine32:i386 > /dev/null 2>&1 || need="$need wine32:i386"
test -z "$need" && exit 0

if test "$(id -u)" = 0 && command -v apt-get > /dev/null 2>&1; then
  echo "installing:$need"
  export DEBIAN_FRONTEND=noninteractive
  case $need in
    *i386*) dpkg --add-architecture i386 ;;
  esac
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $need > /dev/null
else
  echo "missing tools for the Windows stage; as root: dpkg --add-architecture i386 &&" \
       "apt-get update && apt-get install$need" >&2
  exit 1
fi
