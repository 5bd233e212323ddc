// A named R list of k values, the shape of every list the second library
// returns. The values stay protected by the caller until it returns.

#ifndef TOLVANE_FAST_R_LIST_H
#define TOLVANE_FAST_R_LIST_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

namespace tolvane_fast {

inline SEXP named_list(const char *const *names, const SEXP *values, int k) {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, k));
    SEXP nms = PROTECT(Rf_allocVector(STRSXP, k));
    for (int i = 0; i < k; ++i) {
        SET_VECTOR_ELT(out, i, values[i]);
        SET_STRING_ELT(nms, i, Rf_mkChar(names[i]));
    }
    Rf_setAttrib(out, R_NamesSymbol, nms);
    UNPROTECT(2);
    return out;
}

} // namespace tolvane_fast

#endif
