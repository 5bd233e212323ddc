// One EM pass over the pair table.
//
// Maximisation: each row j carries the mass m_j = w_j * post_j to both of its
// haplotypes; a haplotype's frequency is its mass over the total 2 * sum m_j.
// Expectation: a pair (a, b) has probability q = f_a f_b, doubled when
// a != b (Hardy-Weinberg proportions); a subject's probability P_s is the sum
// of q over its rows, and a row's new posterior is q / P_s. The
// log-likelihood is sum_s W_s log P_s.
//
// Every sum is formed in ascending index order starting from zero, so the
// results are bit for bit those of the algorithm written as one loop per
// step. The work is arranged differently where that changes no rounding:
// - rows are grouped by subject (the caller has checked this), so P_s is
//   summed along the subject's own contiguous rows, with the same additions
//   as a gather through pair_subject;
// - rows are taken in chunks of whole subjects, small enough to stay in
//   cache while the steps revisit them;
// - the masses of the next pass are gathered as the posteriors are written,
//   in ascending row order, first haplotype before second;
// - with SSE2, two rows or two haplotypes share one instruction wherever
//   their arithmetic is independent (each lane rounds as a scalar does),
//   and every sum still takes its terms one at a time, in order.

#include <cmath>

#include "tolvane.h"

#if defined(__SSE2__) && !defined(TOLVANE_NO_SIMD)
#define TOLVANE_SSE2 1
#include <emmintrin.h>
#endif

namespace tolvane {

namespace {

// Rows per chunk, at least; a chunk ends at a subject boundary. About 300 KB
// of row data, which stays in the second-level cache while the steps
// revisit it; smaller chunks pay more for the switches between steps.
constexpr int chunk_rows = 8192;

struct rows_view {
    const double *weight;
    double *post;
    const int *hap1;
    const int *hap2;
    const int *subject;
};

// P_s as a running sum over the rows that restarts at each subject:
// sum = (same subject ? sum : 0) + q, where 0 + q is exactly q. The choice
// is a bit mask, so that no branch follows the ragged subject boundaries.
class subject_sum {
  public:
#if TOLVANE_SSE2
    double add(__m128d keep, __m128d q) {
        sum_ = _mm_add_sd(_mm_and_pd(sum_, keep), q);
        return _mm_cvtsd_f64(sum_);
    }
    double add(bool same_subject, double q) {
        const __m128d keep = _mm_castsi128_pd(_mm_set1_epi32(-static_cast<int>(same_subject)));
        return add(keep, _mm_set_sd(q));
    }

  private:
    __m128d sum_ = _mm_setzero_pd();
#else
    double add(bool same_subject, double q) {
        sum_ = (same_subject ? sum_ : 0.0) + q;
        return sum_;
    }

  private:
    double sum_ = 0.0;
#endif
};

// freq = mass / total, then mass = 0 for the next gathering.
void frequencies_from_mass(double *freq, double *mass, int n_haps, double total) {
    int k = 0;
#if TOLVANE_SSE2
    const __m128d totals = _mm_set1_pd(total);
    for (; k + 2 <= n_haps; k += 2) {
        _mm_storeu_pd(freq + k, _mm_div_pd(_mm_loadu_pd(mass + k), totals));
        _mm_storeu_pd(mass + k, _mm_setzero_pd());
    }
#endif
    for (; k < n_haps; ++k) {
        freq[k] = mass[k] / total;
        mass[k] = 0.0;
    }
}

// q of row j: f_a f_b, doubled when its two codes differ.
double pair_probability(const rows_view &r, const double *freq, int j) {
    const int a = r.hap1[j];
    const int b = r.hap2[j];
    const double p = freq[a - 1] * freq[b - 1];
    return (a == b) ? p : 2.0 * p;
}

// Pair probabilities of rows [begin, end), kept in pair_post until their
// subject's total is known; subject_prob[s] holds the running total, which
// after the subject's last row is P_s. Each row's subject is compared with
// that of the row before it; the table's first row has none.
void pair_probabilities(const rows_view &r, const double *freq, double *subject_prob, int begin,
                        int end, subject_sum &running) {
    int j = begin;
    if (j == 0 && end > 0) {
        const double q = pair_probability(r, freq, 0);
        r.post[0] = q;
        subject_prob[r.subject[0] - 1] = running.add(false, q);
        j = 1;
    }
#if TOLVANE_SSE2
    for (; j + 2 <= end; j += 2) {
        const __m128d fa =
            _mm_loadh_pd(_mm_load_sd(freq + r.hap1[j] - 1), freq + r.hap1[j + 1] - 1);
        const __m128d fb =
            _mm_loadh_pd(_mm_load_sd(freq + r.hap2[j] - 1), freq + r.hap2[j + 1] - 1);
        const __m128d p = _mm_mul_pd(fa, fb);
        // Doubled where the codes differ: p + p is exactly 2p, and where they
        // are equal p = f_a^2 is never -0, so p + 0 is exactly p.
        const __m128i codes_equal =
            _mm_cmpeq_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(r.hap1 + j)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r.hap2 + j)));
        const __m128d same = _mm_castsi128_pd(_mm_unpacklo_epi32(codes_equal, codes_equal));
        const __m128d q = _mm_add_pd(p, _mm_andnot_pd(same, p));
        _mm_storeu_pd(r.post + j, q);

