// The R values of a collapse into patterns, shared by the count form's
// collapse and a scan window's collapse of its states: per row its
// pattern (NA for a row that carries no information), per pattern its
// first row (1-based) and summed counts (double, exact), the rows of no
// pattern (1-based, ascending) and the number of rows of count 0.

#ifndef TOLVANE_FAST_COLLAPSE_VALUES_H
#define TOLVANE_FAST_COLLAPSE_VALUES_H

#include <cstddef>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

namespace tolvane_fast {

// Fills values[0..4], each protected: five protections for the caller to
// release. `c` has pattern (0 for no pattern, else 1-based), first
// (0-based) and count.
template <class Collapsed>
void collapse_values(const Collapsed &c, std::size_t n, const int *weight, SEXP *values) {
    const auto p = static_cast<R_xlen_t>(c.first.size());
    values[0] = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n)));
    values[1] = PROTECT(Rf_allocVector(INTSXP, p));
    values[2] = PROTECT(Rf_allocVector(REALSXP, p));
    int *pattern = INTEGER(values[0]);
    R_xlen_t left_out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        pattern[i] = c.pattern[i] == 0 ? NA_INTEGER : c.pattern[i];
        left_out += c.pattern[i] == 0 ? 1 : 0;
    }
    for (R_xlen_t r = 0; r < p; ++r) {
        INTEGER(values[1])[r] = static_cast<int>(c.first[static_cast<std::size_t>(r)]) + 1;
        REAL(values[2])[r] = static_cast<double>(c.count[static_cast<std::size_t>(r)]);
    }
    values[3] = PROTECT(Rf_allocVector(INTSXP, left_out));
    int *row = INTEGER(values[3]);
    for (std::size_t i = 0; i < n; ++i) {
        if (c.pattern[i] == 0)
            *row++ = static_cast<int>(i) + 1;
    }
    int zero = 0;
    for (std::size_t i = 0; i < n; ++i)
        zero += weight[i] == 0 ? 1 : 0;
    values[4] = PROTECT(Rf_ScalarInteger(zero));
}

} // namespace tolvane_fast

#endif
