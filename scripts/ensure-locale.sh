#!/bin/sh
# The test of allele order under another collation needs a second locale,
# en_US.UTF-8. As root it is generated where it is missing (Debian's
# locales package); otherwise the script says so and that test skips.
set -eu
if locale -a 2>/dev/null | grep -qi '^en_US\.utf-*8$'; then
  exit 0
fi
if test "$(id -u)" = 0 && command -v apt-get > /dev/null 2>&1; then
  sh scripts/ensure-tools.sh locale-gen=locales
  touch /etc/locale.gen
  sed -i 's/^# *\(en_US\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^en_US\.UTF-8 UTF-8' /etc/locale.gen || echo 'en_US.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen > /dev/null
else
  echo "no en_US.UTF-8 locale: the test of allele order under another collation will skip" >&2
fi
