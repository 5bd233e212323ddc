// The collapse of a window's states (src/fast/collapse_states.h) against
// a reference that orders the state vectors themselves, on random states
// with missing markers, zero counts and both ways of ranking the keys; the
// pair counts and key alleles of src/fast/enumerate.h against their
// definitions.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "fast/collapse_states.h"
#include "fast/enumerate.h"
#include "fast/ld_bits.h"

namespace {

using tolvane_fast::missing_genotype;

TEST(FastStates, PatternsAreTheOrderedDistinctStateVectors) {
    std::mt19937 rng(1812);
    for (int trial = 0; trial < 60; ++trial) {
        // Up to 12 markers of up to 10 states: ranges from a few keys to
        // 10^12, past the table, so both ways of ranking are taken.
        const std::size_t m = 1 + rng() % 12, n = 1 + rng() % 300;
        std::vector<double> bases(m);
        std::vector<std::vector<int>> states(m, std::vector<int>(n));
        for (std::size_t j = 0; j < m; ++j) {
            bases[j] = 1 + static_cast<double>(rng() % 10);
            // Few distinct values, so that subjects share patterns.
            const int used = 1 + static_cast<int>(rng() % static_cast<unsigned>(bases[j]));
            for (std::size_t i = 0; i < n; ++i)
                states[j][i] = static_cast<int>(rng() % static_cast<unsigned>(used));
        }
        std::vector<int> weight(n);
        for (int &w : weight)
            w = static_cast<int>(rng() % 4);
        std::vector<const int *> columns(m);
        for (std::size_t j = 0; j < m; ++j)
            columns[j] = states[j].data();
        tolvane_fast::collapsed_states out;
        ASSERT_TRUE(
            tolvane_fast::collapse_states(columns.data(), bases.data(), n, m, weight.data(), out)
                .ok);

        // The reference: informative subjects' state vectors in a map.
        std::map<std::vector<int>, std::int64_t> sums;
        std::map<std::vector<int>, std::size_t> firsts;
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<int> s(m);
            bool typed = false;
            for (std::size_t j = 0; j < m; ++j) {
                s[j] = states[j][i];
                typed = typed || s[j] != 0;
            }
            if (weight[i] == 0 || !typed)
                continue;
            sums[s] += weight[i];
            firsts.emplace(s, i);
        }
        ASSERT_EQ(out.first.size(), sums.size());
        std::size_t r = 0;
        for (const auto &entry : sums) {
            EXPECT_EQ(out.count[r], entry.second);
            EXPECT_EQ(out.first[r], firsts[entry.first]);
            ++r;
        }
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<int> s(m);
            for (std::size_t j = 0; j < m; ++j)
                s[j] = states[j][i];
            const auto at = sums.find(s);
            const int expected = weight[i] == 0 || at == sums.end()
                                     ? 0
                                     : static_cast<int>(std::distance(sums.begin(), at)) + 1;
            EXPECT_EQ(out.pattern[i], expected);
        }
    }
}

TEST(FastStates, RefusesStatesOutOfRangeAndNegativeCounts) {
    const std::vector<int> a = {0, 1, 3}, b = {2, 0, 1};
    const std::vector<const int *> columns = {a.data(), b.data()};
    const std::vector<double> bases = {3, 3};
    std::vector<int> weight = {1, 1, 1};
    tolvane_fast::collapsed_states out;
    tolvane_fast::states_status status =
        tolvane_fast::collapse_states(columns.data(), bases.data(), 3, 2, weight.data(), out);
    EXPECT_FALSE(status.ok);
    EXPECT_FALSE(status.in_weight);
    EXPECT_EQ(status.marker, 0U);
    EXPECT_EQ(status.subject, 2U);
    weight[1] = -1;
    status = tolvane_fast::collapse_states(columns.data(), bases.data(), 3, 2, weight.data(), out);
    EXPECT_TRUE(status.in_weight);
    EXPECT_EQ(status.subject, 1U);
}

TEST(FastStates, PairCountsAreTheProductsOfEachMarkersOptions) {
    // Pattern 0: heterozygous, missing of 3 alleles: 2 * 9 ordered, none
    // equal, 9 pairs. Pattern 1: homozygous, missing: 9 ordered, 3 equal,
    // 6 pairs. Pattern 2: typed in allele1 alone at marker 0: undefined.
    const int M = missing_genotype;
    const std::vector<int> allele1 = {1, 2, 1, M, M, 2};
    const std::vector<int> allele2 = {2, 2, M, M, M, 3};
    const std::vector<int> n_alleles = {2, 3};
    std::vector<double> out(3);
    bool undefined[3] = {true, true, false};
    tolvane_fast::count_pairs(allele1.data(), allele2.data(), 3, 2, n_alleles.data(), out.data(),
                              undefined);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 6);
    EXPECT_FALSE(undefined[0]);
    EXPECT_FALSE(undefined[1]);
    EXPECT_TRUE(undefined[2]);
}

TEST(FastStates, KeyAllelesUnfoldEveryKey) {
    const std::vector<int> n_alleles = {3, 1, 4, 2};
    std::vector<std::uint64_t> keys(24);
    for (std::uint64_t k = 0; k < keys.size(); ++k)
        keys[k] = k;
    std::vector<int> out(24 * 4);
    tolvane_fast::key_alleles(keys.data(), 24, 4, n_alleles.data(), out.data());
    for (std::size_t h = 0; h < 24; ++h) {
        std::uint64_t key = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int a = out[h + j * 24];
            ASSERT_GE(a, 1);
            ASSERT_LE(a, n_alleles[j]);
            key =
                key * static_cast<std::uint64_t>(n_alleles[j]) + static_cast<std::uint64_t>(a - 1);
        }
        EXPECT_EQ(key, keys[h]);
    }
}

} // namespace
