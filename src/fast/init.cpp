// The R interface of tolvane_fast: .Call routines, registered on load.
//
//   tolvane_fast_ld(counts, last, weight, what, threads)
//     counts    integer matrix n x m of 0, 1, 2 and NA
//     last      integer vector of m: marker i is paired with i + 1, ...,
//               last[i] (1-based, i <= last[i] <= m)
//     weight    NULL, or a double vector of n whole counts 0 .. 2^31 - 1
//     what      1: list(marker1, marker2, n, D, Dprime, r2, lrt, p_value,
//               typed, alleles), n integer without weights and double with
//               them, lrt the likelihood-ratio statistic of linkage
//               equilibrium and p_value its upper chi-squared (1 df) tail,
//               typed and alleles (double, per marker) the subjects typed
//               and the counted alleles among them;
//               3: the same and each pair's sums (count1, count2, product,
//               h; pair_sums) as doubles, for the intervals of D';
//               0: list(marker1, marker2, table), table a 9 x pairs
//               double matrix of each pair's 3 x 3 genotype table
//               (column-major cells [g1][g2], g1 the first marker's genotype);
//               2: the sum of every pair's n, a double (counting alone,
//               the floor the benchmark measures against)
//     threads   integer from 1: threads counting the pairs (the results are
//               the same for any number)
//
//   tolvane_fast_first_bad_count(x)  the first value of x (1-based) that is
//                            neither NA nor 0, 1 or 2; 0 if none
//   tolvane_fast_count_integers(x)  the double vector x of 0, 1, 2 and NA
//                            (or NaN) as an integer vector, in one pass;
//                            NULL when x holds any other value
//   tolvane_fast_collapse_counts(counts, weight)
//     counts    integer matrix n x m of 0, 1, 2 and NA
//     weight    integer vector of n counts, 0 or more
//     list(pattern, first, count, uninformative, n_zero): per row its
//     pattern (1..P in the lexicographic order of the per-marker states, NA
//     for a row of count 0 or missing everywhere); per pattern its first row
//     (1-based) and the summed counts of its rows (double, exact); the rows
//     of no pattern (1-based, ascending); the number of rows of count 0
//   tolvane_fast_observed_counts(counts, weight)  per marker, the summed
//                            counts of the rows typed there (double)
//   tolvane_fast_count_alleles(counts)  list(allele1, allele2): integer
//                            matrices of the two allele indices of each
//                            count (0: 1, 1; 1: 1, 2; 2: 2, 2; NA: NA, NA),
//                            with the dimnames of 'counts'
//   tolvane_fast_popcount()  TRUE when the processor's popcount instruction
//                            is used
//   tolvane_fast_hill(sums, chunked)  Hill's estimate of pairs given by the
//                            5 x N double matrix of their sums (n, count1,
//                            count2, product, h): a 4 x N double matrix of
//                            D, D', r^2 and the statistic (NaN undefined),
//                            one pair at a time (hill_measures()) or in
//                            chunks (hill_measures_chunk(), the one ld()
//                            uses), for the tests that hold both to the bit
//   tolvane_fast_group_sums(values, groups, n)
//                            a double vector of n: entry g the sum of the
//                            values whose group (integer, 1..n) is g, each
//                            sum taken in index order from 0.0, as rowsum()
//                            takes it
//   tolvane_fast_group_max(values, groups, n)
//                            a double vector of n: entry g the largest of
//                            the values of group g (integer, 1..n), -Inf
//                            for a group of none and NaN (the first met)
//                            for a group holding one, as max() takes them
//   tolvane_fast_group_column_sums(x, groups, n, weight)
//                            a double matrix n x ncol(x): the sums of each
//                            column of the double matrix x, times the
//                            row's weight (a double per row, or NULL for
//                            none), by group (1..n, 0 for a row left out),
//                            each in row order from 0.0
//   tolvane_fast_subject_copies_cross(subject, c1, c2, w, t, n_kept)
//                            list(cc, tc): with C the subjects' expected
//                            copies of the kept haplotypes (C[i, k] the sum
//                            of w over subject i's pairs, once per copy of
//                            k among hap codes c1, c2, 0 for none), C'C
//                            (n_kept x n_kept) and t'C (ncol(t) x n_kept)
//                            for the subjects' rows t; 'subject' ascending
//   tolvane_fast_posterior_weights(log_density, twice, hap1, hap2, p, subject, n)
//                            list(w, top, total): the E-step of the trait
//                            model; a_j = log(twice_j p[hap1_j] p[hap2_j])
//                            + log_density_j, top its largest by subject
//                            (1..n), total the sums of exp(a_j - top) by
//                            subject and w_j = exp(a_j - top) / total
//   tolvane_fast_pair_score_sums(d, curvature, score, c1, c2, subject, n_kept, n)
//                            list(xwx, by_hap, by_subject) in one pass over
//                            the rows of d: d' diag(curvature) d, and the
//                            rows of d times 'score' summed by the kept
//                            haplotypes c1 and c2 (0..n_kept, 0 for none;
//                            both copies) and by subject (1..n)
//   tolvane_fast_weighted_crossprod(x, w)
//                            the double matrix x' diag(w) x of a double
//                            matrix x and a double weight per row, each
//                            entry summed over the rows in order from 0.0
//   tolvane_fast_subject_probs, tolvane_fast_loglik_gradient,
//   tolvane_fast_tangent_terms   the pair sums of the check of maxima
//                            (likelihood_r.cpp)
//   tolvane_fast_second_order_check  the check of maxima itself, or NULL
//                            where the R code must run it (likelihood_r.cpp)
//   tolvane_fast_direct_pairs    the candidate pairs of a few markers in one
//                            step (enumerate_r.cpp)
//   tolvane_fast_count_pairs, tolvane_fast_key_alleles  a pattern's
//                            candidate pairs counted, and the alleles of
//                            haplotype keys (enumerate_r.cpp)
//   tolvane_fast_collapse_states  the patterns of a scan window's genotype
//                            states (collapse_states_r.cpp)
//   tolvane_fast_count_states  the genotype states of a count matrix's
//                            columns (collapse_states_r.cpp)
//   tolvane_fast_state_alleles  the genotypes of some rows of a window's
//                            states (collapse_states_r.cpp)
//   tolvane_fast_haploid_em  EM passes over pairs and single haplotypes,
//                            for fits with haploid subjects (haploid_em.cpp)
//   tolvane_fast_columns     x[, cols, drop = FALSE] of an integer matrix
//                            (columns_r.cpp)
//   tolvane_fast_pack_columns, tolvane_fast_unpack_columns  a scan chunk's
//                            columns of a count matrix, two bits a genotype
//                            (columns_r.cpp)
//   tolvane_fast_score_window  the score and its variance of a scan
//                            window's test of a trait (score_r.cpp)
//
// Every argument is checked before anything is allocated, and a bad one
// raises an R error. The C++ work runs in a function that returns a status,
// so that no error jumps over a C++ object.

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <new>
#include <numeric>
#include <vector>

