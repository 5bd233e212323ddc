#!/bin/sh
# Reads the log of R CMD check and fails on any ERROR or WARNING, and on any
# NOTE other than the one the package's design asks for: `em` is found by
# name, so R notes that no native routine is registered. A log without the
# final Status: line is a check that halted, and fails too.
set -eu
log=$1

awk '
  function close_block() {
    if (status == "") return
    if (status == "NOTE" && block ~ /R_registerRoutines/ && block ~ /R_useDynamicSymbols/) {
      allowed++
    } else {
      printf "%s%s\n", block, "" > "/dev/stderr"
      bad++
    }
    status = ""
  }
  /^\* / {
    close_block()
    block = $0 "\n"
    if ($0 ~ /\.\.\. (NOTE|WARNING|ERROR)$/) status = $NF
    next
  }
  # A warning can also stand on a line of its own, outside any "* ..."
  # line; the status line counts every one.
  /^Status:/ {
    finished = 1
    close_block()
    if ($0 ~ /WARNING|ERROR/) {
      printf "%s\n", $0 > "/dev/stderr"
      bad++
    }
    next
  }
  { block = block $0 "\n" }
  END {
    close_block()
    # A check that halts (a missing dependency, a crash) never reaches its
    # status line: that is a failure, whatever the blocks before it said.
    if (!finished) {
      printf "R CMD check: the log ends before its final Status: line; the check halted\n" > "/dev/stderr"
      bad++
    }
    if (bad) { printf "R CMD check: %d problem(s) above\n", bad > "/dev/stderr"; exit 1 }
    printf "R CMD check: clean but for the registration note (%d)\n", allowed
  }
' "$log"
