#!/bin/sh
# Static analysis of the libraries (src/, src/fast/): clang-tidy with
# .clang-tidy, on the SSE2 (popcount) and the portable paths; cppcheck;
# clang-format with .clang-format over every C and C++ source of the
# repository; and checkbashisms over the
# shell scripts, which must run in any POSIX sh. Fails on any finding.
set -eu
sources=$(ls src/*.cpp)
status=0
out=build/lint
mkdir -p "$out"

# clang-tidy writes its findings to standard output, and to standard error
# how many warnings the compiler generated, most of them in system headers
# and suppressed ("43034 warnings generated."); only the findings, and any
# other message, are shown.
# The second library (src/fast/) includes R's headers in its interface.
fast_sources=$(ls src/fast/*.cpp)
r_include=$(R CMD config --cppflags)
for variant in "" "-DTOLVANE_NO_SIMD"; do
  # shellcheck disable=SC2086
  clang-tidy --quiet $sources -- -std=c++17 -Isrc $variant 2> "$out/clang-tidy.err" || status=1
  # shellcheck disable=SC2086
  clang-tidy --quiet $fast_sources -- -std=c++17 -Isrc $r_include $variant \
    2>> "$out/clang-tidy.err" || status=1
  sed -e '/^[0-9][0-9]* warnings* \(and [0-9][0-9]* errors* \)*generated\.$/d' \
      -e '/^Suppressed [0-9][0-9]* warnings* (.*)\.$/d' \
      -e '/^Use -header-filter=.* to display errors from all non-system headers\./d' \
      "$out/clang-tidy.err" >&2
done

# Warnings, style, performance and portability, over every preprocessor
# configuration cppcheck finds.
cppcheck --enable=warning,style,performance,portability --std=c++17 --inline-suppr \
  --error-exitcode=1 --quiet -Isrc src/ || status=1

# shellcheck disable=SC2046
clang-format --dry-run --Werror $(git ls-files '*.c' '*.cpp' '*.h') || status=1

checkbashisms scripts/*.sh .ci/run configure cleanup || status=1

test $status = 0 && echo "lint: clang-tidy, cppcheck, clang-format and checkbashisms found nothing"
exit $status