#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>
#include <Rmath.h>

#include "collapse.h"
#include "collapse_values.h"
#include "ld_bits.h"
#include "r_list.h"

namespace {

using tolvane_fast::pair_table;

// Hill's estimate is made a chunk of pairs at a time (hill_measures_chunk()):
// each pair's n and sums are written as its table comes, its sums kept
// until the chunk is full or the range ends. One sink per thread.
struct estimate_sink : tolvane_fast::pair_sink {
    static constexpr std::size_t chunk = 256;
    double *n_real = nullptr;
    int *n_int = nullptr;
    // Each thread's sink writes only its own pairs' elements of the results.
    double *D = nullptr, *Dprime = nullptr, *r2 = nullptr, *lrt = nullptr;
    double *count1 = nullptr, *count2 = nullptr, *product = nullptr, *h = nullptr; // or none
    std::int64_t pairs[chunk];
    tolvane_fast::pair_sums sums[chunk];
    tolvane_fast::pair_measures measures[chunk];
    std::size_t held = 0;
    void take(std::int64_t pair, const pair_table &t) override {
        const tolvane_fast::pair_sums s = tolvane_fast::sums_of_table(t);
        if (n_int != nullptr)
            n_int[pair] = static_cast<int>(s.n);
        else
            n_real[pair] = s.n;
        if (count1 != nullptr) {
            count1[pair] = s.count1;
            count2[pair] = s.count2;
            product[pair] = s.product;
            h[pair] = s.h;
        }
        pairs[held] = pair;
        sums[held++] = s;
        if (held == chunk)
            finish();
    }
    void finish() override {
        tolvane_fast::hill_measures_chunk(sums, held, measures);
        for (std::size_t k = 0; k < held; ++k) {
            const tolvane_fast::pair_measures &m = measures[k];
            const std::int64_t pair = pairs[k];
            D[pair] = std::isnan(m.D) ? NA_REAL : m.D;
            Dprime[pair] = std::isnan(m.Dprime) ? NA_REAL : m.Dprime;
            r2[pair] = std::isnan(m.r2) ? NA_REAL : m.r2;
            lrt[pair] = std::isnan(m.lrt) ? NA_REAL : m.lrt;
        }
        held = 0;
    }
};

struct table_sink : tolvane_fast::pair_sink {
    double *cells = nullptr;
    void take(std::int64_t pair, const pair_table &t) override {
        // R's matrices are column-major: cell [g1][g2] at g1 + 3 g2.
        double *out = cells + 9 * pair;
        for (int g1 = 0; g1 < 3; ++g1)
            for (int g2 = 0; g2 < 3; ++g2)
                out[g1 + 3 * g2] = static_cast<double>(t.cell[3 * g1 + g2]);
    }
};

struct total_sink : tolvane_fast::pair_sink {
    double total = 0;
    void take(std::int64_t, const pair_table &t) override {
        total += static_cast<double>(
            std::accumulate(std::begin(t.cell), std::end(t.cell), static_cast<std::int64_t>(0)));
    }
};

enum class outcome { done, bad_genotype, bad_weight, no_memory };

// Where the results go: the estimates, or the tables.
struct destination {
    int *marker1, *marker2;
    int *n_int;
    double *n_real, *D, *Dprime, *r2, *lrt, *p_value;
    double *cells;
    double *count1, *count2, *product, *h;
    double *typed, *alleles; // per marker
    double *total;
};

struct failure {
    std::size_t row, column;
    double value;
};

outcome run(const int *counts, std::size_t n, std::size_t m, const double *weight,
            const int *last_1based, std::size_t threads, const destination &to, failure &why) {
    try {
        tolvane_fast::packed_genotypes g;
        const tolvane_fast::pack_status status =
            tolvane_fast::pack_genotypes(counts, n, m, weight, g);
        if (!status.ok) {
            why = {status.row, status.column, status.value};
            return status.in_weight ? outcome::bad_weight : outcome::bad_genotype;
        }
        std::vector<std::int64_t> last(m);
        for (std::size_t i = 0; i < m; ++i)
            last[i] = last_1based[i] - 1;
        const std::vector<std::int64_t> offsets = tolvane_fast::pair_offsets(last);
        if (to.total != nullptr) {
            // One sum per thread, added in their order: whole numbers, exact.
            std::vector<total_sink> sums(threads);
            std::vector<tolvane_fast::pair_sink *> sinks(threads);
            std::transform(sums.begin(), sums.end(), sinks.begin(),
                           [](total_sink &sum) { return &sum; });
            tolvane_fast::count_pairs_threads(g, last, offsets, sinks);
            *to.total =
                std::accumulate(sums.begin(), sums.end(), 0.0,
                                [](double t, const total_sink &sum) { return t + sum.total; });
            return outcome::done;
        }
        for (std::size_t i = 0; i < m; ++i) {
            for (std::int64_t k = offsets[i]; k < offsets[i + 1]; ++k) {
                to.marker1[k] = static_cast<int>(i) + 1;
                to.marker2[k] = static_cast<int>(i) + 2 + static_cast<int>(k - offsets[i]);
            }
        }
        if (to.cells != nullptr) {
            table_sink sink;
            sink.cells = to.cells;
            tolvane_fast::count_pairs_threads(
                g, last, offsets, std::vector<tolvane_fast::pair_sink *>(threads, &sink));
        } else {
            for (std::size_t k = 0; k < m; ++k) {
                const tolvane_fast::marker_sums ms = tolvane_fast::sums_of_marker(g, k);
                to.typed[k] = ms.typed;
                to.alleles[k] = ms.alleles;
            }
            std::vector<estimate_sink> estimates(threads);
            std::vector<tolvane_fast::pair_sink *> sinks(threads);
            for (std::size_t t = 0; t < threads; ++t) {
                estimate_sink &sink = estimates[t];
                sink.n_int = to.n_int;
                sink.n_real = to.n_real;
                sink.D = to.D;
                sink.Dprime = to.Dprime;
                sink.r2 = to.r2;
                sink.lrt = to.lrt;
                sink.count1 = to.count1;
                sink.count2 = to.count2;
                sink.product = to.product;
                sink.h = to.h;
                sinks[t] = &sink;
            }
            tolvane_fast::count_pairs_threads(g, last, offsets, sinks);
        }
    } catch (const std::bad_alloc &) {
        return outcome::no_memory;
    }
    return outcome::done;
}

} // namespace

