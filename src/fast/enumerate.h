// Every candidate pair of haplotypes of a few markers in one step, free
// of R so that the native tests call it directly.
//
// Pattern p has at marker j the alleles allele1 <= allele2 (1-based, of
// n_alleles[j]; missing_genotype at both where the genotype is missing).
// Its ordered completions (x, y) are the products over the markers of
// the per-marker options, in order with the first marker slowest: one at
// a homozygous marker; (a1, a2) then (a2, a1) at a heterozygous one; the
// A^2 pairs (o / A, o % A), o = 0 .. A^2 - 1, at a missing one (alleles
// from 0). A haplotype's key folds its alleles from 0, first marker most
// significant (key * A + allele). The completions with key x <= key y are
// the unordered candidate pairs; haplotypes are numbered 1, 2, ... by
// their keys in ascending order (the lexicographic order of their
// alleles) over every completion, and the pairs are ordered by pattern,
// hap1, hap2.

#ifndef TOLVANE_FAST_ENUMERATE_H
#define TOLVANE_FAST_ENUMERATE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane_fast {

struct direct_pair_table {
    std::vector<int> pattern, hap1, hap2; // pattern 1-based
    std::vector<std::uint64_t> keys;      // of haplotypes 1, 2, ...
};

struct direct_status {
    bool ok = true;
    bool too_many = false; // more completions than 'max_completions'
    std::size_t index = 0; // else the first cell (column-major) out of range
};

// The pairs of the n_patterns x m column-major matrices allele1 and
// allele2. The product of the allele counts must be at most 2^53 (the
// caller's to check, as every key then fits); more than max_completions
// ordered completions in all are refused before any is made.
direct_status direct_pairs(const int *allele1, const int *allele2, std::size_t n_patterns,
                           std::size_t m, const int *n_alleles, std::size_t max_completions,
                           direct_pair_table &out);

// The number of candidate pairs of each pattern, as count_pairs() in R
// counts them: over the markers in order, the ordered completions times 1
// at a homozygous marker, 2 at a heterozygous one and A * A at a missing
// one (allele1 missing_genotype), the equal ones times 1, 0 and A; then
// (ordered + equal) / 2. A cell typed in allele1 alone makes the count NaN
// (R's NA, which the caller writes).
void count_pairs(const int *allele1, const int *allele2, std::size_t n_patterns, std::size_t m,
                 const int *n_alleles, double *out, bool *undefined);

// The alleles (1-based) of haplotype keys folded as above: row h of the
// n_keys x m column-major matrix 'out' holds those of keys[h].
void key_alleles(const std::uint64_t *keys, std::size_t n_keys, std::size_t m, const int *n_alleles,
                 int *out);

} // namespace tolvane_fast

#endif
