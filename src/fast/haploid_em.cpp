// EM over a pair table whose rows are pairs of haplotypes (diploid
// subjects) or single haplotypes (haploid subjects), registered by init.cpp:
//
//   tolvane_fast_haploid_em(hap1, hap2, subject, weight, post, subject_weight,
//                           n_haps, tolerance, passes, loglik)
//     hap1      integer per row, 1..n_haps
//     hap2      integer per row, 1..n_haps, or 0 for a row of one haplotype
//     subject   integer per row, 1..n_subjects, the rows grouped by subject
//               in ascending order, every subject holding a row
//     weight    double per row, its weight w_j
//     post      double per row, the posteriors EM starts from
//     subject_weight  double per subject, the multiplier W_s of its log term
//     n_haps    integer, the number of haplotype codes
//     tolerance double: the run stops after the first pass whose
//               log-likelihood differs from the previous one's by strictly
//               less (never when either is not a number)
//     passes    integer, the passes that may run, 0 or more
//     loglik    double, the log-likelihood the first pass is compared with
//   list(hap_freq, pair_post, loglik, n_pass, converged): the frequencies,
//   posteriors and log-likelihood of the last pass run (all three belong
//   together), the passes run and whether the tolerance was met.
//
// One pass, the arithmetic of the compiled module's pass extended by the
// rows of one haplotype:
//   M step  row j carries m_j = w_j post_j to each of its haplotypes; the
//           total is sum_j k_j m_j, k_j = 2 for a pair and 1 for a single
//           haplotype (2 * m_j added as one term, as the module does); a
//           haplotype's frequency is its mass over the total.
//   E step  a pair (a, b) has probability f_a f_b, doubled when a != b; a
//           single haplotype a has f_a; P_s is the sum over the subject's
//           rows, the new posterior q_j / P_s, the log-likelihood
//           sum_s W_s log P_s.
// Every sum is taken in ascending index order from 0.0, masses of a row's
// first haplotype before its second, so that a table without single
// haplotypes gives the module's bits. Values that are not finite follow
// IEEE 754 (a subject of probability 0 gives -Inf and posteriors 0/0).

#include <cmath>
#include <cstddef>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "r_list.h"

namespace {

struct haploid_table {
    R_xlen_t n_rows;
    R_xlen_t n_subjects;
    int n_haps;
    const int *hap1;
    const int *hap2;
    const int *subject;
    const double *weight;
    const double *subject_weight;
};

// One pass from the posteriors in `post`, which it overwrites; writes the
// frequencies into `freq` and returns the log-likelihood.
double haploid_pass(const haploid_table &t, double *post, double *freq, double *prob,
                    double *subject_prob) {
    for (int k = 0; k < t.n_haps; ++k)
        freq[k] = 0.0;
    double total = 0.0;
    for (R_xlen_t j = 0; j < t.n_rows; ++j) {
        const double mass = t.weight[j] * post[j];
        freq[t.hap1[j] - 1] += mass;
        if (t.hap2[j] > 0) {
            freq[t.hap2[j] - 1] += mass;
            total += 2.0 * mass;
        } else {
            total += mass;
        }
    }
    for (int k = 0; k < t.n_haps; ++k)
        freq[k] = freq[k] / total;
    for (R_xlen_t j = 0; j < t.n_rows; ++j) {
        const int a = t.hap1[j];
        const int b = t.hap2[j];
        double q;
        if (b > 0) {
            q = freq[a - 1] * freq[b - 1];
            if (a != b)
                q = 2.0 * q;
        } else {
            q = freq[a - 1];
        }
        prob[j] = q;
    }
    for (R_xlen_t s = 0; s < t.n_subjects; ++s)
        subject_prob[s] = 0.0;
    for (R_xlen_t j = 0; j < t.n_rows; ++j) {
        const R_xlen_t s = t.subject[j] - 1;
        subject_prob[s] = subject_prob[s] + prob[j];
    }
    double loglik = 0.0;
    for (R_xlen_t s = 0; s < t.n_subjects; ++s)
        loglik = loglik + t.subject_weight[s] * std::log(subject_prob[s]);
    for (R_xlen_t j = 0; j < t.n_rows; ++j)
        post[j] = prob[j] / subject_prob[t.subject[j] - 1];
    return loglik;
}

bool is_type(SEXP x, int type, R_xlen_t length) {
    return TYPEOF(x) == type && (length < 0 || XLENGTH(x) == length);
}

double scalar_real(SEXP x, const char *what) {
    if (!is_type(x, REALSXP, 1))
        Rf_error("tolvane_fast_haploid_em: '%s' must be one double", what);
    return REAL(x)[0];
}

int scalar_int(SEXP x, const char *what) {
    if (!is_type(x, INTSXP, 1) || INTEGER(x)[0] == NA_INTEGER || INTEGER(x)[0] < 0)
        Rf_error("tolvane_fast_haploid_em: '%s' must be one integer, 0 or more", what);
    return INTEGER(x)[0];
}

} // namespace

