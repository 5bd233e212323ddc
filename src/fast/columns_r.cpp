// A scan's columns of an integer matrix, registered by init.cpp:
//
//   tolvane_fast_columns(x, cols)
//     x     integer matrix
//     cols  integer vector of column numbers (1-based, within x)
//     x[, cols, drop = FALSE]: the same values, dim and dimnames (the row
//     names, the names of the columns taken, the names of the dimnames)
//
//   tolvane_fast_pack_columns(x, cols)
//     x, cols  as above
//     a raw vector of the columns taken, in the order of cols, each packed
//     into ceiling(n / 4) bytes as packed_columns.h lays them out (R's NA
//     is missing_genotype, INT_MIN); NULL if a value taken is none of 0, 1,
//     2 and NA
//
//   tolvane_fast_unpack_columns(bits, n, k)
//     bits  a raw vector as tolvane_fast_pack_columns() returns it
//     n, k  the numbers of rows and columns packed in it (integers, 0 or
//           more)
//     the integer matrix n x k of the packed columns, without dimnames
//
// R's indexing takes each element through its general index machinery; a
// window of a few columns is a few block copies. A chunk of windows
// crosses to its worker packed, a sixteenth of its integers.

#include <climits>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "packed_columns.h"

namespace {

// The rows of x, its columns and the columns taken, once x is an integer
// matrix and every column taken lies within it.
struct taken_columns {
    std::size_t n;
    int m;
    int k;
    const int *c;
};

taken_columns check_columns(const char *routine, SEXP x, SEXP cols) {
    if (Rf_isInteger(x) == FALSE || Rf_isMatrix(x) == FALSE)
        Rf_error("%s: 'x' must be an integer matrix", routine);
    if (TYPEOF(cols) != INTSXP || XLENGTH(cols) > INT_MAX)
        Rf_error("%s: 'cols' must be an integer vector", routine);
    const int *dim = INTEGER(Rf_getAttrib(x, R_DimSymbol));
    const taken_columns taken{static_cast<std::size_t>(dim[0]), dim[1],
                              static_cast<int>(XLENGTH(cols)), INTEGER(cols)};
    for (int j = 0; j < taken.k; ++j) {
        if (taken.c[j] == NA_INTEGER || taken.c[j] < 1 || taken.c[j] > taken.m)
            Rf_error("%s: 'cols' holds a column outside 1..%d at element %d", routine, taken.m,
                     j + 1);
    }
    return taken;
}

// The first entry of column c (1-based) of a matrix of n rows.
std::size_t column_start(std::size_t n, int c) {
    return n * static_cast<std::size_t>(c - 1);
}

} // namespace

extern "C" SEXP tolvane_fast_columns(SEXP x, SEXP cols) {
    const taken_columns t = check_columns("tolvane_fast_columns", x, cols);
    SEXP out = PROTECT(Rf_allocMatrix(INTSXP, static_cast<int>(t.n), t.k));
    for (int j = 0; j < t.k; ++j) {
        if (t.n > 0)
            std::memcpy(INTEGER(out) + column_start(t.n, j + 1),
                        INTEGER(x) + column_start(t.n, t.c[j]), t.n * sizeof(int));
    }
    SEXP names = Rf_getAttrib(x, R_DimNamesSymbol);
    if (names != R_NilValue) {
        SEXP taken = PROTECT(Rf_allocVector(VECSXP, 2));
        SET_VECTOR_ELT(taken, 0, VECTOR_ELT(names, 0));
        SEXP colnames = VECTOR_ELT(names, 1);
        if (colnames != R_NilValue) {
            SEXP picked = PROTECT(Rf_allocVector(STRSXP, t.k));
            for (int j = 0; j < t.k; ++j)
                SET_STRING_ELT(picked, j, STRING_ELT(colnames, t.c[j] - 1));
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

extern "C" SEXP tolvane_fast_pack_columns(SEXP x, SEXP cols) {
    const taken_columns t = check_columns("tolvane_fast_pack_columns", x, cols);
    const std::size_t stride = tolvane_fast::packed_column_bytes(t.n);
    SEXP out = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(stride) * t.k));
    for (int j = 0; j < t.k; ++j) {
        Rbyte *to = RAW(out) + stride * static_cast<std::size_t>(j);
        if (!tolvane_fast::pack_count_column(INTEGER(x) + column_start(t.n, t.c[j]), t.n, to)) {
            UNPROTECT(1);
            return R_NilValue;
        }
    }
    UNPROTECT(1);
    return out;
}

extern "C" SEXP tolvane_fast_unpack_columns(SEXP bits, SEXP rows, SEXP columns) {
    const char *routine = "tolvane_fast_unpack_columns";
    if (TYPEOF(bits) != RAWSXP)
        Rf_error("%s: 'bits' must be a raw vector", routine);
    for (SEXP size : {rows, columns}) {
        if (TYPEOF(size) != INTSXP || XLENGTH(size) != 1 || INTEGER(size)[0] == NA_INTEGER ||
            INTEGER(size)[0] < 0)
            Rf_error("%s: 'n' and 'k' must each be one integer, 0 or more", routine);
    }
    const int n = INTEGER(rows)[0];
    const int k = INTEGER(columns)[0];
    const auto rows_n = static_cast<std::size_t>(n);
    const std::size_t stride = tolvane_fast::packed_column_bytes(rows_n);
    const long long held = XLENGTH(bits);
    const auto needed = static_cast<long long>(stride) * k;
    if (held != needed)
        Rf_error("%s: 'bits' holds %lld bytes, not the %lld of %d columns of %d rows", routine,
                 held, needed, k, n);
    SEXP out = PROTECT(Rf_allocMatrix(INTSXP, n, k));
    for (int j = 0; j < k; ++j) {
        tolvane_fast::unpack_count_column(RAW(bits) + stride * static_cast<std::size_t>(j), rows_n,
                                          INTEGER(out) + column_start(rows_n, j + 1));
    }
    UNPROTECT(1);
    return out;
}
