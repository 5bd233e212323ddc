// The score test of one scan window in one call, registered by init.cpp:
//
//   tolvane_fast_score_window(pattern, hap1, hap2, posterior, count, order,
//                             estimated, effect, min_count, subject, r, w, x,
//                             root, arrangements)
//     pattern    integer vector of the candidate pairs' patterns (1..P, P
//                the length of count)
//     hap1, hap2 integer vectors of the pairs' haplotype codes (1..H, H the
//                length of order)
//     posterior  double vector of the pairs' posteriors
//     count      double vector of P: the subjects of each pattern
//     order      integer vector of H: the codes from the most frequent
//                haplotype to the least (a permutation of 1..H)
//     estimated  logical vector of H, per code: frequency above the
//                estimation threshold
//     effect     integer: 1 additive, 2 dominant, 3 recessive
//     min_count  double: the expected count of a column of its own
//     subject    integer vector of n: each subject's pattern (1..P)
//     r, w       double vectors of n: the null model's (y - mu) / a and
//                V(mu) / a
//     x          double matrix n x p0: the null design
//     root       double matrix p0 x q: L with L L' the generalised inverse
//                of sum_i w_i x_i x_i'
//     arrangements  NULL (the subjects in their order), or an integer matrix
//                n x B: column b gives, for each subject, whose trait values
//                (r, w and the row of x) it takes in arrangement b
//     list(score = K x B matrix of U, variance = double vector of K * K * B,
//     the K x K matrices V one after another, scale = double vector of B,
//     columns = K, pooled = logical)
//
// It is the arithmetic of design_columns(), score_terms(), trait_sums() and
// score_statistics() in score_terms.R, of the same terms in the same order
// where R's own sums are in index order (the expected counts, E[X | G] by
// pattern, the trait's sums by pattern); the products of the small
// matrices are sums in ascending order of the pattern or column. V is
// formed on and above its diagonal and mirrored.

#include <climits>
#include <cstddef>
#include <cstring>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

namespace {

void need(bool ok, const char *what) {
    if (!ok)
        Rf_error("tolvane_fast_score_window: %s", what);
}

bool is_int(SEXP x, R_xlen_t n) {
    return TYPEOF(x) == INTSXP && XLENGTH(x) == n;
}
bool is_real(SEXP x, R_xlen_t n) {
    return TYPEOF(x) == REALSXP && XLENGTH(x) == n;
}

// Every value of x within 1..top.
bool within(SEXP x, int top) {
    const int *v = INTEGER(x);
    for (R_xlen_t i = 0, n = XLENGTH(x); i < n; ++i)
        if (v[i] == NA_INTEGER || v[i] < 1 || v[i] > top)
            return false;
    return true;
}

int rows_of(SEXP m) {
    SEXP dim = Rf_getAttrib(m, R_DimSymbol);
    return (TYPEOF(dim) == INTSXP && XLENGTH(dim) == 2) ? INTEGER(dim)[0] : -1;
}

int cols_of(SEXP m) {
    SEXP dim = Rf_getAttrib(m, R_DimSymbol);
    return (TYPEOF(dim) == INTSXP && XLENGTH(dim) == 2) ? INTEGER(dim)[1] : -1;
}

double *zeros(std::size_t n) {
    double *p = reinterpret_cast<double *>(R_alloc(n > 0 ? n : 1, sizeof(double)));
    for (std::size_t i = 0; i < n; ++i)
        p[i] = 0.0;
    return p;
}

} // namespace