extern "C" SEXP tolvane_fast_ld(SEXP counts, SEXP last, SEXP weight, SEXP what, SEXP threads) {
    if (Rf_isInteger(counts) == FALSE || Rf_isMatrix(counts) == FALSE)
        Rf_error("tolvane_fast_ld: 'counts' must be an integer matrix");
    SEXP dim = Rf_getAttrib(counts, R_DimSymbol);
    const auto n = static_cast<std::size_t>(INTEGER(dim)[0]);
    const auto m = static_cast<std::size_t>(INTEGER(dim)[1]);
    if (TYPEOF(last) != INTSXP || static_cast<std::size_t>(XLENGTH(last)) != m)
        Rf_error("tolvane_fast_ld: 'last' must be an integer vector of %.0f elements",
                 static_cast<double>(m));
    const int *lp = INTEGER(last);
    double pairs = 0;
    for (std::size_t i = 0; i < m; ++i) {
        if (lp[i] == NA_INTEGER || lp[i] < static_cast<double>(i) + 1 ||
            lp[i] > static_cast<double>(m))
            Rf_error("tolvane_fast_ld: 'last' must lie in i..%.0f at element i; element %.0f is %d",
                     static_cast<double>(m), static_cast<double>(i) + 1, lp[i]);
        pairs += lp[i] - (static_cast<double>(i) + 1);
    }
    if (pairs > static_cast<double>(R_XLEN_T_MAX) / 9)
        Rf_error("tolvane_fast_ld: %.0f pairs are more than a vector can hold", pairs);
    if (weight != R_NilValue &&
        (TYPEOF(weight) != REALSXP || static_cast<std::size_t>(XLENGTH(weight)) != n))
        Rf_error("tolvane_fast_ld: 'weight' must be NULL or a double vector of %.0f elements",
                 static_cast<double>(n));
    if (TYPEOF(what) != INTSXP || XLENGTH(what) != 1 || INTEGER(what)[0] < 0 ||
        INTEGER(what)[0] > 3)
        Rf_error("tolvane_fast_ld: 'what' must be 0L, 1L, 2L or 3L");
    if (TYPEOF(threads) != INTSXP || XLENGTH(threads) != 1 || INTEGER(threads)[0] < 1 ||
        INTEGER(threads)[0] > 1024)
        Rf_error("tolvane_fast_ld: 'threads' must be an integer from 1 to 1024");
    const auto n_threads = static_cast<std::size_t>(INTEGER(threads)[0]);
    const bool weighted = weight != R_NilValue;
    const int mode = INTEGER(what)[0] == 3 ? 1 : INTEGER(what)[0];
    const bool with_sums = INTEGER(what)[0] == 3;
    if (mode == 0 && pairs > INT_MAX)
        Rf_error("tolvane_fast_ld: %.0f pairs are more tables than a matrix can hold", pairs);
    const auto n_pairs = static_cast<R_xlen_t>(pairs);

    destination to = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr};
    SEXP values[14];
    std::fill(std::begin(values), std::end(values), R_NilValue);
    int n_values = 0;
    if (mode == 2) {
        values[0] = PROTECT(Rf_allocVector(REALSXP, 1));
        n_values = 1;
        to.total = REAL(values[0]);
    } else {
        values[0] = PROTECT(Rf_allocVector(INTSXP, n_pairs));
        values[1] = PROTECT(Rf_allocVector(INTSXP, n_pairs));
        to.marker1 = INTEGER(values[0]);
        to.marker2 = INTEGER(values[1]);
        n_values = 2;
    }
    const char *names[14] = {"marker1", "marker2"};
    // A double vector of each pair (or marker) as the next element.
    auto add = [&](const char *name, R_xlen_t length) {
        values[n_values] = PROTECT(Rf_allocVector(REALSXP, length));
        names[n_values] = name;
        return REAL(values[n_values++]);
    };
    if (mode == 1) {
        values[2] = PROTECT(Rf_allocVector(weighted ? REALSXP : INTSXP, n_pairs));
        names[2] = "n";
        n_values = 3;
        if (weighted)
            to.n_real = REAL(values[2]);
        else
            to.n_int = INTEGER(values[2]);
        to.D = add("D", n_pairs);
        to.Dprime = add("Dprime", n_pairs);
        to.r2 = add("r2", n_pairs);
        to.lrt = add("lrt", n_pairs);
        to.p_value = add("p_value", n_pairs);
        if (with_sums) {
            to.count1 = add("count1", n_pairs);
            to.count2 = add("count2", n_pairs);
            to.product = add("product", n_pairs);
            to.h = add("h", n_pairs);
        }
        to.typed = add("typed", static_cast<R_xlen_t>(m));
        to.alleles = add("alleles", static_cast<R_xlen_t>(m));
    } else if (mode == 0) {
        values[2] = PROTECT(Rf_allocMatrix(REALSXP, 9, static_cast<int>(n_pairs)));
        names[2] = "table";
        n_values = 3;
        to.cells = REAL(values[2]);
    }

    failure why = {0, 0, 0};
    const outcome result =
        run(INTEGER(counts), n, m, weighted ? REAL(weight) : nullptr, lp, n_threads, to, why);
    switch (result) {
    case outcome::bad_genotype:
        Rf_error("tolvane_fast_ld: 'counts' holds %.0f at row %.0f, column %.0f; it takes 0, 1, 2 "
                 "or NA",
                 why.value, static_cast<double>(why.row) + 1, static_cast<double>(why.column) + 1);
    case outcome::bad_weight:
        Rf_error("tolvane_fast_ld: 'weight' holds %g at element %.0f; it takes whole numbers from "
                 "0 to 2^31 - 1 adding up to at most 2^51",
                 why.value, static_cast<double>(why.row) + 1);
    case outcome::no_memory:
        Rf_error("tolvane_fast_ld: out of memory for the packed genotypes");
    case outcome::done:
        break;
    }
    // The p-values, P(chi^2_1 > x) = 2 Phi(-sqrt(x)) as in ld_from_counts(),
    // here in the calling thread.
    if (to.p_value != nullptr) {
        for (R_xlen_t k = 0; k < n_pairs; ++k)
            to.p_value[k] =
                ISNAN(to.lrt[k]) ? NA_REAL : 2 * Rf_pnorm5(-std::sqrt(to.lrt[k]), 0.0, 1.0, 1, 0);
    }
    if (mode == 2) {
        UNPROTECT(n_values);
        return values[0];
    }
    SEXP out = tolvane_fast::named_list(names, values, n_values);
    UNPROTECT(n_values);
    return out;
}

// The first value of an integer, double or logical vector (a genotype
// matrix in the count form) that is neither NA nor 0, 1 or 2, 1-based as a
// double; 0 if none.
extern "C" SEXP tolvane_fast_first_bad_count(SEXP x) {
    const auto length = static_cast<std::size_t>(XLENGTH(x));
    std::size_t k = 0;
    switch (TYPEOF(x)) {
    case INTSXP:
    case LGLSXP: // TRUE and FALSE are 1 and 0, NA is NA_INTEGER
        k = tolvane_fast::first_bad_count(TYPEOF(x) == INTSXP ? INTEGER(x) : LOGICAL(x), length);
        break;
    case REALSXP:
        k = tolvane_fast::first_bad_count(REAL(x), length);
        break;
    default:
        Rf_error("tolvane_fast_first_bad_count: 'x' must be integer, double or logical");
    }
    return Rf_ScalarReal(static_cast<double>(k));
}

