// The R interface of the Hessian-vector products (hessian_products.h),
// registered by init.cpp:
//
//   tolvane_fast_hessian_times(a, b, s, c, w, p, P, v)   H v, per haplotype
//
// a, b, s are integer vectors of the pairs (1-based haplotypes and
// subjects), c a double vector beside them; p and v hold a value per
// haplotype, w and P one per subject. Every index is checked before
// anything is read through it; a bad one raises an R error.
//
//   tolvane_fast_pack_pairs(a, b, s, c, n_haps, n_subjects)
//       list(codes = raw, runs = integer) for the products below, or NULL
//       where the pairs cannot be packed (hessian_products.h)
//   tolvane_fast_packed_hessian_times(codes, runs, w, p, P, v)
//       H v from the packed pairs, the same bits
//
// The packed vectors are checked as they are read: a raw vector of codes
// or runs that does not fit the others raises an R error, never a read
// outside them.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "hessian_products.h"
#include "r_list.h"

extern "C" SEXP tolvane_fast_hessian_times(SEXP a, SEXP b, SEXP s, SEXP c, SEXP w, SEXP p, SEXP P,
                                           SEXP v) {
    const char *routine = "tolvane_fast_hessian_times";
    const R_xlen_t n_pairs = XLENGTH(a);
    if (TYPEOF(a) != INTSXP || TYPEOF(b) != INTSXP || TYPEOF(s) != INTSXP || TYPEOF(c) != REALSXP ||
        XLENGTH(b) != n_pairs || XLENGTH(s) != n_pairs || XLENGTH(c) != n_pairs)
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
    double *scratch = m.n_subjects != 0u
                          ? reinterpret_cast<double *>(R_alloc(3 * m.n_subjects, sizeof(double)))
                          : nullptr;
    SEXP out = PROTECT(Rf_allocVector(REALSXP, XLENGTH(p)));
    const bool ok =
        tolvane_fast::hessian_times(m, REAL(w), REAL(p), REAL(P), REAL(v), scratch, REAL(out));
    UNPROTECT(1);
    if (!ok)
        Rf_error("%s: 'a' and 'b' must lie in 1..length(p), and 's' in 1..length(P)", routine);
    return out;
}

extern "C" SEXP tolvane_fast_pack_pairs(SEXP a, SEXP b, SEXP s, SEXP c, SEXP n_haps,
                                        SEXP n_subjects) {
    const char *routine = "tolvane_fast_pack_pairs";
    const R_xlen_t n_pairs = XLENGTH(a);
    if (TYPEOF(a) != INTSXP || TYPEOF(b) != INTSXP || TYPEOF(s) != INTSXP || TYPEOF(c) != REALSXP ||
        XLENGTH(b) != n_pairs || XLENGTH(s) != n_pairs || XLENGTH(c) != n_pairs)
        Rf_error("%s: 'a', 'b', 's' (integer) and 'c' (double) must have one length", routine);
    for (SEXP count : {n_haps, n_subjects}) {
        if (TYPEOF(count) != INTSXP || XLENGTH(count) != 1 || INTEGER(count)[0] == NA_INTEGER ||
            INTEGER(count)[0] < 0)
            Rf_error("%s: 'n_haps' and 'n_subjects' must be single integers, 0 or more", routine);
    }
    const tolvane_fast::pair_model m = {INTEGER(a),
                                        INTEGER(b),
                                        INTEGER(s),
                                        REAL(c),
                                        static_cast<std::size_t>(n_pairs),
                                        static_cast<std::size_t>(INTEGER(n_subjects)[0]),
                                        static_cast<std::size_t>(INTEGER(n_haps)[0])};
    if (n_pairs == 0 || m.n_haps > 65535 || n_pairs > INT_MAX)
        return R_NilValue;
    SEXP codes = PROTECT(Rf_allocVector(RAWSXP, 2 * n_pairs * 2));
    // At most one run per subject, and at most one per pair.
    const std::size_t most = std::min(m.n_subjects, m.n_pairs);
    SEXP runs = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(2 * most)));
    const std::size_t n_runs =
        tolvane_fast::pack_pairs(m, reinterpret_cast<std::uint16_t *>(RAW(codes)), INTEGER(runs));
    if (n_runs == 0) {
        UNPROTECT(2);
        return R_NilValue;
    }
    SEXP values[2] = {codes, PROTECT(Rf_xlengthgets(runs, static_cast<R_xlen_t>(2 * n_runs)))};
    const char *names[2] = {"codes", "runs"};
    SEXP out = tolvane_fast::named_list(names, values, 2);
    UNPROTECT(3);
    return out;
}

extern "C" SEXP tolvane_fast_packed_hessian_times(SEXP codes, SEXP runs, SEXP w, SEXP p, SEXP P,
                                                  SEXP v) {
    const char *routine = "tolvane_fast_packed_hessian_times";
    if (TYPEOF(codes) != RAWSXP || XLENGTH(codes) % 4 != 0 || TYPEOF(runs) != INTSXP ||
        XLENGTH(runs) % 2 != 0)
        Rf_error("%s: 'codes' must be raw of 4 bytes per pair and 'runs' integer pairs", routine);
    if (TYPEOF(p) != REALSXP || TYPEOF(v) != REALSXP || XLENGTH(v) != XLENGTH(p))
        Rf_error("%s: 'p' and 'v' must be double vectors of one length", routine);
    if (TYPEOF(w) != REALSXP || TYPEOF(P) != REALSXP || XLENGTH(P) != XLENGTH(w))
        Rf_error("%s: 'w' and 'P' must be double vectors of one length", routine);
    const tolvane_fast::packed_pairs q = {reinterpret_cast<const std::uint16_t *>(RAW(codes)),
                                          INTEGER(runs),
                                          static_cast<std::size_t>(XLENGTH(codes) / 4),
                                          static_cast<std::size_t>(XLENGTH(runs) / 2),
                                          static_cast<std::size_t>(XLENGTH(p)),
                                          static_cast<std::size_t>(XLENGTH(P))};
    double *scratch = q.n_subjects != 0u
                          ? reinterpret_cast<double *>(R_alloc(3 * q.n_subjects, sizeof(double)))
                          : nullptr;
    SEXP out = PROTECT(Rf_allocVector(REALSXP, XLENGTH(p)));
    const bool ok = tolvane_fast::packed_hessian_times(q, REAL(w), REAL(p), REAL(P), REAL(v),
                                                       scratch, REAL(out));
    UNPROTECT(1);
    if (!ok)
        Rf_error("%s: the codes must lie in 1..length(p), and the runs name subjects in "
                 "1..length(P) and end in ascending order at the last pair",
                 routine);
    return out;
}
