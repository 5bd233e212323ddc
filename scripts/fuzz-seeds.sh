#!/bin/sh
# Rewrites the committed seed inputs of the fuzz target in fuzz/corpus.
set -eu
mkdir -p build/fuzz
"${CXX:-g++}" -std=c++17 -O1 -ffp-contract=off -Isrc -Inative/support -Ifuzz \
  -o build/fuzz/write_seeds fuzz/write_seeds.cpp fuzz/em_codec.cpp src/*.cpp \
  native/support/r_alloc_recorder.cpp native/support/oracle.cpp \
  native/support/em_call.cpp native/support/invalid_tables.cpp
rm -f fuzz/corpus/*
build/fuzz/write_seeds fuzz/corpus
