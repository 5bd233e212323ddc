#!/bin/sh
# Builds the package tarball and runs R CMD check --as-cran on it, then
# prints testthat's summary of the R tests the check ran ("R tests: [ FAIL 0
# | WARN 0 | SKIP n | PASS n ]") and reads the check's log. Fails when the
# log shows a problem, or when the tests left no summary. The package is
# built from a copy of the source tree without build/, lib/ and .git, which
# R CMD build would otherwise copy whole before pruning.
set -eu
top=$(pwd)
out="$top/build/rcheck"
rm -rf "$out"
mkdir -p "$out/tolvane"
tar --exclude=./build --exclude=./lib --exclude=./.git -cf - . | (cd "$out/tolvane" && tar -xf -)
cd "$out"
R CMD build tolvane
tarball=$(ls tolvane_*.tar.gz)
# No network time, CRAN incoming or orphaned-dependency checks: each needs
# an outside service (the orphaned check, which --as-cran turns on, reads
# CRAN's package database over the network and halts the check at "checking
# package dependencies" where that is unreachable). Every suggested package
# is installed by make rdeps, so the optional tests and the vignette's PLINK
# chunk run.
_R_CHECK_CRAN_INCOMING_=false _R_CHECK_SYSTEM_CLOCK_=0 _R_CHECK_ORPHANED_=FALSE \
  R CMD check --as-cran --no-manual "$tarball" || true

# The tests' output is testthat.Rout, or testthat.Rout.fail when they fail.
status=0
summary=""
for rout in tolvane.Rcheck/tests/testthat.Rout tolvane.Rcheck/tests/testthat.Rout.fail; do
  test -f "$rout" || continue
  summary=$(grep '^\[ FAIL [0-9]* | WARN [0-9]* | SKIP [0-9]* | PASS [0-9]* \]$' "$rout" |
    tail -n 1) || true
done
if test -n "$summary"; then
  echo "R tests: $summary"
else
  echo "R tests: no testthat summary in $out/tolvane.Rcheck/tests" >&2
  status=1
fi
sh "$top/scripts/check-log.sh" tolvane.Rcheck/00check.log || status=1
exit $status
