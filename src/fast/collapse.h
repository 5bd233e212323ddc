// Collapsing a genotype matrix in the count form into its distinct
// patterns, free of R so that the native tests call it directly.
//
// A subject's key is its sequence of per-marker states, 0 for missing and
// 1 + the count (0, 1, 2) for a genotype: two bits a marker, 32 markers to a
// 64-bit word, the first marker in the most significant bits of the first
// word. Unsigned comparison of the words in turn is then the lexicographic
// order of the states over the markers, for any number of markers. Keys are
// gathered by an exact hash (whole keys compared), and the distinct keys
// sorted give the patterns their numbers.

#ifndef TOLVANE_FAST_COLLAPSE_H
#define TOLVANE_FAST_COLLAPSE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane_fast {

struct collapsed_counts {
    // Per subject (row): its pattern 1..P, or 0 when it carries no
    // information (count 0, or missing at every marker).
    std::vector<int> pattern;
    // Per pattern, in their order: the first row holding it (0-based) and
    // the summed counts of its rows.
    std::vector<std::size_t> first;
    std::vector<std::int64_t> count;
};

// Where the input broke the contract: the first cell (column-major,
// 0-based) that is not 0, 1, 2 or missing_genotype, or the first negative
// (or NA) count.
struct collapse_status {
    bool ok = true;
    bool in_weight = false;
    std::size_t index = 0;
};

// Collapses the n x m column-major matrix 'counts' with subject counts
// 'weight' (n whole numbers >= 0).
collapse_status collapse_counts(const int *counts, std::size_t n, std::size_t m, const int *weight,
                                collapsed_counts &out);

// Per marker, the summed counts of the subjects typed there; 'weight' as
// above (not checked here).
std::vector<std::int64_t> observed_counts(const int *counts, std::size_t n, std::size_t m,
                                          const int *weight);

} // namespace tolvane_fast

#endif
