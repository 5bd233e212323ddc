// The invariants of a pair table, checked once per call before any pass.
//
// A pass indexes hap_mass and hap_freq by haplotype code and walks the rows
// subject by subject with the running sum of subject_npairs; a code out of
// range or a grouping that overruns the rows would read or write outside the
// caller's arrays. The row cursor and the running sum are 64-bit so that no
// count up to the largest Integer can overflow them.

#include <cstdint>

#include "tolvane.h"

namespace tolvane {

namespace {

bool groups_cover_rows(const pair_table &t) {
    std::int64_t rows = 0;
    for (int s = 0; s < t.n_subjects; ++s) {
        if (t.subject_npairs[s] < 0)
            return false;
        rows += t.subject_npairs[s];
        if (rows > t.n_pairs)
            return false;
    }
    return rows == t.n_pairs;
}

bool rows_are_consistent(const pair_table &t) {
    std::int64_t row = 0;
    for (int s = 0; s < t.n_subjects; ++s) {
        const std::int64_t end = row + t.subject_npairs[s];
        for (; row < end; ++row) {
            const int a = t.pair_hap1[row];
            const int b = t.pair_hap2[row];
            if (a < 1 || a > t.n_haps || b < 1 || b > t.n_haps)
                return false;
            if (t.pair_subject[row] != s + 1)
                return false;
        }
    }
    return true;
}

} // namespace

bool pair_table_is_valid(const pair_table &t) {
    if (t.n_pairs < 0 || t.n_subjects < 0 || t.n_haps < 0)
        return false;
    return groups_cover_rows(t) && rows_are_consistent(t);
}

} // namespace tolvane
