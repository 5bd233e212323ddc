// The R interface of direct enumeration (enumerate.h), registered by
// init.cpp:
//
//   tolvane_fast_direct_pairs(allele1, allele2, n_alleles, max_completions)
//     allele1, allele2  integer matrices patterns x markers, 1-based
//                       alleles (allele1 <= allele2), NA at both where
//                       missing
//     n_alleles         integer per marker, 1 or more, their product at
//                       most 2^53
//     max_completions   double: more ordered completions are refused
//     list(pattern, hap1, hap2, keys): the pairs (integer) and the
//     haplotypes' keys (double, exact), as direct_pairs() in R gives them
//   tolvane_fast_count_pairs(allele1, allele2, n_alleles)  count_pairs()
//   tolvane_fast_key_alleles(keys, n_alleles)  key_alleles()
//
// Arguments are checked before anything is allocated; a bad one raises an
// R error.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "enumerate.h"
#include "r_list.h"

namespace {

struct matrix_shape {
    std::size_t rows;
    std::size_t columns;
};

// The patterns' allele matrices, integer and of one shape, and an integer
// number of alleles per marker.
matrix_shape allele_matrices(const char *routine, SEXP allele1, SEXP allele2, SEXP n_alleles) {
    if (Rf_isInteger(allele1) == FALSE || Rf_isMatrix(allele1) == FALSE ||
        Rf_isInteger(allele2) == FALSE || Rf_isMatrix(allele2) == FALSE)
        Rf_error("%s: 'allele1' and 'allele2' must be integer matrices", routine);
    const int *d1 = INTEGER(Rf_getAttrib(allele1, R_DimSymbol));
    const int *d2 = INTEGER(Rf_getAttrib(allele2, R_DimSymbol));
    if (d1[0] != d2[0] || d1[1] != d2[1])
        Rf_error("%s: 'allele1' and 'allele2' must have one shape", routine);
    const matrix_shape shape{static_cast<std::size_t>(d1[0]), static_cast<std::size_t>(d1[1])};
    if (TYPEOF(n_alleles) != INTSXP ||
        static_cast<std::size_t>(XLENGTH(n_alleles)) != shape.columns)
        Rf_error("%s: 'n_alleles' must be an integer per marker", routine);
    return shape;
}

// Every marker's number of alleles 1 or more, and their product, the
// range of the haplotype keys, at most 2^53 (so that keys are exact).
double key_range(const char *routine, SEXP n_alleles, std::size_t m) {
    double base = 1;
    for (std::size_t j = 0; j < m; ++j) {
        const int A = INTEGER(n_alleles)[j];
        if (A == NA_INTEGER || A < 1)
            Rf_error("%s: 'n_alleles' must be 1 or more", routine);
        base *= A;
    }
    if (base > 9007199254740992.0)
        Rf_error("%s: the product of 'n_alleles' must be at most 2^53", routine);
    return base;
}

} // namespace

extern "C" SEXP tolvane_fast_direct_pairs(SEXP allele1, SEXP allele2, SEXP n_alleles,
                                          SEXP max_completions) {
    const char *routine = "tolvane_fast_direct_pairs";
    const matrix_shape shape = allele_matrices(routine, allele1, allele2, n_alleles);
    const std::size_t n = shape.rows;
    const std::size_t m = shape.columns;
    key_range(routine, n_alleles, m);
    if (TYPEOF(max_completions) != REALSXP || XLENGTH(max_completions) != 1 ||
        !(REAL(max_completions)[0] >= 0) || REAL(max_completions)[0] > INT_MAX)
        Rf_error("%s: 'max_completions' must be a number from 0 to the largest int", routine);
    const auto limit = static_cast<std::size_t>(REAL(max_completions)[0]);

    tolvane_fast::direct_status status;
    bool no_memory = false;
    SEXP values[4];
    {
        tolvane_fast::direct_pair_table table;
        try {
            status = tolvane_fast::direct_pairs(INTEGER(allele1), INTEGER(allele2), n, m,
                                                INTEGER(n_alleles), limit, table);
        } catch (const std::bad_alloc &) {
            no_memory = true;
        }
        if (!no_memory && status.ok) {
            const auto rows = static_cast<R_xlen_t>(table.pattern.size());
            const auto haps = static_cast<R_xlen_t>(table.keys.size());
            values[0] = PROTECT(Rf_allocVector(INTSXP, rows));
            values[1] = PROTECT(Rf_allocVector(INTSXP, rows));
            values[2] = PROTECT(Rf_allocVector(INTSXP, rows));
            values[3] = PROTECT(Rf_allocVector(REALSXP, haps));
            std::copy(table.pattern.begin(), table.pattern.end(), INTEGER(values[0]));
            std::copy(table.hap1.begin(), table.hap1.end(), INTEGER(values[1]));
            std::copy(table.hap2.begin(), table.hap2.end(), INTEGER(values[2]));
            for (R_xlen_t h = 0; h < haps; ++h)
                REAL(values[3])[h] = static_cast<double>(table.keys[static_cast<std::size_t>(h)]);
        }
    }
    if (no_memory)
        Rf_error("%s: out of memory for the completions", routine);
    if (!status.ok) {
        if (status.too_many)
            Rf_error("%s: more than %.0f ordered completions", routine, REAL(max_completions)[0]);
        Rf_error("%s: the alleles at element %.0f are out of range or missing in one of the two",
                 routine, static_cast<double>(status.index) + 1);
    }
    const char *labels[4] = {"pattern", "hap1", "hap2", "keys"};
    SEXP out = tolvane_fast::named_list(labels, values, 4);
    UNPROTECT(4);
    return out;
}