namespace {

// The count-form matrix and subject counts of the collapsing routines,
// checked for type and shape.
void check_count_form(const char *routine, SEXP counts, SEXP weight) {
    if (Rf_isInteger(counts) == FALSE || Rf_isMatrix(counts) == FALSE)
        Rf_error("%s: 'counts' must be an integer matrix", routine);
    const double n = INTEGER(Rf_getAttrib(counts, R_DimSymbol))[0];
    if (TYPEOF(weight) != INTSXP || static_cast<double>(XLENGTH(weight)) != n)
        Rf_error("%s: 'weight' must be an integer vector of %.0f elements", routine, n);
}

} // namespace

extern "C" SEXP tolvane_fast_count_integers(SEXP x) {
    if (TYPEOF(x) != REALSXP)
        Rf_error("tolvane_fast_count_integers: 'x' must be double");
    SEXP out = PROTECT(Rf_allocVector(INTSXP, XLENGTH(x)));
    const bool ok =
        tolvane_fast::count_integers(REAL(x), static_cast<std::size_t>(XLENGTH(x)), INTEGER(out));
    UNPROTECT(1);
    return ok ? out : R_NilValue;
}

extern "C" SEXP tolvane_fast_collapse_counts(SEXP counts, SEXP weight) {
    const char *routine = "tolvane_fast_collapse_counts";
    check_count_form(routine, counts, weight);
    SEXP dim = Rf_getAttrib(counts, R_DimSymbol);
    const auto n = static_cast<std::size_t>(INTEGER(dim)[0]);
    const auto m = static_cast<std::size_t>(INTEGER(dim)[1]);
    tolvane_fast::collapse_status status;
    bool no_memory = false;
    // The C++ objects live in this block, left before any R error.
    SEXP values[5];
    {
        tolvane_fast::collapsed_counts c;
        try {
            status = tolvane_fast::collapse_counts(INTEGER(counts), n, m, INTEGER(weight), c);
        } catch (const std::bad_alloc &) {
            no_memory = true;
        }
        if (!no_memory && status.ok)
            tolvane_fast::collapse_values(c, n, INTEGER(weight), values);
    }
    if (no_memory)
        Rf_error("%s: out of memory for the keys", routine);
    if (!status.ok) {
        if (status.in_weight)
            Rf_error("%s: 'weight' holds a negative count or NA at element %.0f; it takes counts "
                     "of 0 or more",
                     routine, static_cast<double>(status.index) + 1);
        Rf_error("%s: 'counts' holds %d at element %.0f; it takes 0, 1, 2 or NA", routine,
                 INTEGER(counts)[status.index], static_cast<double>(status.index) + 1);
    }
    const char *names[5] = {"pattern", "first", "count", "uninformative", "n_zero"};
    SEXP out = tolvane_fast::named_list(names, values, 5);
    UNPROTECT(5);
    return out;
}

extern "C" SEXP tolvane_fast_observed_counts(SEXP counts, SEXP weight) {
    check_count_form("tolvane_fast_observed_counts", counts, weight);
    SEXP dim = Rf_getAttrib(counts, R_DimSymbol);
    const auto n = static_cast<std::size_t>(INTEGER(dim)[0]);
    const auto m = static_cast<std::size_t>(INTEGER(dim)[1]);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(m)));
    bool no_memory = false;
    {
        std::vector<std::int64_t> observed;
        try {
            observed = tolvane_fast::observed_counts(INTEGER(counts), n, m, INTEGER(weight));
        } catch (const std::bad_alloc &) {
            no_memory = true;
        }
        for (std::size_t j = 0; j < observed.size(); ++j)
            REAL(out)[j] = static_cast<double>(observed[j]);
    }
    if (no_memory)
        Rf_error("tolvane_fast_observed_counts: out of memory");
    UNPROTECT(1);
    return out;
}

// Sums of values by group, each in index order from 0.0 (the arithmetic of
// rowsum(), without its row names: R makes them as strings of the groups,
// which costs more than the sums when the groups are many).
extern "C" SEXP tolvane_fast_group_sums(SEXP values, SEXP groups, SEXP n) {
    if (TYPEOF(values) != REALSXP || TYPEOF(groups) != INTSXP || XLENGTH(values) != XLENGTH(groups))
        Rf_error("tolvane_fast_group_sums: 'values' (double) and 'groups' (integer) must have one "
                 "length");
    if (TYPEOF(n) != INTSXP || XLENGTH(n) != 1 || INTEGER(n)[0] == NA_INTEGER || INTEGER(n)[0] < 0)
        Rf_error("tolvane_fast_group_sums: 'n' must be a single integer, 0 or more");
    const R_xlen_t length = XLENGTH(values);
    const int size = INTEGER(n)[0];
    const int *group = INTEGER(groups);
    for (R_xlen_t i = 0; i < length; ++i) {
        if (group[i] == NA_INTEGER || group[i] < 1 || group[i] > size)
            Rf_error("tolvane_fast_group_sums: 'groups' must lie in 1..n");
    }
    SEXP out = PROTECT(Rf_allocVector(REALSXP, size));
    double *sum = REAL(out);
    std::fill(sum, sum + size, 0.0);
    const double *value = REAL(values);
    for (R_xlen_t i = 0; i < length; ++i)
        sum[group[i] - 1] += value[i];
    UNPROTECT(1);
    return out;
}

// The largest value of each group, as max() finds it over the group's
// values: -Inf for an empty group; a NaN (NA included) wins over numbers,
// the first one met being kept.
extern "C" SEXP tolvane_fast_group_max(SEXP values, SEXP groups, SEXP n) {
    if (TYPEOF(values) != REALSXP || TYPEOF(groups) != INTSXP || XLENGTH(values) != XLENGTH(groups))
        Rf_error("tolvane_fast_group_max: 'values' (double) and 'groups' (integer) must have one "
                 "length");
    if (TYPEOF(n) != INTSXP || XLENGTH(n) != 1 || INTEGER(n)[0] == NA_INTEGER || INTEGER(n)[0] < 0)
        Rf_error("tolvane_fast_group_max: 'n' must be a single integer, 0 or more");
    const R_xlen_t length = XLENGTH(values);
    const int size = INTEGER(n)[0];
    const int *group = INTEGER(groups);
    for (R_xlen_t i = 0; i < length; ++i) {
        if (group[i] == NA_INTEGER || group[i] < 1 || group[i] > size)
            Rf_error("tolvane_fast_group_max: 'groups' must lie in 1..n");
    }
    SEXP out = PROTECT(Rf_allocVector(REALSXP, size));
    double *top = REAL(out);
    std::fill(top, top + size, R_NegInf);
    const double *value = REAL(values);
    for (R_xlen_t i = 0; i < length; ++i) {
        double &t = top[group[i] - 1];
        const double v = value[i];
        if (std::isnan(t))
            continue;
        if (std::isnan(v) || v > t)
            t = v;
    }
    UNPROTECT(1);
    return out;
}

