// The R interface of the collapse of a window's states
// (collapse_states.h), registered by init.cpp:
//
//   tolvane_fast_collapse_states(states, weight, bases)
//     states    list of m vectors of n states (0 missing)
//     weight    integer vector of n counts, 0 or more
//     bases     double vector of m: the states of each marker, 1 or more,
//               their product at most 2^53
//     list(pattern, first, count, uninformative, n_zero) as
//     tolvane_fast_collapse_counts gives it; NULL when a marker's states
//     are not integers (states of markers of many alleles are doubles),
//     which collapse.R folds in R
//
//   tolvane_fast_count_states(counts)
//     counts    integer matrix n x m of 0, 1, 2 and NA
//     a list of m integer vectors: each column's states, 1 + the count,
//     0 where missing (the states of a biallelic marker in collapse.R)
//
// Arguments are checked before anything is allocated; a bad one raises an
// R error.

#include <cstdint>
#include <new>
#include <vector>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "collapse_states.h"
#include "collapse_values.h"

extern "C" SEXP tolvane_fast_collapse_states(SEXP states, SEXP weight, SEXP bases) {
    const char *routine = "tolvane_fast_collapse_states";
    if (TYPEOF(states) != VECSXP)
        Rf_error("%s: 'states' must be a list", routine);
    const auto m = static_cast<std::size_t>(XLENGTH(states));
    if (TYPEOF(weight) != INTSXP)
        Rf_error("%s: 'weight' must be an integer vector", routine);
    const auto n = static_cast<std::size_t>(XLENGTH(weight));
    if (TYPEOF(bases) != REALSXP || static_cast<std::size_t>(XLENGTH(bases)) != m)
        Rf_error("%s: 'bases' must be a double per marker", routine);
    double range = 1;
    for (std::size_t j = 0; j < m; ++j) {
        const double b = REAL(bases)[j];
        if (!(b >= 1) || b != static_cast<double>(static_cast<std::int64_t>(b)))
            Rf_error("%s: 'bases' must be whole numbers of 1 or more", routine);
        range *= b;
    }
    if (range > 9007199254740992.0)
        Rf_error("%s: the product of 'bases' must be at most 2^53", routine);
    for (std::size_t j = 0; j < m; ++j) {
        SEXP s = VECTOR_ELT(states, static_cast<R_xlen_t>(j));
        if (TYPEOF(s) != INTSXP)
            return R_NilValue;
        if (static_cast<std::size_t>(XLENGTH(s)) != n)
            Rf_error("%s: every element of 'states' must hold one state per count", routine);
    }

    tolvane_fast::states_status status;
    bool no_memory = false;
    SEXP values[5];
    // The C++ objects live in this block, left before any R error.
    {
        tolvane_fast::collapsed_states c;
        try {
            std::vector<const int *> columns(m);
            for (std::size_t j = 0; j < m; ++j)
                columns[j] = INTEGER(VECTOR_ELT(states, static_cast<R_xlen_t>(j)));
            status = tolvane_fast::collapse_states(columns.data(), REAL(bases), n, m,
                                                   INTEGER(weight), c);
        } catch (const std::bad_alloc &) {
            no_memory = true;
        }
        if (!no_memory && status.ok)
            tolvane_fast::collapse_values(c, n, INTEGER(weight), values);
    }
    if (no_memory)
        Rf_error("%s: out of memory for the keys", routine);
    if (!status.ok) {
        if (status.in_weight)
            Rf_error("%s: 'weight' holds a negative count or NA at element %.0f", routine,
                     static_cast<double>(status.subject) + 1);
        Rf_error("%s: 'states' holds a state out of range at marker %.0f, subject %.0f", routine,
                 static_cast<double>(status.marker) + 1, static_cast<double>(status.subject) + 1);
    }
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 5));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 5));
    const char *labels[5] = {"pattern", "first", "count", "uninformative", "n_zero"};
    for (int i = 0; i < 5; ++i) {
        SET_VECTOR_ELT(out, i, values[i]);
        SET_STRING_ELT(names, i, Rf_mkChar(labels[i]));
    }
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(7);
    return out;
}

