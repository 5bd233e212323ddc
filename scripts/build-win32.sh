#!/bin/sh
# Cross-builds the 32-bit Windows module build/win32/tolvane.dll from the
# library's own sources, with Debian's mingw-w64 toolchain: it exports `em`
# alone (src/tolvane-win.def), imports R_alloc from R.dll through an import
# library made from the one-line win32/R.def, links the compiler's runtime
# in, and carries a version record whose versions come from DESCRIPTION.
set -eu
out=build/win32
prefix=i686-w64-mingw32
mkdir -p "$out"

version=$(sed -n 's/^Version: *//p' DESCRIPTION)
commas=$(echo "$version" | awk -F'[.-]' '{ printf "%d,%d,%d,%d", $1, $2, $3, $4 }')
sed -e "s/@VERSION@/$version/g" -e "s/@VERSION_COMMAS@/$commas/g" win32/tolvane.rc.in \
  > "$out/tolvane.rc"
"$prefix-windres" "$out/tolvane.rc" -O coff -o "$out/tolvane_res.o"
"$prefix-dlltool" --input-def win32/R.def --dllname R.dll --output-lib "$out/libR.a"

# Double precision on SSE2, never the x87 unit's extended precision, and no
# fused multiply-adds: the same bits as the 64-bit Linux build.
"$prefix-g++-win32" -O2 -std=gnu++17 -msse2 -mfpmath=sse -ffp-contract=off -Wall -Wextra \
  -shared -o "$out/tolvane.dll" src/*.cpp \
  src/tolvane-win.def "$out/tolvane_res.o" -L"$out" -lR -static-libgcc -static-libstdc++ -static
echo "built $out/tolvane.dll (version $version)"
