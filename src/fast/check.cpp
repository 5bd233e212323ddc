// The check of a genotype matrix in the count form: the first cell, in
// column-major order, that is neither missing nor 0, 1 or 2. One pass over
// the values, where the R check builds a logical matrix per comparison; for
// doubles, also their conversion to integers checked in the same pass.

#include <algorithm>
#include <cmath>

#include "ld_bits.h"

namespace tolvane_fast {

std::size_t first_bad_count(const int *x, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k) {
        const int v = x[k];
        if (v != missing_genotype && (v < 0 || v > 2))
            return k + 1;
    }
    return 0;
}

namespace {

// NaN is missing, as is.na() has it.
bool bad_count(double v) {
    return !std::isnan(v) && v != 0 && v != 1 && v != 2;
}

// Values are looked at a block at a time without branches (counts of 0, 1
// and 2 in random order defeat a branch per comparison), and a block
// holding a bad value is searched again for the first.
constexpr std::size_t check_block = 4096;

} // namespace

std::size_t first_bad_count(const double *x, std::size_t length) {
    for (std::size_t k0 = 0; k0 < length; k0 += check_block) {
        const std::size_t k1 = std::min(length, k0 + check_block);
        unsigned bad = 0;
        for (std::size_t k = k0; k < k1; ++k) {
            const double v = x[k];
            // v == v is false for NaN alone.
            bad |= static_cast<unsigned>(v == v) & static_cast<unsigned>(v != 0) &
                   static_cast<unsigned>(v != 1) & static_cast<unsigned>(v != 2);
        }
        if (bad == 0)
            continue;
        for (std::size_t k = k0; k < k1; ++k) {
            if (bad_count(x[k]))
                return k + 1;
        }
    }
    return 0;
}

bool count_integers(const double *x, std::size_t length, int *out) {
    unsigned bad = 0;
    for (std::size_t k = 0; k < length; ++k) {
        const double v = x[k];
        // Without branches, as in first_bad_count(); v == v is false for
        // NaN alone.
        const unsigned count = static_cast<unsigned>(v == 0) | static_cast<unsigned>(v == 1) |
                               static_cast<unsigned>(v == 2);
        bad |= static_cast<unsigned>(v == v) & (count ^ 1U);
        // Only a count is converted: any other double may lie outside int.
        out[k] = count != 0 ? static_cast<int>(v) : missing_genotype;
    }
    return bad == 0;
}

} // namespace tolvane_fast
