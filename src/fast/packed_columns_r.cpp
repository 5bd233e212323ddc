// A scan chunk's columns of a count matrix, packed for the trip to its
// worker and unpacked there, registered by init.cpp:
//
//   tolvane_fast_pack_columns(x, cols)
//     x     integer matrix n x m
//     cols  integer vector of column numbers (1-based, within x)
//     a raw vector of ceiling(n / 4) bytes per column taken, in the order of
//     cols: row 4i + r of a column in bits 2r and 2r + 1 of its byte i, the
//     counts 0, 1 and 2 as themselves and NA as 3, the unused bits of a
//     column's last byte zero; NULL if a value taken is none of these
//
//   tolvane_fast_unpack_columns(bits, n, k)
//     bits  a raw vector as tolvane_fast_pack_columns() returns it
//     n, k  the numbers of rows and columns packed in it (integers, 0 or
//           more)
//     the integer matrix n x k of the packed columns, without dimnames
//
// A genotype takes two bits, not the 32 of an integer: a sixteenth of the
// bytes to serialize, send and receive.

#include <initializer_list>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

namespace {

constexpr int missing_code = 3;
constexpr int per_byte = 4;

R_xlen_t column_bytes(R_xlen_t n) {
    return (n + per_byte - 1) / per_byte;
}

// The two-bit code of a count, and whether the count is one of 0, 1, 2
// and NA (a negative count is a large unsigned one).
unsigned count_code(int v, unsigned &bad) {
    if (v == NA_INTEGER)
        return missing_code;
    const auto u = static_cast<unsigned>(v);
    bad |= u > 2U ? 1U : 0U;
    return u & 3U;
}

// Packs column `from` (n values) into `to`, four rows a byte; false on a
// value other than 0, 1, 2 or NA. Every value is coded and the column
// judged once at its end, which keeps the loop free of branches.
bool pack_column(const int *from, R_xlen_t n, Rbyte *to) {
    unsigned bad = 0;
    R_xlen_t r = 0;
    for (; r + per_byte <= n; r += per_byte) {
        const unsigned byte = count_code(from[r], bad) | (count_code(from[r + 1], bad) << 2U) |
                              (count_code(from[r + 2], bad) << 4U) |
                              (count_code(from[r + 3], bad) << 6U);
        to[r / per_byte] = static_cast<Rbyte>(byte);
    }
    if (r < n) {
        const R_xlen_t last = r / per_byte;
        unsigned byte = 0;
        for (unsigned shift = 0; r < n; ++r, shift += 2U)
            byte |= count_code(from[r], bad) << shift;
        to[last] = static_cast<Rbyte>(byte);
    }
    return bad == 0;
}

void unpack_column(const Rbyte *from, R_xlen_t n, int *to) {
    for (R_xlen_t r = 0; r < n; ++r) {
        const auto code = static_cast<int>((static_cast<unsigned>(from[r / per_byte]) >>
                                            (2U * static_cast<unsigned>(r % per_byte))) &
                                           3U);
        to[r] = code == missing_code ? NA_INTEGER : code;
    }
}

} // namespace

extern "C" SEXP tolvane_fast_pack_columns(SEXP x, SEXP cols) {
    const char *routine = "tolvane_fast_pack_columns";
    if (Rf_isInteger(x) == FALSE || Rf_isMatrix(x) == FALSE)
        Rf_error("%s: 'x' must be an integer matrix", routine);
    if (TYPEOF(cols) != INTSXP)
        Rf_error("%s: 'cols' must be an integer vector", routine);
    const int *dim = INTEGER(Rf_getAttrib(x, R_DimSymbol));
    const auto n = static_cast<R_xlen_t>(dim[0]);
    const int m = dim[1];
    const R_xlen_t k = XLENGTH(cols);
    const int *c = INTEGER(cols);
    for (long long j = 0; j < k; ++j) {
        if (c[j] == NA_INTEGER || c[j] < 1 || c[j] > m)
            Rf_error("%s: 'cols' holds a column outside 1..%d at element %lld", routine, m, j + 1);
    }
    const R_xlen_t stride = column_bytes(n);
    SEXP out = PROTECT(Rf_allocVector(RAWSXP, stride * k));
    const int *values = INTEGER(x);
    Rbyte *bits = RAW(out);
    for (R_xlen_t j = 0; j < k; ++j) {
        if (!pack_column(values + n * (c[j] - 1), n, bits + stride * j)) {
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
    const R_xlen_t stride = column_bytes(n);
    const long long held = XLENGTH(bits);
    const long long needed = stride * k;
    if (held != needed)
        Rf_error("%s: 'bits' holds %lld bytes, not the %lld of %d columns of %d rows", routine,
                 held, needed, k, n);
    SEXP out = PROTECT(Rf_allocMatrix(INTSXP, n, k));
    for (R_xlen_t j = 0; j < k; ++j)
        unpack_column(RAW(bits) + stride * j, n, INTEGER(out) + static_cast<R_xlen_t>(n) * j);
    UNPROTECT(1);
    return out;
}
