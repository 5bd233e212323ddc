// The Hessian-vector products of the check of maxima
// (src/fast/hessian_products.h), unpacked and packed, against a
// transcription that adds every term straight into memory, one loop per
// step, on random pair tables: subjects' pairs in runs or apart,
// multiplicities other than 1 and 2, haplotypes of frequency 0 (P = 0
// where a subject's pairs all hold one), and corrupt codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fast/hessian_products.h"

namespace {

// Codes in a, b and s count from 1. The vectors a, b, s and c have one entry per pair, w one per
// subject, p and v one per haplotype.
struct table {
    std::vector<int> a, b, s;
    std::vector<double> c, w, p, v;
    std::size_t n_subjects, n_haps;
    // The model only points into this table's vectors, so the table must outlive it and its
    // vectors must not grow while it is in use.
    tolvane_fast::pair_model model() const {
        return {a.data(), b.data(), s.data(), c.data(), a.size(), n_subjects, n_haps};
    }
};

// Pairs are drawn independently, so a subject may have none and a pair may occur twice. With
// odd_c, pairs 1, 5, 9 and so on get 0.75, so a table of one pair keeps its regular multiplicity.
table random_table(std::mt19937 &rng, std::size_t pairs, bool sorted, bool odd_c) {
    table t;
    t.n_subjects = 1 + rng() % 12;
    t.n_haps = 1 + rng() % 9;
    for (std::size_t i = 0; i < pairs; ++i) {
        const int a = 1 + static_cast<int>(rng() % t.n_haps);
        const int b = 1 + static_cast<int>(rng() % t.n_haps);
        t.a.push_back(a);
        t.b.push_back(b);
        t.s.push_back(1 + static_cast<int>(rng() % t.n_subjects));
        t.c.push_back(odd_c && i % 4 == 1 ? 0.75 : a == b ? 1.0 : 2.0);
    }
    // Sorting s alone is enough: a and b were drawn without regard to s, and c depends on the
    // codes and the position, so no other column has to move along.
    if (sorted)
        std::sort(t.s.begin(), t.s.end());
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::size_t h = 0; h < t.n_haps; ++h) {
        // Of the sizes the test uses, only 30 is divisible by 3, so only those tables give the
        // first haplotype frequency 0.
        t.p.push_back(h == 0 && pairs % 3 == 0 ? 0.0 : u(rng));
        t.v.push_back(u(rng) - 0.5);
    }
    for (std::size_t k = 0; k < t.n_subjects; ++k)
        t.w.push_back(0.5 + static_cast<double>(rng() % 5));
    return t;
}

