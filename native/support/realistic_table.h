// Pair tables shaped like real data, for benchmarks: a subject typed at h
// ambiguous (heterozygous) sites has 2^(h-1) candidate pairs (one for h of
// 0 or 1), so subjects have 1, 2, 4, 8 or 16 rows; haplotype codes follow a
// skewed, Zipf-like distribution, a few common haplotypes and a long tail.

#ifndef TOLVANE_REALISTIC_TABLE_H
#define TOLVANE_REALISTIC_TABLE_H

#include <cstdint>

#include "em_call.h"

// At least `rows` rows (the last subject may overshoot), with a fixed seed.
em_call realistic_table(std::int64_t rows, int n_haps, std::uint64_t seed);

#endif
