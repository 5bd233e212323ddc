#!/bin/sh
# Cases for scripts/check-log.sh: a log of R CMD check passes only when it
# reaches its final Status: line with no problem but the registration note.
#   sh scripts/tests/check-log-cases.sh
set -u
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# expect NAME 0|1 LINES...: the log made of LINES must give that exit status.
expect() {
  name=$1
  want=$2
  shift 2
  printf '%s\n' "$@" > "$tmp/$name.log"
  sh "$here/../check-log.sh" "$tmp/$name.log" > /dev/null 2>&1
  got=$?
  test "$got" -ne 0 && got=1
  if test "$got" -ne "$want"; then
    echo "check-log case '$name': exit status $got, expected $want" >&2
    failed=$((failed + 1))
  fi
}

registration="Found no calls to: 'R_registerRoutines', 'R_useDynamicSymbols'"
expect clean 0 "* checking tests ... OK" "Status: OK"
expect registration-note 0 "* checking compiled code ... NOTE" "$registration" "Status: 1 NOTE"
expect other-note 1 "* checking R code ... NOTE" "no visible binding" "Status: 1 NOTE"
expect warning 1 "* checking Rd files ... WARNING" "bad markup" "Status: 1 WARNING"
expect halted-at-dependencies 1 "* checking package dependencies ... ERROR" \
  "Package suggested but not available: 'genio'"
expect halted-without-status 1 "* checking whether package can be installed ... OK"
expect empty 1 ""

if test "$failed" -ne 0; then
  echo "check-log cases: $failed failed" >&2
  exit 1
fi
echo "check-log cases: all passed"
