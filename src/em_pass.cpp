// One EM pass over the pair table.
//
// Maximisation: each row j carries the mass m_j = w_j * post_j to both of its
// haplotypes; a haplotype's frequency is its mass over the total 2 * sum m_j.
// Expectation: a pair (a, b) has probability f_a f_b, doubled when a != b
// (Hardy-Weinberg proportions); a subject's probability is the sum over its
// rows, and a row's new posterior is its share of that sum. The
// log-likelihood is sum_s W_s log P_s.
//
// Every sum is formed in ascending index order starting from zero, so the
// results are those of the algorithm written as one loop per step. Rows are
// grouped by subject (the caller has checked this), so a subject's total can
// be formed from its own contiguous rows, in the same order and with the
// same rounding as a gather through pair_subject.

#include <cmath>
#include <cstddef>

#include "tolvane.h"

namespace tolvane {

namespace {

// Posterior-weighted haplotype counts; returns the total mass.
double gather_mass(const pair_table &t, double *hap_mass) {
    for (int k = 0; k < t.n_haps; ++k)
        hap_mass[k] = 0.0;
    double total = 0.0;
    for (int j = 0; j < t.n_pairs; ++j) {
        const double mass = t.pair_weight[j] * t.pair_post[j];
        hap_mass[t.pair_hap1[j] - 1] += mass;
        hap_mass[t.pair_hap2[j] - 1] += mass;
        total += 2.0 * mass;
    }
    return total;
}

} // namespace

double em_pass(const pair_table &t, const pass_scratch &s) {
    const double total = gather_mass(t, s.hap_mass);
    double *const freq = t.hap_freq;
    for (int k = 0; k < t.n_haps; ++k)
        freq[k] = s.hap_mass[k] / total;

    double *const prob = s.pair_prob;
    double loglik = 0.0;
    int row = 0;
    for (int subject = 0; subject < t.n_subjects; ++subject) {
        const int end = row + t.subject_npairs[subject];
        double subject_prob = 0.0;
        for (int j = row; j < end; ++j) {
            const int a = t.pair_hap1[j];
            const int b = t.pair_hap2[j];
            const double p = freq[a - 1] * freq[b - 1];
            prob[j] = (a == b) ? p : 2.0 * p;
            subject_prob += prob[j];
        }
        loglik += static_cast<double>(t.subject_weight[subject]) * std::log(subject_prob);
        for (int j = row; j < end; ++j)
            t.pair_post[j] = prob[j] / subject_prob;
        row = end;
    }
    return loglik;
}

} // namespace tolvane
