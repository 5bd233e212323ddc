#!/bin/sh
# Reads the headers of build/win32/tolvane.dll and fails, saying why, unless
# it is a 32-bit PE DLL that exports `em` alone, imports R_alloc from R.dll
# and nothing but Windows' own system DLLs besides, and carries a version
# record that names it as the DLL of the R package tolvane, with the version
# of DESCRIPTION.
set -eu
dll=${1:-build/win32/tolvane.dll}
prefix=i686-w64-mingw32
headers=$("$prefix-objdump" -p "$dll")
version=$(sed -n 's/^Version: *//p' DESCRIPTION)
status=0
problem() {
  echo "$dll: $*" >&2
  status=1
}

echo "$headers" | grep -q 'file format pei-i386' || problem "not a 32-bit (i386) PE file"
echo "$headers" | grep -q 'Magic.*(PE32)' || problem "not a PE32 image"
echo "$headers" | grep -q '^[[:space:]]*DLL$' || problem "not flagged as a DLL"

exports=$(echo "$headers" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p')
test "$exports" = "em" || problem "exports '$(echo $exports)', not em alone"

imports=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
for name in $imports; do
  case $(echo "$name" | tr 'A-Z' 'a-z') in
    kernel32.dll | msvcrt.dll | r.dll) ;;
    *) problem "imports from $name, which is not a Windows system DLL" ;;
  esac
done
echo "$imports" | grep -qFx 'R.dll' || problem "does not import from R.dll"
from_r=$(echo "$headers" | sed -n '/DLL Name: R.dll/,/^$/p' |
  sed -n 's/^[[:space:]]*[0-9a-f][0-9a-f]*[[:space:]][[:space:]]*[0-9][0-9]*[[:space:]][[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\)$/\1/p')
test "$from_r" = "R_alloc" || problem "imports '$(echo $from_r)' from R.dll, not R_alloc alone"

strings=$("$prefix-strings" -e l "$dll")
echo "$strings" | grep -qFx 'DLL of the R package tolvane' ||
  problem "the version record does not describe it as the DLL of the R package tolvane"
echo "$strings" | grep -qFx "$version" || problem "the version record lacks version $version"
echo "$strings" | grep -qFx 'tolvane.dll' || problem "the version record lacks the file name"

test $status = 0 && echo "$dll: PE32 DLL; exports em; imports R_alloc from R.dll, and from $(echo $imports | sed 's/ R.dll//')"
exit $status