// Sums of a matrix's columns, each entry times its row's weight, by group,
// each in row order from 0.0; rows of group 0 are left out.
extern "C" SEXP tolvane_fast_group_column_sums(SEXP x, SEXP groups, SEXP n, SEXP weight) {
    if (TYPEOF(x) != REALSXP || Rf_isMatrix(x) == FALSE || TYPEOF(groups) != INTSXP ||
        XLENGTH(groups) != Rf_nrows(x))
        Rf_error("tolvane_fast_group_column_sums: 'x' (double matrix) and 'groups' (integer, one "
                 "per row) do not match");
    if (TYPEOF(n) != INTSXP || XLENGTH(n) != 1 || INTEGER(n)[0] == NA_INTEGER || INTEGER(n)[0] < 0)
        Rf_error("tolvane_fast_group_column_sums: 'n' must be a single integer, 0 or more");
    if (weight != R_NilValue && (TYPEOF(weight) != REALSXP || XLENGTH(weight) != XLENGTH(groups)))
        Rf_error("tolvane_fast_group_column_sums: 'weight' must be NULL or a double per row");
    const R_xlen_t rows = Rf_nrows(x);
    const R_xlen_t columns = Rf_ncols(x);
    const int size = INTEGER(n)[0];
    const int *group = INTEGER(groups);
    for (R_xlen_t i = 0; i < rows; ++i) {
        if (group[i] == NA_INTEGER || group[i] < 0 || group[i] > size)
            Rf_error("tolvane_fast_group_column_sums: 'groups' must lie in 0..n");
    }
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, size, static_cast<int>(columns)));
    double *sum = REAL(out);
    std::fill(sum, sum + static_cast<R_xlen_t>(size) * columns, 0.0);
    const double *value = REAL(x);
    const double *by = weight == R_NilValue ? nullptr : REAL(weight);
    for (R_xlen_t j = 0; j < columns; ++j) {
        double *column_sum = sum + j * size;
        const double *column = value + j * rows;
        for (R_xlen_t i = 0; i < rows; ++i) {
            if (group[i] > 0)
                column_sum[group[i] - 1] += by != nullptr ? column[i] * by[i] : column[i];
        }
    }
    UNPROTECT(1);
    return out;
}

// The cross products of the subjects' expected haplotype copies, whose
// rows are sparse (a subject's candidate pairs hold few haplotypes): each
// subject's nonzero copies are gathered, then their outer product and
// their products with the subject's row of t are added, subject by subject.
extern "C" SEXP tolvane_fast_subject_copies_cross(SEXP subject, SEXP c1, SEXP c2, SEXP w, SEXP t,
                                                  SEXP n_kept) {
    const R_xlen_t pairs = XLENGTH(subject);
    if (TYPEOF(subject) != INTSXP || TYPEOF(c1) != INTSXP || TYPEOF(c2) != INTSXP ||
        TYPEOF(w) != REALSXP || XLENGTH(c1) != pairs || XLENGTH(c2) != pairs || XLENGTH(w) != pairs)
        Rf_error("tolvane_fast_subject_copies_cross: 'subject', 'c1', 'c2' (integer) and 'w' "
                 "(double) must have one length");
    if (TYPEOF(t) != REALSXP || Rf_isMatrix(t) == FALSE)
        Rf_error("tolvane_fast_subject_copies_cross: 't' must be a double matrix");
    if (TYPEOF(n_kept) != INTSXP || XLENGTH(n_kept) != 1 || INTEGER(n_kept)[0] == NA_INTEGER ||
        INTEGER(n_kept)[0] < 0)
        Rf_error("tolvane_fast_subject_copies_cross: 'n_kept' must be a single integer, 0 or more");
    const int k = INTEGER(n_kept)[0];
    const R_xlen_t n = Rf_nrows(t);
    const R_xlen_t m = Rf_ncols(t);
    const int *s = INTEGER(subject);
    const int *h1 = INTEGER(c1);
    const int *h2 = INTEGER(c2);
    for (R_xlen_t i = 0; i < pairs; ++i) {
        if (s[i] == NA_INTEGER || s[i] < 1 || s[i] > n || (i > 0 && s[i] < s[i - 1]))
            Rf_error(
                "tolvane_fast_subject_copies_cross: 'subject' must be ascending in 1..nrow(t)");
        if (h1[i] == NA_INTEGER || h2[i] == NA_INTEGER || h1[i] < 0 || h2[i] < 0 || h1[i] > k ||
            h2[i] > k)
            Rf_error("tolvane_fast_subject_copies_cross: 'c1' and 'c2' must lie in 0..n_kept");
    }
    SEXP values[2];
    values[0] = PROTECT(Rf_allocMatrix(REALSXP, k, k));
    values[1] = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(m), k));
    double *cc = REAL(values[0]);
    double *tc = REAL(values[1]);
    std::fill(cc, cc + static_cast<R_xlen_t>(k) * k, 0.0);
    std::fill(tc, tc + m * k, 0.0);
    const double *weight = REAL(w);
    const double *row = REAL(t);
    std::vector<double> copies(static_cast<std::size_t>(k), 0.0);
    std::vector<char> seen(static_cast<std::size_t>(k), 0);
    std::vector<int> touched;
    R_xlen_t i = 0;
    while (i < pairs) {
        const int who = s[i];
        touched.clear();
        for (; i < pairs && s[i] == who; ++i) {
            const int codes[2] = {h1[i], h2[i]};
            for (int code : codes) {
                if (code == 0)
                    continue;
                if (seen[code - 1] == 0) {
                    seen[code - 1] = 1;
                    touched.push_back(code - 1);
                }
                copies[code - 1] += weight[i];
            }
        }
        for (int u : touched) {
            for (int v : touched)
                cc[u + static_cast<R_xlen_t>(v) * k] += copies[u] * copies[v];
            for (R_xlen_t l = 0; l < m; ++l)
                tc[l + u * m] += row[(who - 1) + l * n] * copies[u];
        }
        for (int u : touched) {
            copies[u] = 0.0;
            seen[u] = 0;
        }
    }
    const char *labels[2] = {"cc", "tc"};
    SEXP out = tolvane_fast::named_list(labels, values, 2);
    UNPROTECT(2);
    return out;
}

