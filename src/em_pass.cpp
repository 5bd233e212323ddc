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
// step. The order of the work differs where that changes no rounding:
// - rows are grouped by subject (the caller has checked this), so P_s can be
//   summed along the subject's own contiguous rows, with the same rounding
//   as a gather through pair_subject;
// - the rows are taken in chunks of whole subjects, small enough to stay in
//   cache between the steps that revisit them;
// - the masses of the next pass are gathered as the posteriors are written,
//   in ascending row order, first haplotype before second.

#include <cmath>
#include <cstring>

#include "tolvane.h"

namespace tolvane {

namespace {

// Rows per chunk, at least; a chunk ends at a subject boundary.
constexpr int chunk_rows = 1024;

#if defined(__GNUC__)
// Two doubles in one SSE2 (or NEON) register, and bit masks over them.
typedef double double2 __attribute__((vector_size(16)));
typedef long long mask2 __attribute__((vector_size(16)));

inline double2 load2(const double *p) {
    double2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store2(double *p, double2 v) { std::memcpy(p, &v, sizeof v); }

// A running sum that restarts at each subject: sum = (same ? sum : 0) + q.
// The choice is a bit mask, so that no branch follows the ragged subject
// boundaries and the sum never leaves its register; 0 + q is exactly q.
class subject_sum {
  public:
    double add(bool same_subject, double q) {
        const mask2 keep = {-static_cast<long long>(same_subject), 0};
        sum_ = reinterpret_cast<double2>(reinterpret_cast<mask2>(sum_) & keep) + double2{q, 0.0};
        return sum_[0];
    }

  private:
    double2 sum_ = {0.0, 0.0};
};

// freq = mass / total, then mass = 0, two haplotypes at a time: a division
// of two lanes rounds each lane as a scalar division does.
void frequencies_from_mass(double *freq, double *mass, int n_haps, double total) {
    const double2 totals = {total, total};
    const double2 zero = {0.0, 0.0};
    int k = 0;
    for (; k + 2 <= n_haps; k += 2) {
        store2(freq + k, load2(mass + k) / totals);
        store2(mass + k, zero);
    }
    for (; k < n_haps; ++k) {
        freq[k] = mass[k] / total;
        mass[k] = 0.0;
    }
}
#else
class subject_sum {
  public:
    double add(bool same_subject, double q) {
        sum_ = (same_subject ? sum_ : 0.0) + q;
        return sum_;
    }

  private:
    double sum_ = 0.0;
};

void frequencies_from_mass(double *freq, double *mass, int n_haps, double total) {
    for (int k = 0; k < n_haps; ++k) {
        freq[k] = mass[k] / total;
        mass[k] = 0.0;
    }
}
#endif

} // namespace

double gather_mass(const pair_table &t, const pass_scratch &s) {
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
    double *const freq = t.hap_freq;
    double *const mass = s.hap_mass;
    frequencies_from_mass(freq, mass, t.n_haps, total);

    const double *const weight = t.pair_weight;
    double *const post = t.pair_post;
    const int *const hap1 = t.pair_hap1;
    const int *const hap2 = t.pair_hap2;
    const int *const subject = t.pair_subject;
    const int *const npairs = t.subject_npairs;
    double *const subject_prob = s.subject_prob;

    double loglik = 0.0;
    double next_total = 0.0;
    subject_sum running;
    int previous = 0; // subject code of the row before, 0 before the first
    int first_subject = 0;
    int first_row = 0;
    while (first_subject < t.n_subjects) {
        int end_subject = first_subject;
        int end_row = first_row;
        while (end_subject < t.n_subjects && end_row - first_row < chunk_rows)
            end_row += npairs[end_subject++];

        // Pair probabilities, kept in pair_post until their subject's total
        // is known; the total after a subject's last row is P_s.
        for (int j = first_row; j < end_row; ++j) {
            const int a = hap1[j];
            const int b = hap2[j];
            const double p = freq[a - 1] * freq[b - 1];
            const double q = (a == b) ? p : 2.0 * p;
            post[j] = q;
            subject_prob[subject[j] - 1] = running.add(subject[j] == previous, q);
            previous = subject[j];
        }

        // Log terms in subject order; a subject without rows has P_s = 0.
        for (int i = first_subject; i < end_subject; ++i) {
            const double prob = npairs[i] > 0 ? subject_prob[i] : 0.0;
            loglik += static_cast<double>(t.subject_weight[i]) * std::log(prob);
        }

        // Posteriors, and the masses they give the next pass.
        for (int j = first_row; j < end_row; ++j) {
            post[j] = post[j] / subject_prob[subject[j] - 1];
            const double m = weight[j] * post[j];
            mass[hap1[j] - 1] += m;
            mass[hap2[j] - 1] += m;
            next_total += 2.0 * m;
        }

        first_subject = end_subject;
        first_row = end_row;
    }
    total = next_total;
    return loglik;
}

double em_pass(const pair_table &t, const pass_scratch &s) {
    double total = gather_mass(t, s);
    return em_pass_continued(t, s, total);
}

} // namespace tolvane
