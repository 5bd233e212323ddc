#!/bin/sh
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for SECONDS (default 60),
# starting from the committed seeds: fuzz_em (the routine `em`, seeds in
# fuzz/corpus) and fuzz_ld (the second library's packing, counting,
# estimate, count-form collapse, the packing of a scan chunk's columns, the pair sums of the check of maxima, the check itself and direct enumeration, seeds in fuzz/corpus-ld). Fails on any
# finding, printing the input that reproduces it.
#   sh scripts/fuzz.sh [SECONDS]
set -eu
seconds=${1:-60}
out=build/fuzz
clangxx=${CLANGXX:-clang++-14}
mkdir -p "$out/corpus" "$out/corpus-ld"
flags="-std=c++17 -g -O1 -ffp-contract=off -Isrc -Inative/support -Ifuzz"
sanitize="-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all"
support="native/support/r_alloc_recorder.cpp native/support/oracle.cpp native/support/em_call.cpp"

"$clangxx" $flags $sanitize -o "$out/fuzz_em" fuzz/fuzz_em.cpp fuzz/em_codec.cpp src/*.cpp $support
# The check of maxima calls R's BLAS and LAPACK routines (declared in R's
# headers), here from the system's libraries.
"$clangxx" $flags $(R CMD config --cppflags) $sanitize -o "$out/fuzz_ld" fuzz/fuzz_ld.cpp src/fast/check.cpp \
  src/fast/collapse.cpp src/fast/collapse_states.cpp src/fast/count.cpp src/fast/enumerate.cpp src/fast/hill.cpp \
  src/fast/likelihood.cpp src/fast/maxima.cpp src/fast/pack.cpp src/fast/packed_columns.cpp -pthread -llapack -lblas

rm -f "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-*
status=0
for target in em ld; do
  seeds=fuzz/corpus
  test $target = ld && seeds=fuzz/corpus-ld
  corpus="$out/corpus"
  test $target = ld && corpus="$out/corpus-ld"
  if ! "$out/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$out/" "$corpus" "$seeds"; then
    for finding in "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-*; do
      test -f "$finding" || continue
      echo "fuzz: finding $finding; reproduce with $out/fuzz_$target $finding; its bytes:" >&2
      od -An -tx1 -v "$finding" >&2
    done
    status=1
  fi
done
exit $status