        // Subjects of rows j, j + 1 against those of rows j - 1, j.
        const __m128i subjects = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r.subject + j));
        const __m128i before =
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r.subject + j - 1));
        const __m128i subjects_equal = _mm_cmpeq_epi32(subjects, before);
        const __m128d keep = _mm_castsi128_pd(_mm_unpacklo_epi32(subjects_equal, subjects_equal));
        subject_prob[r.subject[j] - 1] = running.add(keep, q);
        subject_prob[r.subject[j + 1] - 1] =
            running.add(_mm_unpackhi_pd(keep, keep), _mm_unpackhi_pd(q, q));
    }
#endif
    for (; j < end; ++j) {
        const double q = pair_probability(r, freq, j);
        r.post[j] = q;
        subject_prob[r.subject[j] - 1] = running.add(r.subject[j] == r.subject[j - 1], q);
    }
}

// Adds W_s log P_s for subjects [begin, end), in order.
double add_log_terms(double loglik, const int *subject_weight, const double *subject_prob,
                     int begin, int end) {
    for (int s = begin; s < end; ++s)
        loglik += static_cast<double>(subject_weight[s]) * std::log(subject_prob[s]);
    return loglik;
}

// Posteriors q / P_s of rows [begin, end), and the masses they carry into
// the next pass; returns the running total of 2 m_j.
double posteriors_and_mass(const rows_view &r, const double *subject_prob, double *mass, int begin,
                           int end, double total) {
    int j = begin;
#if TOLVANE_SSE2
    for (; j + 2 <= end; j += 2) {
        const __m128d prob = _mm_loadh_pd(_mm_load_sd(subject_prob + r.subject[j] - 1),
                                          subject_prob + r.subject[j + 1] - 1);
        const __m128d x = _mm_div_pd(_mm_loadu_pd(r.post + j), prob);
        _mm_storeu_pd(r.post + j, x);
        const __m128d m = _mm_mul_pd(_mm_loadu_pd(r.weight + j), x);
        const __m128d twice = _mm_add_pd(m, m); // exactly 2m
        const double m0 = _mm_cvtsd_f64(m);
        const double m1 = _mm_cvtsd_f64(_mm_unpackhi_pd(m, m));
        mass[r.hap1[j] - 1] += m0;
        mass[r.hap2[j] - 1] += m0;
        total += _mm_cvtsd_f64(twice);
        mass[r.hap1[j + 1] - 1] += m1;
        mass[r.hap2[j + 1] - 1] += m1;
        total += _mm_cvtsd_f64(_mm_unpackhi_pd(twice, twice));
    }
#endif
    for (; j < end; ++j) {
        r.post[j] = r.post[j] / subject_prob[r.subject[j] - 1];
        const double m = r.weight[j] * r.post[j];
        mass[r.hap1[j] - 1] += m;
        mass[r.hap2[j] - 1] += m;
        total += 2.0 * m;
    }
    return total;
}

} // namespace

double start_passes(const pair_table &t, const pass_scratch &s) {
    // A subject without rows has P_s = 0 in every pass; no row writes it.
    for (int i = 0; i < t.n_subjects; ++i)
        if (t.subject_npairs[i] == 0)
            s.subject_prob[i] = 0.0;

    double *const mass = s.hap_mass;
    for (int k = 0; k < t.n_haps; ++k)
        mass[k] = 0.0;
    double total = 0.0;
    for (int j = 0; j < t.n_pairs; ++j) {
        const double m = t.pair_weight[j] * t.pair_post[j];
        mass[t.pair_hap1[j] - 1] += m;
        mass[t.pair_hap2[j] - 1] += m;
        total += 2.0 * m;
    }
    return total;
}

double em_pass_continued(const pair_table &t, const pass_scratch &s, double &total) {
    frequencies_from_mass(t.hap_freq, s.hap_mass, t.n_haps, total);

    const rows_view rows{t.pair_weight, t.pair_post, t.pair_hap1, t.pair_hap2, t.pair_subject};
    const int n = t.n_pairs;
    double loglik = 0.0;
    double next_total = 0.0;
    subject_sum running;
    int first_subject = 0;
    int first_row = 0;
    while (first_row < n) {
        int end_row = (n - first_row > chunk_rows) ? first_row + chunk_rows : n;
        while (end_row < n && t.pair_subject[end_row] == t.pair_subject[end_row - 1])
            ++end_row;
        // Subjects up to the last row's, with any rowless ones among them.
        const int end_subject = (end_row < n) ? t.pair_subject[end_row - 1] : t.n_subjects;

        pair_probabilities(rows, t.hap_freq, s.subject_prob, first_row, end_row, running);
        loglik =
            add_log_terms(loglik, t.subject_weight, s.subject_prob, first_subject, end_subject);
        next_total =
            posteriors_and_mass(rows, s.subject_prob, s.hap_mass, first_row, end_row, next_total);

        first_subject = end_subject;
        first_row = end_row;
    }
    // Subjects after the last row (or all of them when there are no rows).
    loglik = add_log_terms(loglik, t.subject_weight, s.subject_prob, first_subject, t.n_subjects);

    total = next_total;
    return loglik;
}

double em_pass(const pair_table &t, const pass_scratch &s) {
    double total = start_passes(t, s);
    return em_pass_continued(t, s, total);
}

} // namespace tolvane