// x' diag(w) x: entry (j, k) the sum over rows i, in row order from 0.0, of
// (x[i, j] w[i]) x[i, k]. The rows are walked once, all the entries of the
// upper triangle accumulating side by side; the lower one is its mirror.
extern "C" SEXP tolvane_fast_weighted_crossprod(SEXP x, SEXP w) {
    if (TYPEOF(x) != REALSXP || Rf_isMatrix(x) == FALSE || TYPEOF(w) != REALSXP ||
        XLENGTH(w) != Rf_nrows(x))
        Rf_error("tolvane_fast_weighted_crossprod: 'x' (double matrix) and 'w' (a double per row) "
                 "do not match");
    const R_xlen_t rows = Rf_nrows(x);
    const int columns = Rf_ncols(x);
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, columns, columns));
    double *result = REAL(out);
    const double *value = REAL(x);
    const double *weight = REAL(w);
    const std::size_t k = static_cast<std::size_t>(columns);
    std::vector<double> sum(k * (k + 1) / 2, 0.0);
    std::vector<double> row(k);
    std::vector<double> weighted(k);
    for (R_xlen_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < k; ++j) {
            row[j] = value[i + static_cast<R_xlen_t>(j) * rows];
            weighted[j] = row[j] * weight[i];
        }
        double *at = sum.data();
        for (std::size_t j = 0; j < k; ++j) {
            const double a = weighted[j];
            for (std::size_t l = j; l < k; ++l)
                *at++ += a * row[l];
        }
    }
    const double *at = sum.data();
    for (std::size_t j = 0; j < k; ++j) {
        for (std::size_t l = j; l < k; ++l) {
            result[j + l * k] = *at;
            result[l + j * k] = *at;
            ++at;
        }
    }
    UNPROTECT(1);
    return out;
}

// The posterior weights of the pairs, as the R expressions
//   a <- log(twice * p[hap1] * p[hap2]) + log_density
//   top <- group maximum of a;  shifted <- exp(a - top[subject])
//   total <- group sums of shifted;  w <- shifted / total[subject]
// compute them, operation for operation, in one pass each.
extern "C" SEXP tolvane_fast_posterior_weights(SEXP log_density, SEXP twice, SEXP hap1, SEXP hap2,
                                               SEXP p, SEXP subject, SEXP n) {
    const R_xlen_t pairs = XLENGTH(log_density);
    if (TYPEOF(log_density) != REALSXP || TYPEOF(twice) != REALSXP || TYPEOF(hap1) != INTSXP ||
        TYPEOF(hap2) != INTSXP || TYPEOF(p) != REALSXP || TYPEOF(subject) != INTSXP ||
        XLENGTH(twice) != pairs || XLENGTH(hap1) != pairs || XLENGTH(hap2) != pairs ||
        XLENGTH(subject) != pairs)
        Rf_error("tolvane_fast_posterior_weights: the pairs' vectors must have one length and "
                 "their types (double, double, integer, integer; 'p' double, 'subject' integer)");
    if (TYPEOF(n) != INTSXP || XLENGTH(n) != 1 || INTEGER(n)[0] == NA_INTEGER || INTEGER(n)[0] < 0)
        Rf_error("tolvane_fast_posterior_weights: 'n' must be a single integer, 0 or more");
    const int size = INTEGER(n)[0];
    const R_xlen_t n_haps = XLENGTH(p);
    const int *a1 = INTEGER(hap1);
    const int *a2 = INTEGER(hap2);
    const int *s = INTEGER(subject);
    for (R_xlen_t i = 0; i < pairs; ++i) {
        if (a1[i] == NA_INTEGER || a2[i] == NA_INTEGER || a1[i] < 1 || a2[i] < 1 ||
            a1[i] > n_haps || a2[i] > n_haps)
            Rf_error("tolvane_fast_posterior_weights: 'hap1' and 'hap2' must lie in 1..length(p)");
        if (s[i] == NA_INTEGER || s[i] < 1 || s[i] > size)
            Rf_error("tolvane_fast_posterior_weights: 'subject' must lie in 1..n");
    }
    SEXP values[3];
    values[0] = PROTECT(Rf_allocVector(REALSXP, pairs));
    values[1] = PROTECT(Rf_allocVector(REALSXP, size));
    values[2] = PROTECT(Rf_allocVector(REALSXP, size));
    double *w = REAL(values[0]);
    double *top = REAL(values[1]);
    double *total = REAL(values[2]);
    const double *ld = REAL(log_density);
    const double *c = REAL(twice);
    const double *freq = REAL(p);
    std::fill(top, top + size, R_NegInf);
    std::fill(total, total + size, 0.0);
    for (R_xlen_t i = 0; i < pairs; ++i) {
        const double prior = c[i] * freq[a1[i] - 1] * freq[a2[i] - 1];
        const double a = std::log(prior) + ld[i];
        w[i] = a;
        double &t = top[s[i] - 1];
        if (std::isnan(t))
            continue;
        if (std::isnan(a) || a > t)
            t = a;
    }
    for (R_xlen_t i = 0; i < pairs; ++i) {
        w[i] = std::exp(w[i] - top[s[i] - 1]);
        total[s[i] - 1] += w[i];
    }
    for (R_xlen_t i = 0; i < pairs; ++i)
        w[i] = w[i] / total[s[i] - 1];
    const char *labels[3] = {"w", "top", "total"};
    SEXP out = tolvane_fast::named_list(labels, values, 3);
    UNPROTECT(3);
    return out;
}

