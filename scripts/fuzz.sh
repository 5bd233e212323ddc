#!/bin/sh
# Builds the fuzz target with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it for SECONDS (default 60), starting
# from the committed seeds in fuzz/corpus. Fails on any finding, printing
# the input that reproduces it.
#   sh scripts/fuzz.sh [SECONDS]
set -eu
seconds=${1:-60}
out=build/fuzz
clangxx=${CLANGXX:-clang++-14}
mkdir -p "$out/corpus"
flags="-std=c++17 -g -O1 -ffp-contract=off -Isrc -Inative/support -Ifuzz"
support="native/support/r_alloc_recorder.cpp native/support/oracle.cpp native/support/em_call.cpp"

"$clangxx" $flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -o "$out/fuzz_em" fuzz/fuzz_em.cpp fuzz/em_codec.cpp src/*.cpp $support

rm -f "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-*
if ! "$out/fuzz_em" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" fuzz/corpus; then
  for finding in "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-*; do
    test -f "$finding" || continue
    echo "fuzz: finding $finding; reproduce with $out/fuzz_em $finding; its bytes:" >&2
    od -An -tx1 -v "$finding" >&2
  done
  exit 1
fi
