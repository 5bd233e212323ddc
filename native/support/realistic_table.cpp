/*
 * Builds a reproducible benchmark table by adding whole subjects until the requested row count is
 * reached. Weights are 1 and each subject's posteriors are equal and sum to 1.
 */
#include "realistic_table.h"

#include <cmath>
#include <random>

em_call realistic_table(std::int64_t rows, int n_haps, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    // Ambiguous sites per subject, 0 to 5.
    std::discrete_distribution<int> ambiguous_sites{30, 20, 20, 15, 10, 5};
    // Zipf with exponent 1 over the haplotype codes.
    std::vector<double> zipf(n_haps);
    // Left unnormalized, since discrete_distribution scales the weights itself.
    for (int k = 0; k < n_haps; ++k)
        zipf[k] = 1.0 / (k + 1);
    std::discrete_distribution<int> haplotype(zipf.begin(), zipf.end());

    em_call t;
    t.n_haps = n_haps;
    // The last subject starts below `rows` and adds at most 16, so the vectors never reallocate.
    t.pair_weight.reserve(rows + 16);
    t.pair_post.reserve(rows + 16);
    t.pair_hap1.reserve(rows + 16);
    t.pair_hap2.reserve(rows + 16);
    t.pair_subject.reserve(rows + 16);
    while (static_cast<std::int64_t>(t.pair_hap1.size()) < rows) {
        const int h = ambiguous_sites(rng);
        // Sites 0 and 1 give one row, and 5 sites give 1 << 4 = 16.
        const int npairs = h <= 1 ? 1 : 1 << (h - 1);
        ++t.n_subjects;
        t.subject_npairs.push_back(npairs);
        t.subject_weight.push_back(1);
        for (int k = 0; k < npairs; ++k) {
            t.pair_hap1.push_back(1 + haplotype(rng));
            t.pair_hap2.push_back(1 + haplotype(rng));
            t.pair_subject.push_back(t.n_subjects);
            t.pair_weight.push_back(1.0);
            t.pair_post.push_back(1.0 / npairs);
        }
    }
    t.n_pairs = static_cast<int>(t.pair_hap1.size());
    t.hap_freq.assign(n_haps, 0.0);
    return t;
}
