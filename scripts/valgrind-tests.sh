#!/bin/sh
# Runs the R tests once under Valgrind's memcheck, against the package
# installed in lib/, and fails on any error whose stack passes through the
# package's own code; errors elsewhere in R are counted and shown, not
# failed on.
set -eu
out=build/valgrind
rm -rf "$out"
mkdir -p "$out"
TOLVANE_VALGRIND=1 R -d "valgrind --tool=memcheck --leak-check=no --track-origins=yes --num-callers=30 \
  --log-file=$out/memcheck.%p.log" --vanilla --no-echo -e '
  library(testthat)
  library(tolvane, lib.loc = "lib")
  # In the namespace, as R CMD check runs them, so that tests of internals
  # find them.
  test_dir("tests/testthat", package = "tolvane", load_package = "none", reporter = "summary",
           stop_on_failure = TRUE)
'

# An error block runs from its first line to the blank line after it.
awk '
  /^==[0-9]+== *$/ { if (block != "") { finish() }; next }
  /^==[0-9]+== / { block = block $0 "\n"; next }
  function finish() {
    if (block ~ /(Invalid|uninitialised|Uninitialised|Mismatched|overlap|Conditional jump)/) {
      errors++
      if (block ~ /tolvane(_fast)?\.so|src\/em\.cpp|em_pass\.cpp|pair_table\.cpp|\(em\.cpp|src\/fast\//) {
        ours++
        printf "%s\n", block > "/dev/stderr"
      }
    }
    block = ""
  }
  END {
    if (block != "") finish()
    printf "memcheck: %d error(s) in all, %d in the package\x27s own code\n", errors, ours
    exit ours > 0
  }
' "$out"/memcheck.*.log
