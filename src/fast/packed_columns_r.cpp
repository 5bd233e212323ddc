// A scan chunk's columns of a count matrix, packed for the trip to its
// worker and unpacked there, registered by init.cpp:
//
//   tolvane_fast_pack_columns(x, cols)
//     x     integer matrix n x m
//     cols  integer vector of column numbers (1-based, within x)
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
#include <cstddef>
#include <initializer_list>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "packed_columns.h"

using tolvane_fast::pack_count_column;
using tolvane_fast::packed_column_bytes;
using tolvane_fast::unpack_count_column;

extern "C" SEXP tolvane_fast_pack_columns(SEXP x, SEXP cols) {
    const char *routine = "tolvane_fast_pack_columns";
    if (Rf_isInteger(x) == FALSE || Rf_isMatrix(x) == FALSE)
        Rf_error("%s: 'x' must be an integer matrix", routine);
    if (TYPEOF(cols) != INTSXP)
        Rf_error("%s: 'cols' must be an integer vector", routine);
    const int *dim = INTEGER(Rf_getAttrib(x, R_DimSymbol));
    const auto n = static_cast<std::size_t>(dim[0]);
    const int m = dim[1];
    const R_xlen_t k = XLENGTH(cols);
    const int *c = INTEGER(cols);
    for (long long j = 0; j < k; ++j) {
        if (c[j] == NA_INTEGER || c[j] < 1 || c[j] > m)
            Rf_error("%s: 'cols' holds a column outside 1..%d at element %lld", routine, m, j + 1);
    }
    const std::size_t stride = packed_column_bytes(n);
    SEXP out = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(stride) * k));
    const int *values = INTEGER(x);
    Rbyte *bits = RAW(out);
    for (R_xlen_t j = 0; j < k; ++j) {
        const auto column = static_cast<std::size_t>(c[j] - 1);
        if (!pack_count_column(values + n * column, n,
                               bits + stride * static_cast<std::size_t>(j))) {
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
    const std::size_t stride = packed_column_bytes(static_cast<std::size_t>(n));
    const long long held = XLENGTH(bits);
    const auto needed = static_cast<long long>(stride) * k;
    if (held != needed)
        Rf_error("%s: 'bits' holds %lld bytes, not the %lld of %d columns of %d rows", routine,
                 held, needed, k, n);
    SEXP out = PROTECT(Rf_allocMatrix(INTSXP, n, k));
    for (std::size_t j = 0; j < static_cast<std::size_t>(k); ++j) {
        const auto rows_j = static_cast<std::size_t>(n);
        unpack_count_column(RAW(bits) + stride * j, rows_j, INTEGER(out) + rows_j * j);
    }
    UNPROTECT(1);
    return out;
}
