// The R interface of the pair sums of the check of maxima (likelihood.h),
// registered by init.cpp:
//
//   tolvane_fast_subject_probs(a, b, s, c, p, n_subjects)   P, per subject
//   tolvane_fast_loglik_gradient(a, b, s, c, w, p, P)        per haplotype
//   tolvane_fast_tangent_terms(a, b, s, c, w, p, P, at)      list(hessian,
//                                   grads): k x k and n_subjects x k, k
//                                   the largest value of 'at'
//
// a, b, s are integer vectors of the pairs (1-based haplotypes and
// subjects), c a double vector beside them; p holds a frequency per
// haplotype, w and P a value per subject; at an integer per haplotype, 0
// or its place 1..k in the support. Every index is checked before anything
// is read through it; a bad one raises an R error.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "likelihood.h"
#include "maxima.h"
#include "r_list.h"

namespace {

bool is_double(SEXP x, R_xlen_t length) {
    return TYPEOF(x) == REALSXP && XLENGTH(x) == length;
}

// Whether every value of the integer vector x lies in 1..size (NA, the
// smallest int, among the values below 1): one branch per block of values.
bool in_range(SEXP x, R_xlen_t size) {
    const int *v = INTEGER(x);
    const R_xlen_t length = XLENGTH(x);
    const int largest = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    bool ok = true;
    for (R_xlen_t i = 0; i < length; ++i)
        ok &= v[i] >= 1 && v[i] <= largest;
    return ok;
}

// The pairs, checked against the numbers of haplotypes and subjects.
tolvane_fast::pair_model pair_model(const char *routine, SEXP a, SEXP b, SEXP s, SEXP c,
                                    R_xlen_t n_haps, R_xlen_t n_subjects) {
    if (TYPEOF(a) != INTSXP || TYPEOF(b) != INTSXP || TYPEOF(s) != INTSXP ||
        XLENGTH(b) != XLENGTH(a) || XLENGTH(s) != XLENGTH(a) || !is_double(c, XLENGTH(a)))
        Rf_error("%s: 'a', 'b', 's' (integer) and 'c' (double) must have one length", routine);
    if (!in_range(a, n_haps) || !in_range(b, n_haps))
        Rf_error("%s: 'a' and 'b' must lie in 1..length(p)", routine);
    if (!in_range(s, n_subjects))
        Rf_error("%s: 's' must lie in 1..%.0f", routine, static_cast<double>(n_subjects));
    return {INTEGER(a),
            INTEGER(b),
            INTEGER(s),
            REAL(c),
            static_cast<std::size_t>(XLENGTH(a)),
            static_cast<std::size_t>(n_subjects),
            static_cast<std::size_t>(n_haps)};
}

void check_subject_values(const char *routine, SEXP w, SEXP P, SEXP p) {
    if (TYPEOF(p) != REALSXP)
        Rf_error("%s: 'p' must be a double vector", routine);
    if (TYPEOF(P) != REALSXP || !is_double(w, XLENGTH(P)))
        Rf_error("%s: 'w' and 'P' must be double vectors of one length", routine);
}

} // namespace

extern "C" SEXP tolvane_fast_subject_probs(SEXP a, SEXP b, SEXP s, SEXP c, SEXP p,
                                           SEXP n_subjects) {
    const char *routine = "tolvane_fast_subject_probs";
    if (TYPEOF(p) != REALSXP)
        Rf_error("%s: 'p' must be a double vector", routine);
    if (TYPEOF(n_subjects) != INTSXP || XLENGTH(n_subjects) != 1 ||
        INTEGER(n_subjects)[0] == NA_INTEGER || INTEGER(n_subjects)[0] < 0)
        Rf_error("%s: 'n_subjects' must be a single integer, 0 or more", routine);
    const R_xlen_t subjects = INTEGER(n_subjects)[0];
    const tolvane_fast::pair_model m = pair_model(routine, a, b, s, c, XLENGTH(p), subjects);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, subjects));
    tolvane_fast::subject_probs(m, REAL(p), REAL(out));
    UNPROTECT(1);
    return out;
}

extern "C" SEXP tolvane_fast_loglik_gradient(SEXP a, SEXP b, SEXP s, SEXP c, SEXP w, SEXP p,
                                             SEXP P) {
    const char *routine = "tolvane_fast_loglik_gradient";
    check_subject_values(routine, w, P, p);
    const tolvane_fast::pair_model m = pair_model(routine, a, b, s, c, XLENGTH(p), XLENGTH(P));
    SEXP out = PROTECT(Rf_allocVector(REALSXP, XLENGTH(p)));
    tolvane_fast::loglik_gradient(m, REAL(w), REAL(p), REAL(P), REAL(out));
    UNPROTECT(1);
    return out;
}