//   tolvane_fast_count_pairs(allele1, allele2, n_alleles)
//     allele1, allele2  integer matrices patterns x markers, as above
//     n_alleles         integer per marker, 1 or more
//     the candidate pairs of every pattern (double), as count_pairs() in R
extern "C" SEXP tolvane_fast_count_pairs(SEXP allele1, SEXP allele2, SEXP n_alleles) {
    const char *routine = "tolvane_fast_count_pairs";
    const matrix_shape shape = allele_matrices(routine, allele1, allele2, n_alleles);
    const std::size_t n = shape.rows;
    const std::size_t m = shape.columns;
    for (std::size_t j = 0; j < m; ++j) {
        if (INTEGER(n_alleles)[j] == NA_INTEGER || INTEGER(n_alleles)[j] < 1)
            Rf_error("%s: 'n_alleles' must be 1 or more", routine);
    }
    SEXP out = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n)));
    bool no_memory = false;
    {
        try {
            std::unique_ptr<bool[]> undefined(new bool[n]);
            bool *none = undefined.get();
            tolvane_fast::count_pairs(INTEGER(allele1), INTEGER(allele2), n, m, INTEGER(n_alleles),
                                      REAL(out), none);
            for (std::size_t p = 0; p < n; ++p) {
                if (none[p])
                    REAL(out)[p] = NA_REAL;
            }
        } catch (const std::bad_alloc &) {
            no_memory = true;
        }
    }
    if (no_memory)
        Rf_error("%s: out of memory", routine);
    UNPROTECT(1);
    return out;
}

//   tolvane_fast_key_alleles(keys, n_alleles)
//     keys       double vector of whole numbers from 0 below the product of
//                n_alleles
//     n_alleles  integer per marker, 1 or more, their product at most 2^53
//     the integer matrix keys x markers of each key's alleles, as
//     key_alleles() in R gives it
extern "C" SEXP tolvane_fast_key_alleles(SEXP keys, SEXP n_alleles) {
    const char *routine = "tolvane_fast_key_alleles";
    if (TYPEOF(keys) != REALSXP)
        Rf_error("%s: 'keys' must be a double vector", routine);
    if (TYPEOF(n_alleles) != INTSXP)
        Rf_error("%s: 'n_alleles' must be an integer per marker", routine);
    const auto m = static_cast<std::size_t>(XLENGTH(n_alleles));
    const double base = key_range(routine, n_alleles, m);
    const auto n = static_cast<std::size_t>(XLENGTH(keys));
    if (n > static_cast<std::size_t>(INT_MAX))
        Rf_error("%s: more keys than a matrix has rows", routine);
    const double *k = REAL(keys);
    for (std::size_t h = 0; h < n; ++h) {
        if (!(k[h] >= 0 && k[h] < base) || k[h] != std::floor(k[h]))
            Rf_error("%s: key %.0f is not a whole number below the product of 'n_alleles'", routine,
                     static_cast<double>(h) + 1);
    }
    SEXP out = PROTECT(Rf_allocMatrix(INTSXP, static_cast<int>(n), static_cast<int>(m)));
    bool no_memory = false;
    {
        try {
            std::vector<std::uint64_t> folded(n);
            for (std::size_t h = 0; h < n; ++h)
                folded[h] = static_cast<std::uint64_t>(k[h]);
            tolvane_fast::key_alleles(folded.data(), n, m, INTEGER(n_alleles), INTEGER(out));
        } catch (const std::bad_alloc &) {
            no_memory = true;
        }
    }
    if (no_memory)
        Rf_error("%s: out of memory", routine);
    UNPROTECT(1);
    return out;
}