extern "C" SEXP tolvane_fast_count_states(SEXP counts) {
    const char *routine = "tolvane_fast_count_states";
    if (Rf_isInteger(counts) == FALSE || Rf_isMatrix(counts) == FALSE)
        Rf_error("%s: 'counts' must be an integer matrix", routine);
    const int *dim = INTEGER(Rf_getAttrib(counts, R_DimSymbol));
    const auto n = static_cast<R_xlen_t>(dim[0]);
    const auto m = static_cast<R_xlen_t>(dim[1]);
    const int *x = INTEGER(counts);
    for (R_xlen_t k = 0; k < n * m; ++k) {
        if (x[k] != NA_INTEGER && (x[k] < 0 || x[k] > 2))
            Rf_error("%s: 'counts' holds %d at element %.0f; it takes 0, 1, 2 or NA", routine, x[k],
                     static_cast<double>(k) + 1);
    }
    SEXP out = PROTECT(Rf_allocVector(VECSXP, m));
    for (R_xlen_t j = 0; j < m; ++j) {
        SEXP column = Rf_allocVector(INTSXP, n);
        SET_VECTOR_ELT(out, j, column);
        int *state = INTEGER(column);
        const int *count = x + n * j;
        for (R_xlen_t i = 0; i < n; ++i)
            state[i] = count[i] == NA_INTEGER ? 0 : count[i] + 1;
    }
    UNPROTECT(1);
    return out;
}

//   tolvane_fast_state_alleles(states, rows, n_alleles)
//     states     list of m integer vectors of states (0 missing)
//     rows       integer vector of rows (1-based) of the states
//     n_alleles  integer per marker, 1 to 1000
//     list(allele1, allele2): integer matrices rows x markers of the
//     genotypes the states stand for, allele1 <= allele2, NA at both where
//     missing (the inverse of genotype_state() in collapse.R)
extern "C" SEXP tolvane_fast_state_alleles(SEXP states, SEXP rows, SEXP n_alleles) {
    const char *routine = "tolvane_fast_state_alleles";
    if (TYPEOF(states) != VECSXP || TYPEOF(rows) != INTSXP || TYPEOF(n_alleles) != INTSXP ||
        XLENGTH(n_alleles) != XLENGTH(states))
        Rf_error("%s: 'states' must be a list, 'rows' and 'n_alleles' integer vectors, an allele "
                 "count per marker",
                 routine);
    const auto m = static_cast<int>(XLENGTH(states));
    const auto k = static_cast<int>(XLENGTH(rows));
    for (int j = 0; j < m; ++j) {
        SEXP s = VECTOR_ELT(states, j);
        const int A = INTEGER(n_alleles)[j];
        if (TYPEOF(s) != INTSXP || A == NA_INTEGER || A < 1 || A > 1000)
            Rf_error("%s: marker %d's states must be integers, of 1 to 1000 alleles", routine,
                     j + 1);
        const R_xlen_t n = XLENGTH(s);
        for (int r = 0; r < k; ++r) {
            const int i = INTEGER(rows)[r];
            if (i == NA_INTEGER || i < 1 || i > n)
                Rf_error("%s: 'rows' holds a row outside the states at element %d", routine, r + 1);
            const int state = INTEGER(s)[i - 1];
            if (state < 0 || state > A * (A + 1) / 2)
                Rf_error("%s: marker %d holds state %d, beyond its %d alleles' genotypes", routine,
                         j + 1, state, A);
        }
    }
    SEXP a1 = PROTECT(Rf_allocMatrix(INTSXP, k, m));
    SEXP a2 = PROTECT(Rf_allocMatrix(INTSXP, k, m));
    for (int j = 0; j < m; ++j) {
        const int *s = INTEGER(VECTOR_ELT(states, j));
        const int A = INTEGER(n_alleles)[j];
        int *x = INTEGER(a1) + static_cast<R_xlen_t>(k) * j;
        int *y = INTEGER(a2) + static_cast<R_xlen_t>(k) * j;
        for (int r = 0; r < k; ++r) {
            const int state = s[INTEGER(rows)[r] - 1];
            if (state == 0) {
                x[r] = y[r] = NA_INTEGER;
                continue;
            }
            // The genotypes (a, a), (a, a + 1), ..., (a, A) take the
            // A - a + 1 states after those of the alleles below a.
            int a = 1, before = 0;
            while (state > before + (A - a + 1)) {
                before += A - a + 1;
                ++a;
            }
            x[r] = a;
            y[r] = a + (state - before) - 1;
        }
    }
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_VECTOR_ELT(out, 0, a1);
    SET_VECTOR_ELT(out, 1, a2);
    SET_STRING_ELT(names, 0, Rf_mkChar("allele1"));
    SET_STRING_ELT(names, 1, Rf_mkChar("allele2"));
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(4);
    return out;
}
