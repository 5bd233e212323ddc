// The pair sums of the check of maxima (src/fast/likelihood.h) against a
// transcription that adds every term straight into memory, on random pair
// tables whose subjects' pairs are apart at times (so that the running
// sum of a subject must be stored and taken up again).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "fast/likelihood.h"

namespace {

// Pair i joins haplotypes a[i] and b[i] for subject s[i], all counted from 1, with factor c[i]; w
// is per subject and p per haplotype. model() passes pointers into these vectors, so the table
// must outlive the model and its vectors must not grow meanwhile.
struct table {
    std::vector<int> a, b, s;
    std::vector<double> c, w, p;
    std::size_t n_subjects, n_haps;
    tolvane_fast::pair_model model() const {
        return {a.data(), b.data(), s.data(), c.data(), a.size(), n_subjects, n_haps};
    }
};

table random_table(std::mt19937 &rng, std::size_t pairs, bool sorted) {
    table t;
    t.n_subjects = 1 + rng() % 12;
    t.n_haps = 1 + rng() % 9;
    for (std::size_t i = 0; i < pairs; ++i) {
        const int a = 1 + static_cast<int>(rng() % t.n_haps);
        const int b = 1 + static_cast<int>(rng() % t.n_haps);
        t.a.push_back(a);
        t.b.push_back(b);
        t.s.push_back(1 + static_cast<int>(rng() % t.n_subjects));
        // An unordered pair of different haplotypes stands for two orders, so it counts twice.
        t.c.push_back(a == b ? 1.0 : 2.0);
    }
    // Only s is sorted: c depends on a and b alone, so the rows stay consistent while each
    // subject's pairs become adjacent.
    if (sorted)
        std::sort(t.s.begin(), t.s.end());
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // With 0 or 30 pairs the first haplotype gets probability zero, so zero terms are covered too.
    for (std::size_t h = 0; h < t.n_haps; ++h)
        t.p.push_back(h == 0 && pairs % 3 == 0 ? 0.0 : u(rng));
    for (std::size_t k = 0; k < t.n_subjects; ++k)
        t.w.push_back(1 + rng() % 5);
    return t;
}

bool same_bits(const std::vector<double> &x, const std::vector<double> &y) {
    // Comparing bytes shows even a last-bit rounding difference, and tells 0.0 from -0.0. The
    // empty case is kept away from memcmp, whose pointers must be valid even for size zero.
    return x.size() == y.size() &&
           (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}

TEST(FastLikelihood, SumsAreThoseOfAPlainPassInPairOrder) {
    std::mt19937 rng(1224);
    for (const std::size_t pairs : {0, 1, 2, 7, 30, 301}) {
        for (const bool sorted : {true, false}) {
            const table t = random_table(rng, pairs, sorted);
            const tolvane_fast::pair_model m = t.model();
            // The -1 fill shows up any entry left unwritten; a subject without pairs must come out
            // as 0.
            std::vector<double> P(t.n_subjects, -1.0), expected(t.n_subjects, 0.0);
            for (std::size_t i = 0; i < pairs; ++i)
                expected[t.s[i] - 1] += t.c[i] * t.p[t.a[i] - 1] * t.p[t.b[i] - 1];
            tolvane_fast::subject_probs(m, t.p.data(), P.data());
            EXPECT_TRUE(same_bits(P, expected)) << pairs << " pairs";

            std::vector<double> g(t.n_haps, -1.0), g_expected(t.n_haps, 0.0);
            // All a terms are added before any b term, because the order of additions decides the
            // rounding. A homozygous pair adds p in both passes, giving 2p, the derivative of p *
            // p.
            for (std::size_t i = 0; i < pairs; ++i)
                g_expected[t.a[i] - 1] +=
                    t.w[t.s[i] - 1] * t.c[i] / P[t.s[i] - 1] * t.p[t.b[i] - 1];
            for (std::size_t i = 0; i < pairs; ++i)
                g_expected[t.b[i] - 1] +=
                    t.w[t.s[i] - 1] * t.c[i] / P[t.s[i] - 1] * t.p[t.a[i] - 1];
            tolvane_fast::loglik_gradient(m, t.w.data(), t.p.data(), P.data(), g.data());
            EXPECT_TRUE(same_bits(g, g_expected)) << pairs << " pairs";

            // The support: every other haplotype, from the last.
            std::vector<int> at(t.n_haps, 0);
            std::size_t k = 0;
            // Ranks run against haplotype order, with 0 for those outside the support: five
            // haplotypes give at = {3, 0, 2, 0, 1} and k = 3.
            for (std::size_t h = t.n_haps; h-- > 0;)
                if ((t.n_haps - 1 - h) % 2 == 0)
                    at[h] = static_cast<int>(++k);
            std::vector<double> hessian(k * k, -1.0), grads(t.n_subjects * k, -1.0);
            std::vector<double> h_expected(k * k, 0.0), g2_expected(t.n_subjects * k, 0.0);
            for (std::size_t i = 0; i < pairs; ++i) {
                const int ra = at[t.a[i] - 1], rb = at[t.b[i] - 1];
                // Each pair adds to the cell (ra, rb) alone, not to its mirror image, so the
                // expected matrix need not be symmetric.
                if (ra > 0 && rb > 0)
                    h_expected[(ra - 1) + (rb - 1) * k] += t.w[t.s[i] - 1] * t.c[i] / P[t.s[i] - 1];
            }
            // Only the haplotype differentiated by must be in the support; its partner's
            // probability counts either way. These are derivatives of each subject's sum, so
            // neither w nor P enters.
            for (std::size_t i = 0; i < pairs; ++i)
                if (at[t.a[i] - 1] > 0)
                    g2_expected[(t.s[i] - 1) + (at[t.a[i] - 1] - 1) * t.n_subjects] +=
                        t.c[i] * t.p[t.b[i] - 1];
            for (std::size_t i = 0; i < pairs; ++i)
                if (at[t.b[i] - 1] > 0)
                    g2_expected[(t.s[i] - 1) + (at[t.b[i] - 1] - 1) * t.n_subjects] +=
                        t.c[i] * t.p[t.a[i] - 1];
            tolvane_fast::tangent_terms(m, t.w.data(), t.p.data(), P.data(), at.data(), k,
                                        hessian.data(), grads.data());
            EXPECT_TRUE(same_bits(hessian, h_expected)) << pairs << " pairs";
            EXPECT_TRUE(same_bits(grads, g2_expected)) << pairs << " pairs";
        }
    }
}

} // namespace