extern "C" SEXP tolvane_fast_haploid_em(SEXP hap1, SEXP hap2, SEXP subject, SEXP weight, SEXP post,
                                        SEXP subject_weight, SEXP n_haps, SEXP tolerance,
                                        SEXP passes, SEXP loglik) {
    const char *routine = "tolvane_fast_haploid_em";
    if (!is_type(hap1, INTSXP, -1))
        Rf_error("%s: 'hap1' must be an integer vector", routine);
    const R_xlen_t n = XLENGTH(hap1);
    if (!is_type(hap2, INTSXP, n) || !is_type(subject, INTSXP, n) || !is_type(weight, REALSXP, n) ||
        !is_type(post, REALSXP, n))
        Rf_error("%s: 'hap2', 'subject' (integer), 'weight' and 'post' (double) must have the "
                 "length of 'hap1'",
                 routine);
    if (!is_type(subject_weight, REALSXP, -1))
        Rf_error("%s: 'subject_weight' must be a double vector", routine);
    const R_xlen_t n_subjects = XLENGTH(subject_weight);
    const int haps = scalar_int(n_haps, "n_haps");
    const double tol = scalar_real(tolerance, "tolerance");
    const int max_passes = scalar_int(passes, "passes");
    double previous = scalar_real(loglik, "loglik");

    const int *a = INTEGER(hap1);
    const int *b = INTEGER(hap2);
    const int *s = INTEGER(subject);
    // Codes in range, rows grouped by subject in ascending order, and every
    // subject holding a row: the first row of subject 1, each next row of
    // the same subject or the next one, the last of the last.
    bool ok = n_subjects > 0 && n > 0 && s[0] == 1 && s[n - 1] == n_subjects;
    for (R_xlen_t j = 0; ok && j < n; ++j) {
        ok = a[j] >= 1 && a[j] <= haps && b[j] >= 0 && b[j] <= haps && s[j] >= 1 &&
             s[j] <= n_subjects && (j == 0 || s[j] == s[j - 1] || s[j] == s[j - 1] + 1);
    }
    if (!ok)
        Rf_error("%s: an invalid table (codes out of range, or rows not grouped by subject)",
                 routine);

    const haploid_table table{n, n_subjects, haps, a, b, s, REAL(weight), REAL(subject_weight)};
    SEXP freq = PROTECT(Rf_allocVector(REALSXP, haps));
    SEXP out_post = PROTECT(Rf_duplicate(post));
    double *f = REAL(freq);
    double *p = REAL(out_post);
    for (int k = 0; k < haps; ++k)
        f[k] = NA_REAL;
    int ran = 0;
    int converged = 0;
    // Scratch from R's transient allocator, reclaimed when the call returns.
    // The R caller runs long fits in chunks of passes, between which an
    // interrupt is honoured.
    double *prob = reinterpret_cast<double *>(
        R_alloc(static_cast<std::size_t>(n), static_cast<int>(sizeof(double))));
    double *subject_prob = reinterpret_cast<double *>(
        R_alloc(static_cast<std::size_t>(n_subjects), static_cast<int>(sizeof(double))));
    while (ran < max_passes) {
        const double value = haploid_pass(table, p, f, prob, subject_prob);
        ++ran;
        const bool met = tol > std::fabs(previous - value);
        previous = value;
        if (met) {
            converged = 1;
            break;
        }
    }
    SEXP ll = PROTECT(Rf_ScalarReal(previous));
    SEXP np = PROTECT(Rf_ScalarInteger(ran));
    SEXP cv = PROTECT(Rf_ScalarLogical(converged));
    const char *names[] = {"hap_freq", "pair_post", "loglik", "n_pass", "converged"};
    const SEXP values[] = {freq, out_post, ll, np, cv};
    SEXP out = tolvane_fast::named_list(names, values, 5);
    UNPROTECT(5);
    return out;
}
