/*
 * Computes EM haplotype frequencies with one simple loop per step. `em` allocates the scratch,
 * then repeats em_pass until the log-likelihood settles or the pass limit is reached. Each pass
 * turns the current posteriors into frequencies and those into new posteriors, so pair_post
 * carries the state from one pass to the next.
 */
#include "oracle.h"

#include <climits>
#include <cmath>
#include <vector>

namespace oracle {

double em_pass(const tolvane::pair_table &t, const tolvane::pass_scratch &s) {
    // 1. Clear the haplotype masses.
    for (int k = 0; k < t.n_haps; ++k)
        s.hap_mass[k] = 0.0;
    // 2. Row masses, gathered by both haplotypes of each row.
    double total = 0.0;
    for (int j = 0; j < t.n_pairs; ++j) {
        s.pair_mass[j] = t.pair_weight[j] * t.pair_post[j];
        // A homozygous row adds its mass twice to one haplotype, matching the 2.0 in total, so the
        // frequencies sum to 1. In the worked example haplotype 1 gets 2 + 0.5 + 1 = 3.5 of 6.
        s.hap_mass[t.pair_hap1[j] - 1] += s.pair_mass[j];
        s.hap_mass[t.pair_hap2[j] - 1] += s.pair_mass[j];
        total += 2.0 * s.pair_mass[j];
    }
    // 3. Frequencies.
    for (int k = 0; k < t.n_haps; ++k)
        t.hap_freq[k] = s.hap_mass[k] / total;
    // 4. Pair probabilities in Hardy-Weinberg proportions.
    for (int j = 0; j < t.n_pairs; ++j) {
        const int a = t.pair_hap1[j];
        const int b = t.pair_hap2[j];
        const double p = t.hap_freq[a - 1] * t.hap_freq[b - 1];
        s.pair_prob[j] = (a != b) ? 2.0 * p : p;
    }
    // 5. Subject totals, gathered through pair_subject.
    for (int i = 0; i < t.n_subjects; ++i)
        s.subject_prob[i] = 0.0;
    for (int j = 0; j < t.n_pairs; ++j)
        s.subject_prob[t.pair_subject[j] - 1] += s.pair_prob[j];
    // 6. Log-likelihood.
    double loglik = 0.0;
    // A subject without rows has probability 0: its term is -inf, or NaN if its weight is also 0.
    for (int i = 0; i < t.n_subjects; ++i)
        loglik += static_cast<double>(t.subject_weight[i]) * std::log(s.subject_prob[i]);
    // 7. Posteriors, subject by subject along the running sum of the groups.
    int r = 0;
    // Relies on rows sorted by subject and group sizes adding up to n_pairs.
    for (int i = 0; i < t.n_subjects; ++i) {
        for (int k = 0; k < t.subject_npairs[i]; ++k) {
            t.pair_post[r] = s.pair_prob[r] / s.subject_prob[i];
            ++r;
        }
    }
    // 8.
    return loglik;
}

void em(double *tolerance, int *max_pass, int *pass_count, int *converged, double *hap_freq,
        int *n_pairs, double *pair_weight, double *pair_post, int *pair_hap1, int *pair_hap2,
        int *pair_subject, int *subject_weight, int *subject_npairs, int *n_subjects,
        double *loglik, int *n_haps) {
    std::vector<double> pair_mass(*n_pairs), hap_mass(*n_haps), pair_prob(*n_pairs),
        subject_prob(*n_subjects);
    const tolvane::pair_table t{*n_pairs,       *n_subjects,    *n_haps,   pair_weight,
                                pair_post,      pair_hap1,      pair_hap2, pair_subject,
                                subject_weight, subject_npairs, hap_freq};
    const tolvane::pass_scratch s{pair_mass.data(), hap_mass.data(), pair_prob.data(),
                                  subject_prob.data()};
    // A wide counter, so that a limit of INT_MAX is run as written.
    long long pass = 2;
    // The first pass is number 2, so a limit below 2 leaves everything but pass_count as it was.
    while (pass <= *max_pass) {
        const double L = oracle::em_pass(t, s);
        // The comparison is strict and false for NaN, so a tolerance of 0 never stops the run. On
        // convergence loglik keeps the previous value and pass is not advanced; without it,
        // converged keeps the caller's value.
        if (*tolerance > std::fabs(*loglik - L)) {
            *converged = 1;
            break;
        }
        ++pass;
        *loglik = L;
    }
    *pass_count = pass > INT_MAX ? INT_MAX : static_cast<int>(pass);
}

} // namespace oracle
