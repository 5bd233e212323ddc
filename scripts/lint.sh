#!/bin/sh
# Static analysis of the library (src/): clang-tidy with .clang-tidy, on the
# SSE2 and the portable paths; cppcheck; and clang-format with .clang-format
# over every C and C++ source of the repository. Fails on any finding.
set -eu
sources=$(ls src/*.cpp)
status=0

for variant in "" "-DTOLVANE_NO_SIMD"; do
  # shellcheck disable=SC2086
  clang-tidy --quiet $sources -- -std=c++17 -Isrc $variant || status=1
done

# Warnings, style, performance and portability, over every preprocessor
# configuration cppcheck finds.
cppcheck --enable=warning,style,performance,portability --std=c++17 --inline-suppr \
  --error-exitcode=1 --quiet -Isrc src/ || status=1

# shellcheck disable=SC2046
clang-format --dry-run --Werror $(git ls-files '*.c' '*.cpp' '*.h') || status=1

test $status = 0 && echo "lint: clang-tidy, cppcheck and clang-format found nothing"
exit $status