// The pair sums of the trait model's information in one pass over the
// design's rows: x' diag(curvature) x as tolvane_fast_weighted_crossprod()
// takes it, and the rows times their score summed by haplotype copy and by
// subject, each sum in row order from 0.0.
extern "C" SEXP tolvane_fast_pair_score_sums(SEXP d, SEXP curvature, SEXP score, SEXP c1, SEXP c2,
                                             SEXP subject, SEXP n_kept, SEXP n) {
    if (TYPEOF(d) != REALSXP || Rf_isMatrix(d) == FALSE)
        Rf_error("tolvane_fast_pair_score_sums: 'd' must be a double matrix");
    const R_xlen_t rows = Rf_nrows(d);
    if (TYPEOF(curvature) != REALSXP || TYPEOF(score) != REALSXP || TYPEOF(c1) != INTSXP ||
        TYPEOF(c2) != INTSXP || TYPEOF(subject) != INTSXP || XLENGTH(curvature) != rows ||
        XLENGTH(score) != rows || XLENGTH(c1) != rows || XLENGTH(c2) != rows ||
        XLENGTH(subject) != rows)
        Rf_error("tolvane_fast_pair_score_sums: 'curvature', 'score' (double), 'c1', 'c2' and "
                 "'subject' (integer) need one value per row of 'd'");
    if (TYPEOF(n_kept) != INTSXP || XLENGTH(n_kept) != 1 || INTEGER(n_kept)[0] == NA_INTEGER ||
        INTEGER(n_kept)[0] < 0 || TYPEOF(n) != INTSXP || XLENGTH(n) != 1 ||
        INTEGER(n)[0] == NA_INTEGER || INTEGER(n)[0] < 0)
        Rf_error(
            "tolvane_fast_pair_score_sums: 'n_kept' and 'n' must be single integers, 0 or more");
    const int k = INTEGER(n_kept)[0];
    const int size = INTEGER(n)[0];
    const int *h1 = INTEGER(c1);
    const int *h2 = INTEGER(c2);
    const int *s = INTEGER(subject);
    for (R_xlen_t i = 0; i < rows; ++i) {
        if (h1[i] == NA_INTEGER || h2[i] == NA_INTEGER || h1[i] < 0 || h2[i] < 0 || h1[i] > k ||
            h2[i] > k)
            Rf_error("tolvane_fast_pair_score_sums: 'c1' and 'c2' must lie in 0..n_kept");
        if (s[i] == NA_INTEGER || s[i] < 1 || s[i] > size)
            Rf_error("tolvane_fast_pair_score_sums: 'subject' must lie in 1..n");
    }
    const int columns = Rf_ncols(d);
    const std::size_t p = static_cast<std::size_t>(columns);
    SEXP values[3];
    values[0] = PROTECT(Rf_allocMatrix(REALSXP, columns, columns));
    values[1] = PROTECT(Rf_allocMatrix(REALSXP, k, columns));
    values[2] = PROTECT(Rf_allocMatrix(REALSXP, size, columns));
    double *xwx = REAL(values[0]);
    double *by_hap = REAL(values[1]);
    double *by_subject = REAL(values[2]);
    std::fill(by_hap, by_hap + static_cast<R_xlen_t>(k) * columns, 0.0);
    std::fill(by_subject, by_subject + static_cast<R_xlen_t>(size) * columns, 0.0);
    const double *x = REAL(d);
    const double *bend = REAL(curvature);
    const double *sc = REAL(score);
    std::vector<double> sum(p * (p + 1) / 2, 0.0);
    std::vector<double> row(p);
    for (R_xlen_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < p; ++j)
            row[j] = x[i + static_cast<R_xlen_t>(j) * rows];
        double *at = sum.data();
        for (std::size_t j = 0; j < p; ++j) {
            const double a = row[j] * bend[i];
            for (std::size_t l = j; l < p; ++l)
                *at++ += a * row[l];
        }
        const R_xlen_t who = s[i] - 1;
        for (std::size_t j = 0; j < p; ++j) {
            const double value = row[j] * sc[i];
            const R_xlen_t column = static_cast<R_xlen_t>(j);
            by_subject[who + column * size] += value;
            if (h1[i] > 0)
                by_hap[(h1[i] - 1) + column * k] += value;
            if (h2[i] > 0)
                by_hap[(h2[i] - 1) + column * k] += value;
        }
    }
    const double *at = sum.data();
    for (std::size_t j = 0; j < p; ++j) {
        for (std::size_t l = j; l < p; ++l) {
            xwx[j + l * p] = *at;
            xwx[l + j * p] = *at;
            ++at;
        }
    }
    const char *labels[3] = {"xwx", "by_hap", "by_subject"};
    SEXP out = tolvane_fast::named_list(labels, values, 3);
    UNPROTECT(3);
    return out;
}

extern "C" SEXP tolvane_fast_count_alleles(SEXP counts) {
    if (Rf_isInteger(counts) == FALSE || Rf_isMatrix(counts) == FALSE)
        Rf_error("tolvane_fast_count_alleles: 'counts' must be an integer matrix");
    SEXP dim = Rf_getAttrib(counts, R_DimSymbol);
    const int n = INTEGER(dim)[0];
    const int m = INTEGER(dim)[1];
    SEXP values[2];
    values[0] = PROTECT(Rf_allocMatrix(INTSXP, n, m));
    values[1] = PROTECT(Rf_allocMatrix(INTSXP, n, m));
    const int *x = INTEGER(counts);
    int *a1 = INTEGER(values[0]);
    int *a2 = INTEGER(values[1]);
    const auto length = static_cast<R_xlen_t>(n) * m;
    for (R_xlen_t k = 0; k < length; ++k) {
        const int v = x[k];
        // As 1L + (v == 2L) and 1L + (v >= 1L): NA stays NA, as does any
        // value that is not a count (the R checks refuse those first).
        const bool typed = v != NA_INTEGER;
        a1[k] = typed ? 1 + static_cast<int>(v == 2) : NA_INTEGER;
        a2[k] = typed ? 1 + static_cast<int>(v >= 1) : NA_INTEGER;
    }
    SEXP names = Rf_getAttrib(counts, R_DimNamesSymbol);
    if (names != R_NilValue) {
        Rf_setAttrib(values[0], R_DimNamesSymbol, names);
        Rf_setAttrib(values[1], R_DimNamesSymbol, names);
    }
    const char *labels[2] = {"allele1", "allele2"};
    SEXP out = tolvane_fast::named_list(labels, values, 2);
    UNPROTECT(2);
    return out;
}

// Hill's estimate of given sums, plain or chunked.
extern "C" SEXP tolvane_fast_hill(SEXP sums, SEXP chunked) {
    if (TYPEOF(sums) != REALSXP || Rf_isMatrix(sums) == FALSE || Rf_nrows(sums) != 5)
        Rf_error("tolvane_fast_hill: 'sums' must be a double matrix of 5 rows");
    if (TYPEOF(chunked) != LGLSXP || XLENGTH(chunked) != 1 || LOGICAL(chunked)[0] == NA_LOGICAL)
        Rf_error("tolvane_fast_hill: 'chunked' must be TRUE or FALSE");
    const auto n = static_cast<std::size_t>(Rf_ncols(sums));
    const double *x = REAL(sums);
    std::vector<tolvane_fast::pair_sums> in(n);
    std::vector<tolvane_fast::pair_measures> got(n);
    for (std::size_t k = 0; k < n; ++k)
        in[k] = {x[5 * k], x[5 * k + 1], x[5 * k + 2], x[5 * k + 3], x[5 * k + 4]};
    if (LOGICAL(chunked)[0] != 0) {
        tolvane_fast::hill_measures_chunk(in.data(), n, got.data());
    } else {
        for (std::size_t k = 0; k < n; ++k)
            got[k] = tolvane_fast::hill_measures(in[k]);
    }
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, 4, static_cast<int>(n)));
    double *y = REAL(out);
    for (std::size_t k = 0; k < n; ++k) {
        y[4 * k] = got[k].D;
        y[4 * k + 1] = got[k].Dprime;
        y[4 * k + 2] = got[k].r2;
        y[4 * k + 3] = got[k].lrt;
    }
    UNPROTECT(1);
    return out;
}

// Whether the tables are counted with the processor's popcount instruction.
extern "C" SEXP tolvane_fast_popcount() {
    return Rf_ScalarLogical(tolvane_fast::uses_popcount_instruction() ? 1 : 0);
}

// The pair sums of the check of maxima (likelihood_r.cpp).
extern "C" SEXP tolvane_fast_subject_probs(SEXP a, SEXP b, SEXP s, SEXP c, SEXP p, SEXP n_subjects);
extern "C" SEXP tolvane_fast_loglik_gradient(SEXP a, SEXP b, SEXP s, SEXP c, SEXP w, SEXP p,
                                             SEXP P);
extern "C" SEXP tolvane_fast_tangent_terms(SEXP a, SEXP b, SEXP s, SEXP c, SEXP w, SEXP p, SEXP P,
                                           SEXP at);
extern "C" SEXP tolvane_fast_second_order_check(SEXP a, SEXP b, SEXP s, SEXP c, SEXP w, SEXP p,
                                                SEXP used, SEXP settings, SEXP newton);