extern "C" SEXP tolvane_fast_score_window(SEXP pattern, SEXP hap1, SEXP hap2, SEXP posterior,
                                          SEXP count, SEXP order, SEXP estimated, SEXP effect,
                                          SEXP min_count, SEXP subject, SEXP r, SEXP w, SEXP x,
                                          SEXP root, SEXP arrangements) {
    need(TYPEOF(count) == REALSXP && XLENGTH(count) <= INT_MAX, "'count' must be a double vector");
    need(TYPEOF(order) == INTSXP && XLENGTH(order) <= INT_MAX, "'order' must be an integer vector");
    const int P = static_cast<int>(XLENGTH(count));
    const int H = static_cast<int>(XLENGTH(order));
    const R_xlen_t n_pairs = XLENGTH(pattern);
    need(TYPEOF(pattern) == INTSXP && within(pattern, P), "'pattern' must be integers in 1..P");
    need(is_int(hap1, n_pairs) && is_int(hap2, n_pairs) && within(hap1, H) && within(hap2, H),
         "'hap1' and 'hap2' must be integers in 1..H, one per pair");
    need(is_real(posterior, n_pairs), "'posterior' must be a double per pair");
    need(within(order, H), "'order' must hold codes in 1..H");
    need(TYPEOF(estimated) == LGLSXP && XLENGTH(estimated) == H,
         "'estimated' must be a logical per code");
    need(is_int(effect, 1) && INTEGER(effect)[0] >= 1 && INTEGER(effect)[0] <= 3,
         "'effect' must be 1, 2 or 3");
    need(is_real(min_count, 1), "'min_count' must be a double");
    need(TYPEOF(subject) == INTSXP && XLENGTH(subject) <= INT_MAX && within(subject, P),
         "'subject' must be integers in 1..P");
    const int n = static_cast<int>(XLENGTH(subject));
    need(is_real(r, n) && is_real(w, n), "'r' and 'w' must be a double per subject");
    need(TYPEOF(x) == REALSXP && rows_of(x) == n,
         "'x' must be a double matrix of a row per subject");
    const int p0 = cols_of(x);
    need(TYPEOF(root) == REALSXP && rows_of(root) == p0,
         "'root' must be a double matrix of p0 rows");
    const int q = cols_of(root);
    int B = 1;
    const int *arrange = nullptr;
    if (arrangements != R_NilValue) {
        need(TYPEOF(arrangements) == INTSXP && rows_of(arrangements) == n &&
                 within(arrangements, n),
             "'arrangements' must be an integer matrix of a row per subject, in 1..n");
        B = cols_of(arrangements);
        arrange = INTEGER(arrangements);
    }

    const int *pat = INTEGER(pattern), *a = INTEGER(hap1), *b = INTEGER(hap2);
    const double *post = REAL(posterior), *cnt = REAL(count);
    const int kind = INTEGER(effect)[0];

    // Expected counts of each haplotype's variable: the a side of every
    // pair, then the b side, as sum_by_code() takes them.
    double *expected = zeros(static_cast<std::size_t>(H));
    for (R_xlen_t i = 0; i < n_pairs; ++i) {
        const bool take = kind != 3 || a[i] == b[i];
        if (take)
            expected[a[i] - 1] += post[i] * cnt[pat[i] - 1];
    }
    if (kind != 3) {
        for (R_xlen_t i = 0; i < n_pairs; ++i) {
            if (kind == 1 || a[i] != b[i])
                expected[b[i] - 1] += post[i] * cnt[pat[i] - 1];
        }
    }
    // Columns in order of frequency; the rare estimated ones pooled last.
    int *column = reinterpret_cast<int *>(R_alloc(static_cast<std::size_t>(H) + 1, sizeof(int)));
    const int *est = LOGICAL(estimated);
    int K = 0;
    bool pooled = false;
    for (int j = 0; j < H; ++j) {
        const int code = INTEGER(order)[j] - 1;
        const bool own = est[code] == TRUE && expected[code] >= REAL(min_count)[0];
        column[code] = own ? ++K : 0;
        if (!own && est[code] == TRUE)
            pooled = true;
    }
    if (pooled) {
        ++K;
        for (int code = 0; code < H; ++code)
            if (column[code] == 0)
                column[code] = K;
    }

    SEXP out = PROTECT(Rf_allocVector(VECSXP, 5));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 5));
    const char *labels[5] = {"score", "variance", "scale", "columns", "pooled"};
    for (int i = 0; i < 5; ++i)
        SET_STRING_ELT(names, i, Rf_mkChar(labels[i]));
    Rf_setAttrib(out, R_NamesSymbol, names);
    SEXP score = SET_VECTOR_ELT(out, 0, Rf_allocMatrix(REALSXP, K, B));
    SEXP variance =
        SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, static_cast<R_xlen_t>(K) * K * B));
    SEXP scale = SET_VECTOR_ELT(out, 2, Rf_allocVector(REALSXP, B));
    SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(K));
    SET_VECTOR_ELT(out, 4, Rf_ScalarLogical(pooled ? TRUE : FALSE));

    // E[X | G] by pattern, P x K column-major.
    const std::size_t PK = static_cast<std::size_t>(P) * K;
    double *EX = zeros(PK);
    for (R_xlen_t i = 0; i < n_pairs; ++i) {
        const int ca = column[a[i] - 1], cb = column[b[i] - 1];
        const std::size_t row = static_cast<std::size_t>(pat[i] - 1);
        if (ca == cb) {
            if (ca == 0)
                continue;
            const double value = kind == 1 ? 2.0 : 1.0;
            EX[row + static_cast<std::size_t>(ca - 1) * P] += value * post[i];
        } else if (kind != 3) {
            if (ca > 0)
                EX[row + static_cast<std::size_t>(ca - 1) * P] += 1.0 * post[i];
            if (cb > 0)
                EX[row + static_cast<std::size_t>(cb - 1) * P] += 1.0 * post[i];
        }
    }

    const int *sp = INTEGER(subject);
    const double *rv = REAL(r), *wv = REAL(w), *xv = REAL(x), *L = REAL(root);
    double *R = zeros(static_cast<std::size_t>(P));
    double *W = zeros(static_cast<std::size_t>(P));
    double *WZ = zeros(static_cast<std::size_t>(P) * p0);
    double *Bm = zeros(static_cast<std::size_t>(K) * p0);
    double *bg = zeros(static_cast<std::size_t>(K) * q);
    for (int s = 0; s < B; ++s) {
        for (int p = 0; p < P; ++p)
            R[p] = W[p] = 0.0;
        for (std::size_t c = 0; c < static_cast<std::size_t>(P) * p0; ++c)
            WZ[c] = 0.0;
        const int *o = arrange != nullptr ? arrange + static_cast<std::size_t>(s) * n : nullptr;
        for (int l = -2; l < p0; ++l) {
            // One column of the trait's sums at a time, as rowsum() takes them.
            for (int i = 0; i < n; ++i) {
                const int from = o != nullptr ? o[i] - 1 : i;
                const int p = sp[i] - 1;
                if (l == -2)
                    R[p] += rv[from];
                else if (l == -1)
                    W[p] += wv[from];
                else
                    WZ[p + static_cast<std::size_t>(l) * P] +=
                        wv[from] * xv[from + static_cast<std::size_t>(l) * n];
            }
        }
        double *u = REAL(score) + static_cast<std::size_t>(s) * K;
        double *V = REAL(variance) + static_cast<std::size_t>(s) * K * K;
        for (int j = 0; j < K; ++j) {
            const double *ej = EX + static_cast<std::size_t>(j) * P;
            double sum = 0.0;
            for (int p = 0; p < P; ++p)
                sum += ej[p] * R[p];
            u[j] = sum;
            for (int l = 0; l < p0; ++l) {
                const double *z = WZ + static_cast<std::size_t>(l) * P;
                double t = 0.0;
                for (int p = 0; p < P; ++p)
                    t += ej[p] * z[p];
                Bm[j + static_cast<std::size_t>(l) * K] = t;
            }
            for (int c = 0; c < q; ++c) {
                double t = 0.0;
                for (int l = 0; l < p0; ++l)
                    t += Bm[j + static_cast<std::size_t>(l) * K] *
                         L[l + static_cast<std::size_t>(c) * p0];
                bg[j + static_cast<std::size_t>(c) * K] = t;
            }
        }
        double top = 0.0;
        for (int k = 0; k < K; ++k) {
            const double *ek = EX + static_cast<std::size_t>(k) * P;
            for (int j = 0; j <= k; ++j) {
                const double *ej = EX + static_cast<std::size_t>(j) * P;
                double complete = 0.0;
                for (int p = 0; p < P; ++p)
                    complete += ej[p] * W[p] * ek[p];
                double adjust = 0.0;
                for (int c = 0; c < q; ++c)
                    adjust += bg[j + static_cast<std::size_t>(c) * K] *
                              bg[k + static_cast<std::size_t>(c) * K];
                const double v = complete - adjust;
                V[j + static_cast<std::size_t>(k) * K] = v;
                V[k + static_cast<std::size_t>(j) * K] = v;
                if (j == k && complete > top)
                    top = complete;
            }
        }
        REAL(scale)[s] = top;
    }
    UNPROTECT(2);
    return out;
}
