#!/bin/sh
# The Windows stage: checks the headers of build/win32/tolvane.dll, builds a
# 32-bit host program and a stand-in R.dll whose R_alloc records each
# request, runs the host under Wine on cases written by the Linux side, and
# compares its results with the Linux build's.
set -eu
top=$(pwd)
dll=build/win32/tolvane.dll
test_dir=build/win32/test
compare=$1 # the Linux side, win32_cases
prefix=i686-w64-mingw32

sh scripts/check-win32-dll.sh "$dll"

mkdir -p "$test_dir"
"$prefix-gcc-win32" -O2 -Wall -Wextra -shared -o "$test_dir/R.dll" win32/r_stand_in.c -static-libgcc
"$prefix-gcc-win32" -O2 -Wall -Wextra -o "$test_dir/host.exe" win32/host.c -lversion -static-libgcc
cp "$dll" "$test_dir/"
"$compare" write "$test_dir/cases.bin"

# A private Wine prefix, kept outside the source tree (its drive z: links to
# the root of the file system, which a copy of the tree would follow),
# without the Mono and Gecko installers, and quiet.
export WINEPREFIX="${TOLVANE_WINEPREFIX:-${TMPDIR:-/tmp}/tolvane-wine-$(id -u)}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
(cd "$test_dir" && wine host.exe cases.bin results.bin) | tr -d '\r' | tee "$test_dir/host.log"
grep -qFx 'FileDescription: DLL of the R package tolvane' "$test_dir/host.log" || {
  echo "the host did not read the module's description through the version API" >&2
  exit 1
}
"$compare" compare "$test_dir/cases.bin" "$test_dir/results.bin"