// Stricter than ==: 0.0 and -0.0 differ, and a NaN matches only a NaN of the same sign and
// payload. The test for empty keeps memcmp from being handed null pointers.
bool same_bits(const std::vector<double> &x, const std::vector<double> &y) {
    return x.size() == y.size() &&
           (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}

// H v as the vectorised R evaluates it: each step a loop over the pairs,
// every sum straight into memory in pair order.
std::vector<double> plain_product(const table &t, const std::vector<double> &P) {
    // Worked by hand for one pair with a = b, c = 1, p = 0.5, v = 0.2 and P = 0.25: u = (0.1 +
    // 0.1) / 0.25 = 0.8, x = 4w, at_a and at_b are each 4w * (0.2 - 0.8 * 0.5) = -0.8w, and hv =
    // -1.6w.
    const std::size_t n = t.a.size();
    std::vector<double> u(t.n_subjects, 0.0), hv(t.n_haps, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        u[t.s[i] - 1] +=
            t.c[i] * (t.v[t.a[i] - 1] * t.p[t.b[i] - 1] + t.v[t.b[i] - 1] * t.p[t.a[i] - 1]);
    // This division also runs for subjects without pairs; whatever it gives there is never read,
    // as the later loops reach u only through a pair's subject.
    for (std::size_t j = 0; j < t.n_subjects; ++j)
        u[j] = u[j] / P[j];
    std::vector<double> x(n), at_a(n), at_b(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = t.w[t.s[i] - 1] * t.c[i] / P[t.s[i] - 1];
    for (std::size_t i = 0; i < n; ++i)
        at_a[i] = x[i] * (t.v[t.b[i] - 1] - u[t.s[i] - 1] * t.p[t.b[i] - 1]);
    for (std::size_t i = 0; i < n; ++i)
        at_b[i] = x[i] * (t.v[t.a[i] - 1] - u[t.s[i] - 1] * t.p[t.a[i] - 1]);
    // All terms at a are added before any term at b. Merging the two loops would change the order
    // of the additions, hence the rounding, and the comparison is to the bit.
    for (std::size_t i = 0; i < n; ++i)
        hv[t.a[i] - 1] += at_a[i];
    for (std::size_t i = 0; i < n; ++i)
        hv[t.b[i] - 1] += at_b[i];
    return hv;
}

TEST(FastHessian, ProductsAreThoseOfAPlainTranscription) {
    std::mt19937 rng(2027);
    int packed_tables = 0;
    for (int round = 0; round < 200; ++round) {
        for (const std::size_t pairs : {1, 2, 7, 30, 301}) {
            // Order alternates by round and odd multiplicities come every fifth round, so both
            // kinds of multiplicity meet sorted and unsorted subjects.
            const bool sorted = round % 2 == 0;
            const table t = random_table(rng, pairs, sorted, round % 5 == 4);
            const tolvane_fast::pair_model m = t.model();
            std::vector<double> P(t.n_subjects, 0.0);
            tolvane_fast::subject_probs(m, t.p.data(), P.data());
            const std::vector<double> expected = plain_product(t, P);
            // Starting hv at -1 exposes a product that adds to its output or leaves an entry
            // unwritten, which zeros could hide.
            std::vector<double> scratch(3 * t.n_subjects), hv(t.n_haps, -1.0);
            ASSERT_TRUE(tolvane_fast::hessian_times(m, t.w.data(), t.p.data(), P.data(), t.v.data(),
                                                    scratch.data(), hv.data()));
            EXPECT_TRUE(same_bits(hv, expected)) << pairs << " pairs, round " << round;

            std::vector<std::uint16_t> codes(2 * pairs);
            std::vector<int> runs(2 * t.n_subjects);
            const std::size_t n_runs = tolvane_fast::pack_pairs(m, codes.data(), runs.data());
            // Packing applies exactly where the subjects come in runs and
            // the multiplicities are those of the codes.
            bool packable = true;
            for (std::size_t i = 0; i < pairs; ++i) {
                packable &= t.c[i] == (t.a[i] == t.b[i] ? 1.0 : 2.0);
                // Subjects must not decrease, which is more than being contiguous: 2, 2, 1 comes
                // in runs but counts as not packable.
                packable &= i == 0 || t.s[i] >= t.s[i - 1];
            }
            // There is at least one pair in every table, so a result of 0 can only mean that
            // packing was declined.
            EXPECT_EQ(n_runs > 0, packable);
            if (n_runs == 0)
                continue;
            ++packed_tables;
            const tolvane_fast::packed_pairs q = {codes.data(), runs.data(), pairs,
                                                  n_runs,       t.n_haps,    t.n_subjects};
            std::vector<double> packed(t.n_haps, -1.0);
            // The scratch still holds what the unpacked product left in it, so the packed one must
            // not rely on cleared storage.
            ASSERT_TRUE(tolvane_fast::packed_hessian_times(
                q, t.w.data(), t.p.data(), P.data(), t.v.data(), scratch.data(), packed.data()));
            EXPECT_TRUE(same_bits(packed, expected)) << pairs << " pairs, round " << round;

            // A code beyond the haplotypes, or a run past the pairs, is
            // refused before anything is read through it.
            std::vector<std::uint16_t> bad_codes = codes;
            // Only the very last code is spoilt, so a check that stops short of the end would miss
            // it.
            bad_codes[2 * (pairs - 1) + 1] = static_cast<std::uint16_t>(t.n_haps + 1);
            const tolvane_fast::packed_pairs bad_q = {bad_codes.data(), runs.data(), pairs,
                                                      n_runs,           t.n_haps,    t.n_subjects};
            EXPECT_FALSE(tolvane_fast::packed_hessian_times(bad_q, t.w.data(), t.p.data(), P.data(),
                                                            t.v.data(), scratch.data(),
                                                            packed.data()));
            // Cut to the entries in use: runs has room for every subject, and with fewer runs than
            // subjects back() would otherwise change a slot that is not read.
            std::vector<int> bad_runs(runs.begin(),
                                      runs.begin() + static_cast<std::ptrdiff_t>(2 * n_runs));
            bad_runs.back() += 1;
            const tolvane_fast::packed_pairs past = {codes.data(), bad_runs.data(), pairs,
                                                     n_runs,       t.n_haps,        t.n_subjects};
            EXPECT_FALSE(tolvane_fast::packed_hessian_times(
                past, t.w.data(), t.p.data(), P.data(), t.v.data(), scratch.data(), packed.data()));
        }
    }
    // Guards against the continue above skipping the packed half unnoticed. Even rounds without
    // odd multiplicities alone give 80 * 5 = 400 packable tables.
    EXPECT_GT(packed_tables, 100);
    // Unpacked, a haplotype or subject code out of range is refused.
    std::mt19937 again(7);
    table t = random_table(again, 30, true, false);
    // P is simply set to 1, since only the refusal is checked here and not the values.
    std::vector<double> P(t.n_subjects, 1.0), scratch(3 * t.n_subjects), hv(t.n_haps);
    t.b[29] = static_cast<int>(t.n_haps) + 1;
    EXPECT_FALSE(tolvane_fast::hessian_times(t.model(), t.w.data(), t.p.data(), P.data(),
                                             t.v.data(), scratch.data(), hv.data()));
    // Code 1 is valid for any table, so the next refusal can come only from the subject code.
    // Subject 0 lies just below the range, as the haplotype code above lay just beyond it.
    t.b[29] = 1;
    t.s[0] = 0;
    EXPECT_FALSE(tolvane_fast::hessian_times(t.model(), t.w.data(), t.p.data(), P.data(),
                                             t.v.data(), scratch.data(), hv.data()));
}

} // namespace
