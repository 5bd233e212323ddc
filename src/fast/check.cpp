// The check of a genotype matrix in the count form: the first cell, in
// column-major order, that is neither missing nor 0, 1 or 2. One pass over
// the values, where the R check builds a logical matrix per comparison.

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

std::size_t first_bad_count(const double *x, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k) {
        const double v = x[k];
        // NaN is missing, as is.na() has it.
        if (!std::isnan(v) && v != 0 && v != 1 && v != 2)
            return k + 1;
    }
    return 0;
}

} // namespace tolvane_fast
