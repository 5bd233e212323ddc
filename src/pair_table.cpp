// The invariants of a pair table, checked once per call before any pass.
//
// A pass indexes hap_mass and hap_freq by haplotype code and walks the rows
// subject by subject with the running sum of subject_npairs; a code out of
// range or a grouping that overruns the rows would read or write outside the
// caller's arrays.
//
// The grouping is checked without visiting each subject's rows in turn:
// when the subject codes of the rows never decrease, a subject's rows all
// carry its code as soon as the first and the last row of its group do.
// The row cursor is 64-bit, so that no sum of counts can overflow it.

#include <cstdint>

#include "tolvane.h"

namespace tolvane {

namespace {

// 1 when code c lies outside 1 .. n, else 0: an unsigned comparison, free of
// signed overflow for any c, and an integer so that the row loop below
// needs no branch.
inline unsigned out_of_range(int code, int n) {
    return static_cast<unsigned>(static_cast<unsigned>(code) - 1u >= static_cast<unsigned>(n));
}

// Every haplotype code in range, every subject code in range, and the
// subject codes in ascending order.
bool rows_are_consistent(const pair_table &t) {
    unsigned bad = 0;
    int previous = 1;
    for (int j = 0; j < t.n_pairs; ++j) {
        const int subject = t.pair_subject[j];
        bad |= out_of_range(t.pair_hap1[j], t.n_haps) | out_of_range(t.pair_hap2[j], t.n_haps) |
               out_of_range(subject, t.n_subjects) | static_cast<unsigned>(subject < previous);
        previous = subject;
    }
    return bad == 0;
}

// The groups of subject_npairs cover the rows exactly, and the first and
// last row of each group carry the group's subject code.
bool groups_match_rows(const pair_table &t) {
    std::int64_t row = 0;
    for (int s = 0; s < t.n_subjects; ++s) {
        const int n = t.subject_npairs[s];
        if (n < 0 || row + n > t.n_pairs)
            return false;
        if (n > 0 && (t.pair_subject[row] != s + 1 || t.pair_subject[row + n - 1] != s + 1))
            return false;
        row += n;
    }
    return row == t.n_pairs;
}

} // namespace

bool pair_table_is_valid(const pair_table &t) {
    if (t.n_pairs < 0 || t.n_subjects < 0 || t.n_haps < 0)
        return false;
    return groups_match_rows(t) && rows_are_consistent(t);
}

} // namespace tolvane
