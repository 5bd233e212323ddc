// The R interface of the Hessian-vector products (hessian_products.h),
// registered by init.cpp:
//
//   tolvane_fast_hessian_times(a, b, s, c, w, p, P, v)   H v, per haplotype
//
// a, b, s are integer vectors of the pairs (1-based haplotypes and
// subjects), c a double vector beside them; p and v hold a value per
// haplotype, w and P one per subject. Every index is checked before
// anything is read through it; a bad one raises an R error.

#include <cstddef>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "hessian_products.h"

extern "C" SEXP tolvane_fast_hessian_times(SEXP a, SEXP b, SEXP s, SEXP c, SEXP w, SEXP p, SEXP P,
                                           SEXP v) {
    const char *routine = "tolvane_fast_hessian_times";
    const R_xlen_t n_pairs = XLENGTH(a);
    if (TYPEOF(a) != INTSXP || TYPEOF(b) != INTSXP || TYPEOF(s) != INTSXP ||
        TYPEOF(c) != REALSXP || XLENGTH(b) != n_pairs || XLENGTH(s) != n_pairs ||
        XLENGTH(c) != n_pairs)
        Rf_error("%s: 'a', 'b', 's' (integer) and 'c' (double) must have one length", routine);
    if (TYPEOF(p) != REALSXP || TYPEOF(v) != REALSXP || XLENGTH(v) != XLENGTH(p))
        Rf_error("%s: 'p' and 'v' must be double vectors of one length", routine);
    if (TYPEOF(w) != REALSXP || TYPEOF(P) != REALSXP || XLENGTH(P) != XLENGTH(w))
        Rf_error("%s: 'w' and 'P' must be double vectors of one length", routine);
    const tolvane_fast::pair_model m = {INTEGER(a),
                                        INTEGER(b),
                                        INTEGER(s),
                                        REAL(c),
                                        static_cast<std::size_t>(n_pairs),
                                        static_cast<std::size_t>(XLENGTH(P)),
                                        static_cast<std::size_t>(XLENGTH(p))};
    // The subjects' scratch goes to R's transient memory, reclaimed when
    // the call returns (or on an interrupt).
    double *scratch =
        m.n_subjects ? reinterpret_cast<double *>(R_alloc(3 * m.n_subjects, sizeof(double)))
                     : nullptr;
    SEXP out = PROTECT(Rf_allocVector(REALSXP, XLENGTH(p)));
    const bool ok =
        tolvane_fast::hessian_times(m, REAL(w), REAL(p), REAL(P), REAL(v), scratch, REAL(out));
    UNPROTECT(1);
    if (!ok)
        Rf_error("%s: 'a' and 'b' must lie in 1..length(p), and 's' in 1..length(P)", routine);
    return out;
}
