#!/bin/sh
# Builds the package tarball and runs R CMD check --as-cran on it. The
# package is built from a copy of the source tree without build/, lib/ and
# .git, which R CMD build would otherwise copy whole before pruning.
set -eu
top=$(pwd)
out="$top/build/rcheck"
rm -rf "$out"
mkdir -p "$out/tolvane"
tar --exclude=./build --exclude=./lib --exclude=./.git -cf - . | (cd "$out/tolvane" && tar -xf -)
cd "$out"
R CMD build tolvane
tarball=$(ls tolvane_*.tar.gz)
# No network time or CRAN incoming checks: they need outside services.
_R_CHECK_CRAN_INCOMING_=false _R_CHECK_SYSTEM_CLOCK_=0 \
  R CMD check --as-cran --no-manual "$tarball" || true
sh "$top/scripts/check-log.sh" tolvane.Rcheck/00check.log
