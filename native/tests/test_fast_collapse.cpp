// The collapse of a count-form matrix (src/fast/collapse.h) against a
// reference that orders the rows' state vectors in a std::map, on random
// matrices whose keys fill zero to three words; and its refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "fast/collapse.h"
#include "fast/ld_bits.h"

namespace {

using tolvane_fast::missing_genotype;

struct reference_pattern {
    std::size_t first;
    std::int64_t count;
};

TEST(FastCollapse, MatchesOrderedStateVectors) {
    std::mt19937 rng(20261224);
    for (const std::size_t m : {0, 1, 2, 5, 31, 32, 33, 63, 64, 65, 80}) {
        for (const std::size_t n : {1, 7, 300, 5000}) { // 5000: two blocks of rows
            // Few distinct values per column at times, so that rows repeat.
            std::uniform_int_distribution<int> value(0, m > 8 ? 4 : 9);
            std::vector<int> g(n * m);
            for (int &x : g) {
                const int v = value(rng);
                x = v == 4 || v == 9 ? missing_genotype : v % 3;
            }
            std::vector<int> weight(n);
            std::uniform_int_distribution<int> w(0, 3);
            for (int &x : weight)
                x = w(rng);
            // Row 0 missing everywhere; the last a copy of the second.
            for (std::size_t j = 0; j < m; ++j) {
                g[n * j] = missing_genotype;
                if (n > 2)
                    g[n * j + n - 1] = g[n * j + 1];
            }

            std::map<std::vector<int>, reference_pattern> distinct;
            std::vector<std::vector<int>> states(n, std::vector<int>(m));
            std::vector<bool> informative(n);
            std::vector<std::int64_t> observed(m, 0);
            for (std::size_t i = 0; i < n; ++i) {
                bool typed = false;
                for (std::size_t j = 0; j < m; ++j) {
                    const int v = g[n * j + i];
                    states[i][j] = v == missing_genotype ? 0 : v + 1;
                    typed = typed || v != missing_genotype;
                    observed[j] += v == missing_genotype ? 0 : weight[i];
                }
                informative[i] = typed && weight[i] > 0;
                if (!informative[i])
                    continue;
                auto found = distinct.emplace(states[i], reference_pattern{i, 0}).first;
                found->second.count += weight[i];
            }

            tolvane_fast::collapsed_counts c;
            ASSERT_TRUE(tolvane_fast::collapse_counts(g.data(), n, m, weight.data(), c).ok);
            std::vector<std::size_t> first;
            std::vector<std::int64_t> count;
            std::map<std::vector<int>, int> number;
            for (const auto &d : distinct) {
                first.push_back(d.second.first);
                count.push_back(d.second.count);
                number.emplace(d.first, static_cast<int>(number.size()) + 1);
            }
            EXPECT_EQ(c.first, first) << n << " x " << m;
            EXPECT_EQ(c.count, count) << n << " x " << m;
            ASSERT_EQ(c.pattern.size(), n);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(c.pattern[i], informative[i] ? number[states[i]] : 0) << i;
            EXPECT_EQ(tolvane_fast::observed_counts(g.data(), n, m, weight.data()), observed);
        }
    }
}

TEST(FastCollapse, ManyDistinctRowsGrowTheTable) {
    // 4^9 = 262,144 rows, every key of 9 markers once, in reverse order:
    // gathered in the table indexed by the key; with two more markers,
    // missing everywhere, in the hash, which grows.
    const std::size_t keyed = 9;
    const std::size_t n = std::size_t{1} << (2 * keyed);
    for (const std::size_t m : {keyed, keyed + 2}) {
        std::vector<int> g(n * m, missing_genotype);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t key = n - 1 - i;
            for (std::size_t j = 0; j < keyed; ++j) {
                const int state = static_cast<int>((key >> (2 * (keyed - 1 - j))) & 3U);
                g[n * j + i] = state == 0 ? missing_genotype : state - 1;
            }
        }
        std::vector<int> weight(n, 1);
        tolvane_fast::collapsed_counts c;
        ASSERT_TRUE(tolvane_fast::collapse_counts(g.data(), n, m, weight.data(), c).ok);
        ASSERT_EQ(c.first.size(), n - 1) << m; // the row missing everywhere is left out
        EXPECT_EQ(c.pattern[n - 1], 0);
        for (std::size_t i = 0; i + 1 < n; ++i)
            EXPECT_EQ(c.pattern[i], static_cast<int>(n - 1 - i)) << i;
    }
}

TEST(FastCollapse, NamesTheFirstBadValueInColumnOrderAcrossBlocks) {
    // Rows are keyed in blocks: a bad value in an early block of a later
    // column must not hide one in a later block of an earlier column.
    for (const std::size_t m : {2, 12}) { // the keyed table and the hash
        const std::size_t n = 10000;
        std::vector<int> g(n * m, 1);
        std::vector<int> weight(n, 1);
        g[n * (m - 1) + 100] = 3;
        g[9000] = -9;
        tolvane_fast::collapsed_counts c;
        const tolvane_fast::collapse_status s =
            tolvane_fast::collapse_counts(g.data(), n, m, weight.data(), c);
        EXPECT_FALSE(s.ok);
        EXPECT_FALSE(s.in_weight);
        EXPECT_EQ(s.index, 9000U) << m;
        EXPECT_TRUE(c.pattern.empty());
    }
}

TEST(FastCollapse, RefusesValuesAndCountsOutOfRange) {
    std::vector<int> g = {0, 1, 2, missing_genotype, 1, 0};
    std::vector<int> weight = {1, 1, 1};
    struct bad_case {
        std::size_t cell;
        int value;
    };
    for (const bad_case b : {bad_case{4, 3}, bad_case{1, -1}, bad_case{5, INT32_MAX}}) {
        std::vector<int> h = g;
        h[b.cell] = b.value;
        tolvane_fast::collapsed_counts c;
        const tolvane_fast::collapse_status s =
            tolvane_fast::collapse_counts(h.data(), 3, 2, weight.data(), c);
        EXPECT_FALSE(s.ok);
        EXPECT_FALSE(s.in_weight);
        EXPECT_EQ(s.index, b.cell);
        EXPECT_TRUE(c.pattern.empty());
    }
    weight[2] = INT32_MIN; // R's NA
    tolvane_fast::collapsed_counts c;
    const tolvane_fast::collapse_status s =
        tolvane_fast::collapse_counts(g.data(), 3, 2, weight.data(), c);
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.in_weight);
    EXPECT_EQ(s.index, 2U);
}

} // namespace