// Hessian-vector products of the check on large supports
// (hessian_products.cpp).
extern "C" SEXP tolvane_fast_hessian_times(SEXP a, SEXP b, SEXP s, SEXP c, SEXP w, SEXP p, SEXP P,
                                           SEXP v);
extern "C" SEXP tolvane_fast_pack_pairs(SEXP a, SEXP b, SEXP s, SEXP c, SEXP n_haps,
                                        SEXP n_subjects);
extern "C" SEXP tolvane_fast_packed_hessian_times(SEXP codes, SEXP runs, SEXP w, SEXP p, SEXP P,
                                                  SEXP v);

// Direct enumeration of candidate pairs (enumerate_r.cpp).
extern "C" SEXP tolvane_fast_direct_pairs(SEXP allele1, SEXP allele2, SEXP n_alleles,
                                          SEXP max_completions);

extern "C" SEXP tolvane_fast_count_pairs(SEXP allele1, SEXP allele2, SEXP n_alleles);
extern "C" SEXP tolvane_fast_key_alleles(SEXP keys, SEXP n_alleles);

// The patterns of a window's states (collapse_states_r.cpp).
extern "C" SEXP tolvane_fast_collapse_states(SEXP states, SEXP weight, SEXP bases);
extern "C" SEXP tolvane_fast_count_states(SEXP counts);
extern "C" SEXP tolvane_fast_columns(SEXP x, SEXP cols);
extern "C" SEXP tolvane_fast_haploid_em(SEXP hap1, SEXP hap2, SEXP subject, SEXP weight, SEXP post,
                                        SEXP subject_weight, SEXP n_haps, SEXP tolerance,
                                        SEXP passes, SEXP loglik);
extern "C" SEXP tolvane_fast_pack_columns(SEXP x, SEXP cols);
extern "C" SEXP tolvane_fast_unpack_columns(SEXP bits, SEXP rows, SEXP columns);
extern "C" SEXP tolvane_fast_score_window(SEXP pattern, SEXP hap1, SEXP hap2, SEXP posterior,
                                          SEXP count, SEXP order, SEXP estimated, SEXP effect,
                                          SEXP min_count, SEXP subject, SEXP r, SEXP w, SEXP x,
                                          SEXP root, SEXP arrangements);
extern "C" SEXP tolvane_fast_state_alleles(SEXP states, SEXP rows, SEXP n_alleles);

static const R_CallMethodDef call_methods[] = {
    {"tolvane_fast_ld", reinterpret_cast<DL_FUNC>(&tolvane_fast_ld), 5},
    {"tolvane_fast_popcount", reinterpret_cast<DL_FUNC>(&tolvane_fast_popcount), 0},
    {"tolvane_fast_hill", reinterpret_cast<DL_FUNC>(&tolvane_fast_hill), 2},
    {"tolvane_fast_first_bad_count", reinterpret_cast<DL_FUNC>(&tolvane_fast_first_bad_count), 1},
    {"tolvane_fast_count_integers", reinterpret_cast<DL_FUNC>(&tolvane_fast_count_integers), 1},
    {"tolvane_fast_collapse_counts", reinterpret_cast<DL_FUNC>(&tolvane_fast_collapse_counts), 2},
    {"tolvane_fast_observed_counts", reinterpret_cast<DL_FUNC>(&tolvane_fast_observed_counts), 2},
    {"tolvane_fast_count_alleles", reinterpret_cast<DL_FUNC>(&tolvane_fast_count_alleles), 1},
    {"tolvane_fast_group_sums", reinterpret_cast<DL_FUNC>(&tolvane_fast_group_sums), 3},
    {"tolvane_fast_group_max", reinterpret_cast<DL_FUNC>(&tolvane_fast_group_max), 3},
    {"tolvane_fast_pair_score_sums", reinterpret_cast<DL_FUNC>(&tolvane_fast_pair_score_sums), 8},
    {"tolvane_fast_posterior_weights", reinterpret_cast<DL_FUNC>(&tolvane_fast_posterior_weights),
     7},
    {"tolvane_fast_weighted_crossprod", reinterpret_cast<DL_FUNC>(&tolvane_fast_weighted_crossprod),
     2},
    {"tolvane_fast_subject_copies_cross",
     reinterpret_cast<DL_FUNC>(&tolvane_fast_subject_copies_cross), 6},
    {"tolvane_fast_group_column_sums", reinterpret_cast<DL_FUNC>(&tolvane_fast_group_column_sums),
     4},
    {"tolvane_fast_subject_probs", reinterpret_cast<DL_FUNC>(&tolvane_fast_subject_probs), 6},
    {"tolvane_fast_loglik_gradient", reinterpret_cast<DL_FUNC>(&tolvane_fast_loglik_gradient), 7},
    {"tolvane_fast_tangent_terms", reinterpret_cast<DL_FUNC>(&tolvane_fast_tangent_terms), 8},
    {"tolvane_fast_second_order_check", reinterpret_cast<DL_FUNC>(&tolvane_fast_second_order_check),
     9},
    {"tolvane_fast_hessian_times", reinterpret_cast<DL_FUNC>(&tolvane_fast_hessian_times), 8},
    {"tolvane_fast_pack_pairs", reinterpret_cast<DL_FUNC>(&tolvane_fast_pack_pairs), 6},
    {"tolvane_fast_packed_hessian_times",
     reinterpret_cast<DL_FUNC>(&tolvane_fast_packed_hessian_times), 6},
    {"tolvane_fast_direct_pairs", reinterpret_cast<DL_FUNC>(&tolvane_fast_direct_pairs), 4},
    {"tolvane_fast_count_pairs", reinterpret_cast<DL_FUNC>(&tolvane_fast_count_pairs), 3},
    {"tolvane_fast_key_alleles", reinterpret_cast<DL_FUNC>(&tolvane_fast_key_alleles), 2},
    {"tolvane_fast_collapse_states", reinterpret_cast<DL_FUNC>(&tolvane_fast_collapse_states), 3},
    {"tolvane_fast_count_states", reinterpret_cast<DL_FUNC>(&tolvane_fast_count_states), 1},
    {"tolvane_fast_columns", reinterpret_cast<DL_FUNC>(&tolvane_fast_columns), 2},
    {"tolvane_fast_pack_columns", reinterpret_cast<DL_FUNC>(&tolvane_fast_pack_columns), 2},
    {"tolvane_fast_unpack_columns", reinterpret_cast<DL_FUNC>(&tolvane_fast_unpack_columns), 3},
    {"tolvane_fast_state_alleles", reinterpret_cast<DL_FUNC>(&tolvane_fast_state_alleles), 3},
    {"tolvane_fast_haploid_em", reinterpret_cast<DL_FUNC>(&tolvane_fast_haploid_em), 10},
    {"tolvane_fast_score_window", reinterpret_cast<DL_FUNC>(&tolvane_fast_score_window), 15},
    {nullptr, nullptr, 0}};

extern "C" attribute_visible void R_init_tolvane_fast(DllInfo *dll) {
    R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
