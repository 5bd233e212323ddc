// Collapsing a window's genotype states into its distinct patterns, free
// of R so that the native tests call it directly.
//
// Subject i has at marker j the state states[j][i] in 0 .. bases[j] - 1
// (0 missing; collapse.R numbers the genotypes). Its key folds the states,
// first marker most significant (key * base + state): with the product of
// the bases at most 2^53 every key is exact, its order the lexicographic
// order of the states, and key 0 is missing at every marker. Subjects of
// count 0 or key 0 carry no information; the others' distinct keys, in
// ascending order, number the patterns 1, 2, ...

#ifndef TOLVANE_FAST_COLLAPSE_STATES_H
#define TOLVANE_FAST_COLLAPSE_STATES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane_fast {

struct collapsed_states {
    // Per subject: its pattern 1..P, or 0 when it carries no information.
    std::vector<int> pattern;
    // Per pattern: its first subject (0-based) and the summed counts of
    // its subjects.
    std::vector<std::size_t> first;
    std::vector<std::int64_t> count;
};

// Where the input broke the contract: the first state out of range (its
// marker and subject, 0-based) or the first negative count.
struct states_status {
    bool ok = true;
    bool in_weight = false;
    std::size_t marker = 0, subject = 0;
};

// Collapses n subjects over m markers: states[j] points at marker j's n
// states, bases[j] >= 1 its number of states (their product at most 2^53,
// the caller's to check), weight at n counts of 0 or more.
states_status collapse_states(const int *const *states, const double *bases, std::size_t n,
                              std::size_t m, const int *weight, collapsed_states &out);

} // namespace tolvane_fast

#endif