extern "C" SEXP tolvane_fast_tangent_terms(SEXP a, SEXP b, SEXP s, SEXP c, SEXP w, SEXP p, SEXP P,
                                           SEXP at) {
    const char *routine = "tolvane_fast_tangent_terms";
    check_subject_values(routine, w, P, p);
    if (TYPEOF(at) != INTSXP || XLENGTH(at) != XLENGTH(p))
        Rf_error("%s: 'at' must be an integer vector as long as 'p'", routine);
    const tolvane_fast::pair_model m = pair_model(routine, a, b, s, c, XLENGTH(p), XLENGTH(P));
    int k = 0;
    const int *places = INTEGER(at);
    const R_xlen_t n_haps = XLENGTH(at);
    for (R_xlen_t h = 0; h < n_haps; ++h) {
        const int place = places[h];
        if (place == NA_INTEGER || place < 0 || place > n_haps)
            Rf_error("%s: 'at' must lie in 0..length(p)", routine);
        k = place > k ? place : k;
    }
    if (static_cast<double>(k) * (static_cast<double>(k) + static_cast<double>(XLENGTH(P))) >
        static_cast<double>(R_XLEN_T_MAX))
        Rf_error("%s: the support is too large for the matrices", routine);
    SEXP hessian = PROTECT(Rf_allocMatrix(REALSXP, k, k));
    SEXP grads = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(XLENGTH(P)), k));
    tolvane_fast::tangent_terms(m, REAL(w), REAL(p), REAL(P), INTEGER(at),
                                static_cast<std::size_t>(k), REAL(hessian), REAL(grads));
    const char *names[2] = {"hessian", "grads"};
    const SEXP values[2] = {hessian, grads};
    SEXP out = tolvane_fast::named_list(names, values, 2);
    UNPROTECT(2);
    return out;
}

// tolvane_fast_second_order_check(a, b, s, c, w, p, used, settings, newton)
// runs second_order_check() of R/maxima.R (maxima.h) and returns its list,
// or NULL where the R code must run it instead. `used` holds the pairs'
// haplotypes, sorted; `settings` the estimation threshold, the growth and
// curvature tolerances, the escape gain, 2 sum(w), and the largest support
// and number of cells of the Hessian as a matrix; `newton` whether a
// verified point comes with its polished point.
extern "C" SEXP tolvane_fast_second_order_check(SEXP a, SEXP b, SEXP s, SEXP c, SEXP w, SEXP p,
                                                SEXP used, SEXP settings, SEXP newton) {
    const char *routine = "tolvane_fast_second_order_check";
    if (TYPEOF(p) != REALSXP || TYPEOF(w) != REALSXP)
        Rf_error("%s: 'p' and 'w' must be double vectors", routine);
    const tolvane_fast::pair_model m = pair_model(routine, a, b, s, c, XLENGTH(p), XLENGTH(w));
    if (TYPEOF(used) != INTSXP || !in_range(used, XLENGTH(p)))
        Rf_error("%s: 'used' must be integers in 1..length(p)", routine);
    if (!is_double(settings, 7))
        Rf_error("%s: 'settings' must be a double vector of 7", routine);
    if (TYPEOF(newton) != LGLSXP || XLENGTH(newton) != 1 || LOGICAL(newton)[0] == NA_LOGICAL)
        Rf_error("%s: 'newton' must be TRUE or FALSE", routine);
    const double *given = REAL(settings);
    if (!(given[5] >= 0 && given[5] <= 1e9))
        Rf_error("%s: the largest support must lie in 0..1e9", routine);
    const tolvane_fast::check_settings check = {given[0], given[1],
                                                given[2], given[3],
                                                given[4], static_cast<std::size_t>(given[5]),
                                                given[6], LOGICAL(newton)[0] == 1};
    tolvane_fast::check_outcome outcome;
    bool handled = true;
    bool out_of_memory = false;
    try {
        outcome = tolvane_fast::second_order_check(m, REAL(w), REAL(p), INTEGER(used),
                                                   static_cast<std::size_t>(XLENGTH(used)), check);
    } catch (const tolvane_fast::check_not_handled &) {
        handled = false;
    } catch (const std::bad_alloc &) {
        out_of_memory = true;
    }
    if (out_of_memory)
        Rf_error("%s: out of memory", routine);
    if (!handled)
        return R_NilValue;

    const bool verified = outcome.verified;
    const int length = verified && !outcome.newton_element ? 1 : 2;
    SEXP values[2] = {PROTECT(Rf_ScalarLogical(verified ? 1 : 0)), R_NilValue};
    if (length == 2 && outcome.has_point) {
        values[1] = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(outcome.point.size())));
        std::copy(outcome.point.begin(), outcome.point.end(), REAL(values[1]));
    } else {
        PROTECT(values[1]);
    }
    const char *names[2] = {"verified", verified ? "newton" : "freq"};
    SEXP out = tolvane_fast::named_list(names, values, length);
    UNPROTECT(2);
    return out;
}
