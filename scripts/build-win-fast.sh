#!/bin/sh
# Cross-builds the second library for 64-bit Windows, build/win-fast/
# tolvane_fast.dll, by the rules and object list of src/Makevars.win (with
# the toolchain variables of win32/fast.mk standing in for R's Makeconf),
# and checks the result: it exports R_init_tolvane_fast, the routine R
# calls to register the .Call routines, and imports from R.dll, R's
# Rlapack.dll and Rblas.dll, and Windows' system DLLs alone. The import
# libraries are made from the symbols the objects leave undefined. Nothing here runs the DLL: that
# needs R for Windows.
set -eu
out=build/win-fast
cross=x86_64-w64-mingw32
rm -rf "$out"
mkdir -p "$out/fast"
cp src/Makevars.win "$out/"
cp src/fast/*.cpp src/fast/*.h "$out/fast/"
r_include=$(R RHOME)/include
test -f "$r_include/R.h" || r_include=/usr/share/R/include

objects=$(sed -n 's/^FAST_OBJECTS = //p' src/Makevars.win)
make -s -C "$out" -f Makevars.win -f "$(pwd)/win32/fast.mk" R_INCLUDE_DIR="$r_include" $objects

# R's API as the objects use it: functions, and data (R_NilValue and the
# like, referenced through __imp_ pointers).
{
  echo "LIBRARY R.dll"
  echo "EXPORTS"
  (cd "$out" && "$cross-nm" -u $objects) | awk '
    $2 ~ /^__imp_(R_|Rf_)/ { sub(/^__imp_/, "", $2); print $2 " DATA"; next }
    $2 ~ /^(R_|Rf_|INTEGER|REAL|LOGICAL|RAW|XLENGTH|LENGTH|TYPEOF|SET_|STRING_|VECTOR_)/ { print $2 }
  ' | sort -u
} > "$out/R.def"
"$cross-dlltool" --input-def "$out/R.def" --dllname R.dll --output-lib "$out/libR.a"
# R's LAPACK and BLAS, Rlapack.dll and Rblas.dll, as the Fortran routines
# the objects call: dsyevr from the one, the others from the other.
(cd "$out" && "$cross-nm" -u $objects) | awk '$2 ~ /^d[a-z0-9]+_$/ { print $2 }' | sort -u > "$out/fortran.txt"
{ echo "LIBRARY Rlapack.dll"; echo "EXPORTS"; grep '^dsyevr_$' "$out/fortran.txt" || true; } > "$out/Rlapack.def"
{ echo "LIBRARY Rblas.dll"; echo "EXPORTS"; grep -v '^dsyevr_$' "$out/fortran.txt" || true; } > "$out/Rblas.def"
"$cross-dlltool" --input-def "$out/Rlapack.def" --dllname Rlapack.dll --output-lib "$out/libRlapack.a"
"$cross-dlltool" --input-def "$out/Rblas.def" --dllname Rblas.dll --output-lib "$out/libRblas.a"
make -s -C "$out" -f Makevars.win -f "$(pwd)/win32/fast.mk" R_INCLUDE_DIR="$r_include" tolvane_fast.dll

dump=$("$cross-objdump" -p "$out/tolvane_fast.dll")
echo "$dump" | grep -q '\] R_init_tolvane_fast$' || {
  echo "build-win-fast: tolvane_fast.dll does not export R_init_tolvane_fast" >&2
  exit 1
}
imports=$(echo "$dump" | sed -n 's/^\tDLL Name: //p' | sort -u | tr '\n' ' ')
for dll in $imports; do
  case $dll in
    R.dll|Rlapack.dll|Rblas.dll|KERNEL32.dll|msvcrt.dll|api-ms-win-*) ;;
    *) echo "build-win-fast: tolvane_fast.dll imports $dll" >&2; exit 1 ;;
  esac
done
echo "built $out/tolvane_fast.dll by src/Makevars.win: exports R_init_tolvane_fast, imports $imports"
