// A window's columns of a scan's integer matrices, registered by init.cpp:
//
//   tolvane_fast_columns(x, cols)
//     x     integer matrix
//     cols  integer vector of column numbers (1-based, within x)
//     x[, cols, drop = FALSE]: the same values, dim and dimnames (the row
//     names, the names of the columns taken, the names of the dimnames)
//
// R's indexing takes each element through its general index machinery; a
// window of a few columns is a few block copies.

#include <cstring>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

extern "C" SEXP tolvane_fast_columns(SEXP x, SEXP cols) {
    const char *routine = "tolvane_fast_columns";
    if (Rf_isInteger(x) == FALSE || Rf_isMatrix(x) == FALSE)
        Rf_error("%s: 'x' must be an integer matrix", routine);
    if (TYPEOF(cols) != INTSXP)
        Rf_error("%s: 'cols' must be an integer vector", routine);
    const int *dim = INTEGER(Rf_getAttrib(x, R_DimSymbol));
    const auto n = static_cast<R_xlen_t>(dim[0]);
    const int m = dim[1];
    const auto k = static_cast<int>(XLENGTH(cols));
    const int *c = INTEGER(cols);
    for (int j = 0; j < k; ++j) {
        if (c[j] == NA_INTEGER || c[j] < 1 || c[j] > m)
            Rf_error("%s: 'cols' holds a column outside 1..%d at element %d", routine, m, j + 1);
    }
    SEXP out = PROTECT(Rf_allocMatrix(INTSXP, dim[0], k));
    for (int j = 0; j < k; ++j) {
        if (n > 0)
            std::memcpy(INTEGER(out) + n * j, INTEGER(x) + n * (c[j] - 1),
                        static_cast<std::size_t>(n) * sizeof(int));
    }
    SEXP names = Rf_getAttrib(x, R_DimNamesSymbol);
    if (names != R_NilValue) {
        SEXP taken = PROTECT(Rf_allocVector(VECSXP, 2));
        SET_VECTOR_ELT(taken, 0, VECTOR_ELT(names, 0));
        SEXP colnames = VECTOR_ELT(names, 1);
        if (colnames != R_NilValue) {
            SEXP picked = PROTECT(Rf_allocVector(STRSXP, k));
            for (int j = 0; j < k; ++j)
                SET_STRING_ELT(picked, j, STRING_ELT(colnames, c[j] - 1));
            SET_VECTOR_ELT(taken, 1, picked);
            UNPROTECT(1);
        }
        Rf_setAttrib(taken, R_NamesSymbol, Rf_getAttrib(names, R_NamesSymbol));
        Rf_setAttrib(out, R_DimNamesSymbol, taken);
        UNPROTECT(1);
    }
    UNPROTECT(1);
    return out;
}
