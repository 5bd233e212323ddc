#!/bin/sh
# Reads the output of `make -k check` and closes it with the count of tests:
#   tolvane: N passed, M failed
# N counts the native tests that passed (GoogleTest's "[  PASSED  ] N
# tests." of each program) and the R tests that passed in R CMD check
# (testthat's summary, which scripts/rcheck.sh prints as "R tests: [ FAIL f
# | WARN w | SKIP s | PASS p ]"). M counts the tests that failed, and each
# step of make check that failed without a failed test to show for it (a
# finding of the linters or the fuzzer, a note of R CMD check, an error
# under memcheck, a program that crashed before its summary, ...). Exits
# non-zero when make failed or anything counts as failed; then M is never 0.
#   sh scripts/ci-summary.sh LOG MAKE_STATUS
set -eu
log=$1
make_status=$2

awk -v make_status="$make_status" '
  # A failed test accounts for the error make reports for its step next.
  /^\[  PASSED  \] [0-9]+ tests?\.$/ { native_passed += $4; programs++; next }
  /^\[  FAILED  \] [0-9]+ tests?, listed below:$/ { native_failed += $4; explained = 1; next }
  /^R tests: \[ FAIL [0-9]+ \| WARN [0-9]+ \| SKIP [0-9]+ \| PASS [0-9]+ \]$/ {
    r_failed = $5; r_warned = $8; r_skipped = $11; r_passed = $14; r_seen = 1
    if (r_failed > 0) explained = 1
    next
  }
  /^g?make: \*\*\* \[.*\] Error [0-9]+$/ {
    step = $0
    sub(/\] Error [0-9]+$/, "", step)
    sub(/^.*: /, "", step)
    failed_steps = failed_steps " " step
    if (explained) explained = 0
    else steps_failed++
    next
  }
  END {
    if (make_status == 0 && !r_seen) { failed_steps = failed_steps " (no R test summary)"; steps_failed++ }
    if (make_status == 0 && !programs) { failed_steps = failed_steps " (no native test summary)"; steps_failed++ }
    failed = native_failed + r_failed + steps_failed
    if (make_status != 0 && failed == 0) {
      failed_steps = " make check (exit status " make_status ")"
      failed = 1
    }
    printf "native tests: %d passed, %d failed, in %d program(s)\n", native_passed, native_failed, programs
    if (r_seen)
      printf "R tests: %d passed, %d failed, %d skipped, %d warning(s)\n", r_passed, r_failed, r_skipped, r_warned
    else
      print "R tests: no summary"
    if (failed_steps != "")
      printf "failed steps:%s\n", failed_steps
    printf "tolvane: %d passed, %d failed\n", native_passed + r_passed, failed
    exit (failed > 0 || make_status != 0)
  }
' "$log"
