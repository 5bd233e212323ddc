#!/bin/sh
# Installs what a fresh machine lacks. Each argument is NEED=PACKAGE: NEED is
# a command looked up on PATH, or a path (holding a /) that must exist, and
# PACKAGE the Debian package that provides it. As root, missing packages are
# installed with apt-get; otherwise the script says what to install.
set -eu

missing=""
for need in "$@"; do
  what=${need%%=*}
  package=${need#*=}
  case $what in
    */*) test -e "$what" ;;
    *) command -v "$what" > /dev/null 2>&1 ;;
  esac || missing="$missing $package"
done
test -z "$missing" && exit 0

if test "$(id -u)" = 0 && command -v apt-get > /dev/null 2>&1; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing > /dev/null
else
  echo "missing tools; install these Debian packages (or their equivalents):$missing" >&2
  exit 1
fi
