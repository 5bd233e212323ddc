// The second library's core (src/fast/, without its R interface): packing,
// the blocked popcount tables against one subject at a time, the packing's
// refusals, Hill's estimate on tables of known answer and its symmetry
// under swapping a counted allele, and the count-form check.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "fast/ld_bits.h"

namespace {

using tolvane_fast::missing_genotype;
using tolvane_fast::pair_table;

// A random n x m column-major genotype matrix, some missing.
std::vector<int> random_genotypes(std::size_t n, std::size_t m, std::mt19937 &rng) {
    std::uniform_int_distribution<int> value(0, 9);
    std::vector<int> g(n * m);
    for (int &x : g) {
        const int v = value(rng);
        x = v == 9 ? missing_genotype : v % 3;
    }
    return g;
}

// The table of a pair by its definition, from the matrix itself.
pair_table table_from_matrix(const std::vector<int> &g, std::size_t n, const double *weight,
                             std::size_t i, std::size_t j) {
    pair_table t = {{0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (std::size_t r = 0; r < n; ++r) {
        const int a = g[n * i + r];
        const int b = g[n * j + r];
        if (a == missing_genotype || b == missing_genotype)
            continue;
        t.cell[3 * a + b] += weight == nullptr ? 1 : static_cast<std::int64_t>(weight[r]);
    }
    return t;
}

struct collect : tolvane_fast::pair_sink {
    std::vector<pair_table> tables;
    std::vector<int> seen;
    explicit collect(std::size_t pairs) : tables(pairs), seen(pairs, 0) {}
    void take(std::int64_t pair, const pair_table &t) override {
        tables[static_cast<std::size_t>(pair)] = t;
        ++seen[static_cast<std::size_t>(pair)];
    }
};

void expect_same_table(const pair_table &got, const pair_table &want, std::size_t i,
                       std::size_t j) {
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(got.cell[c], want.cell[c]) << "pair " << i << ", " << j << ", cell " << c;
}

TEST(FastLd, BlockedTablesAreTheTablesOfTheMatrix) {
    std::mt19937 rng(20261224);
    // Subjects across word boundaries, markers across blocks of first markers.
    const std::size_t sizes[][2] = {{1, 3}, {63, 5}, {64, 7}, {65, 70}, {300, 90}, {2100, 12}};
    for (const auto &size : sizes) {
        const std::size_t n = size[0];
        const std::size_t m = size[1];
        const std::vector<int> g = random_genotypes(n, m, rng);
        std::vector<double> weight(n);
        std::uniform_int_distribution<int> digits(0, 30);
        for (double &w : weight)
            w = std::floor(std::ldexp(1.0, digits(rng)) * 0.75);
        for (const bool weighted : {false, true}) {
            tolvane_fast::packed_genotypes packed;
            const double *w = weighted ? weight.data() : nullptr;
            ASSERT_TRUE(tolvane_fast::pack_genotypes(g.data(), n, m, w, packed).ok);
            // All pairs, and each marker to a random reach.
            for (const bool all : {true, false}) {
                std::vector<std::int64_t> last(m);
                std::int64_t reach = 0;
                for (std::size_t i = 0; i < m; ++i) {
                    const auto self = static_cast<std::int64_t>(i);
                    reach = std::max(reach, self + std::uniform_int_distribution<int>(0, 4)(rng));
                    last[i] = all ? static_cast<std::int64_t>(m) - 1
                                  : std::min(reach, static_cast<std::int64_t>(m) - 1);
                }
                const std::vector<std::int64_t> offsets = tolvane_fast::pair_offsets(last);
                collect sink(static_cast<std::size_t>(offsets[m]));
                tolvane_fast::count_pairs(packed, last, offsets, 0, m, sink);
                for (std::size_t i = 0; i < m; ++i) {
                    for (auto j = i + 1; static_cast<std::int64_t>(j) <= last[i]; ++j) {
                        const auto k = static_cast<std::size_t>(offsets[i]) + (j - i - 1);
                        ASSERT_EQ(sink.seen[k], 1) << "pair " << i << ", " << j;
                        const pair_table want = table_from_matrix(g, n, w, i, j);
                        expect_same_table(sink.tables[k], want, i, j);
                        expect_same_table(tolvane_fast::count_one_pair(packed, i, j), want, i, j);
                    }
                }
            }
        }
    }
}

TEST(FastLd, ThreadsCountEveryPairOnceWithTheSameTables) {
    std::mt19937 rng(99);
    const std::size_t n = 150;
    const std::size_t m = 37;
    const std::vector<int> g = random_genotypes(n, m, rng);
    tolvane_fast::packed_genotypes packed;
    ASSERT_TRUE(tolvane_fast::pack_genotypes(g.data(), n, m, nullptr, packed).ok);
    std::vector<std::int64_t> last(m);
    for (std::size_t i = 0; i < m; ++i)
        last[i] = static_cast<std::int64_t>(std::min(m - 1, i + 9));
    const std::vector<std::int64_t> offsets = tolvane_fast::pair_offsets(last);
    const auto pairs = static_cast<std::size_t>(offsets[m]);
    collect one(pairs);
    tolvane_fast::count_pairs(packed, last, offsets, 0, m, one);
    for (const std::size_t threads : {1U, 2U, 5U, 64U}) {
        // One sink per range, so that each range's pairs are seen apart.
        std::vector<std::unique_ptr<collect>> parts;
        std::vector<tolvane_fast::pair_sink *> sinks;
        for (std::size_t t = 0; t < threads; ++t) {
            parts.push_back(std::make_unique<collect>(pairs));
            sinks.push_back(parts.back().get());
        }
        tolvane_fast::count_pairs_threads(packed, last, offsets, sinks);
        for (std::size_t k = 0; k < pairs; ++k) {
            int seen = 0;
            for (const std::unique_ptr<collect> &part : parts) {
                seen += part->seen[k];
                if (part->seen[k] == 1) {
                    for (int c = 0; c < 9; ++c)
                        EXPECT_EQ(part->tables[k].cell[c], one.tables[k].cell[c]);
                }
            }
            EXPECT_EQ(seen, 1) << "pair " << k << " with " << threads << " threads";
        }
    }
}

TEST(FastLd, PackingRefusesWhatIsNotAGenotypeOrACount) {
    const std::vector<int> g = {0, 1, 2, missing_genotype, 1, 3, 0, 0};
    tolvane_fast::packed_genotypes packed;
    const tolvane_fast::pack_status bad =
        tolvane_fast::pack_genotypes(g.data(), 4, 2, nullptr, packed);
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.in_weight);
    EXPECT_EQ(bad.row, 1U);
    EXPECT_EQ(bad.column, 1U);
    EXPECT_EQ(bad.value, 3);

    const std::vector<int> fine = {0, 1, 2, missing_genotype};
    const double cases[][4] = {{1, 0.5, 1, 1},
                               {1, 1, -1, 1},
                               {1, 1, 1, 2147483648.0},
                               {1, 1, 1, std::nan("")},
                               {2147483647.0, 2147483647.0, 2147483647.0, 2147483647.0}};
    const std::size_t rows[] = {1, 2, 3, 3, 0};
    for (int c = 0; c < 4; ++c) {
        const tolvane_fast::pack_status s =
            tolvane_fast::pack_genotypes(fine.data(), 4, 1, cases[c], packed);
        EXPECT_FALSE(s.ok) << "case " << c;
        EXPECT_TRUE(s.in_weight) << "case " << c;
        EXPECT_EQ(s.row, rows[c]) << "case " << c;
    }
    // Four times 2^31 - 1 stays below 2^51.
    EXPECT_TRUE(tolvane_fast::pack_genotypes(fine.data(), 4, 1, cases[4], packed).ok);
}

tolvane_fast::pair_sums sums_of(const double t[9]) {
    pair_table table = {{0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (int c = 0; c < 9; ++c)
        table.cell[c] = static_cast<std::int64_t>(t[c]);
    return tolvane_fast::sums_of_table(table);
}

TEST(FastLd, HillsEstimateOnTablesOfKnownAnswer) {
    // Double heterozygotes only: p = q = 1/2 and D = +-1/4 equally likely;
    // the positive one is reported.
    const double only_double[9] = {0, 0, 0, 0, 10, 0, 0, 0, 0};
    const tolvane_fast::pair_measures m = tolvane_fast::hill_measures(sums_of(only_double));
    EXPECT_EQ(m.D, 0.25);
    EXPECT_EQ(m.Dprime, 1);
    EXPECT_EQ(m.r2, 1);
    // Phase known (no double heterozygote): p11 is the sample frequency.
    // Genotypes (0,0) x 3, (2,2) x 1, (2,0) x 2: haplotypes 00 x 6, 11 x 2,
    // 10 x 4 of 12; p = 1/2, q = 1/6, D = 1/6 - 1/12.
    const double known[9] = {3, 0, 0, 0, 0, 0, 2, 0, 1};
    const tolvane_fast::pair_measures k = tolvane_fast::hill_measures(sums_of(known));
    EXPECT_NEAR(k.D, 1.0 / 12, 1e-16);
    EXPECT_NEAR(k.Dprime, 1, 1e-15);
    EXPECT_GT(k.lrt, 0);
    // Monomorphic, and no subject: not available.
    const double mono[9] = {4, 3, 2, 0, 0, 0, 0, 0, 0};
    const double none[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::isnan(tolvane_fast::hill_measures(sums_of(mono)).D));
    EXPECT_TRUE(std::isnan(tolvane_fast::hill_measures(sums_of(none)).lrt));
}

TEST(FastLd, HillsEstimateInChunksHasTheBitsOfThePlainOne) {
    // Tables of few and of many subjects, empty cells, double heterozygotes
    // alone or mostly; several chunks, and the last one partly filled.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> count(0, 12);
    std::uniform_int_distribution<int> many(0, 400);
    std::vector<tolvane_fast::pair_sums> sums;
    for (int trial = 0; trial < 5003; ++trial) {
        double t[9];
        for (double &c : t)
            c = count(rng) < 4 ? 0 : trial % 3 == 0 ? many(rng) : count(rng);
        if (trial % 7 == 0)
            t[4] += many(rng);
        sums.push_back(sums_of(t));
    }
    std::vector<tolvane_fast::pair_measures> chunked(sums.size());
    tolvane_fast::hill_measures_chunk(sums.data(), sums.size(), chunked.data());
    const auto same = [](double a, double b) {
        return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
    };
    int defined = 0;
    for (std::size_t k = 0; k < sums.size(); ++k) {
        const tolvane_fast::pair_measures plain = tolvane_fast::hill_measures(sums[k]);
        defined += std::isnan(plain.D) ? 0 : 1;
        EXPECT_TRUE(same(chunked[k].D, plain.D) && same(chunked[k].Dprime, plain.Dprime) &&
                    same(chunked[k].r2, plain.r2) && same(chunked[k].lrt, plain.lrt))
            << "pair " << k;
    }
    EXPECT_GT(defined, 4000);
}

TEST(FastLd, SwappingACountedAlleleNegatesDToTheBit) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> count(0, 12);
    int defined = 0;
    int exact = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        double t[9];
        for (double &c : t)
            c = count(rng) < 4 ? 0 : count(rng);
        // Rows are the first marker's genotype: swapping its allele reverses them.
        double swapped[9];
        for (int g1 = 0; g1 < 3; ++g1)
            for (int g2 = 0; g2 < 3; ++g2)
                swapped[3 * (2 - g1) + g2] = t[3 * g1 + g2];
        const tolvane_fast::pair_measures a = tolvane_fast::hill_measures(sums_of(t));
        const tolvane_fast::pair_measures b = tolvane_fast::hill_measures(sums_of(swapped));
        if (std::isnan(a.D)) {
            EXPECT_TRUE(std::isnan(b.D));
            continue;
        }
        ++defined;
        EXPECT_GE(a.lrt, 0);
        EXPECT_LE(std::fabs(a.Dprime), 1);
        // Equally likely +D and -D give +D both ways.
        if (a.D == b.D && a.D != 0) {
            EXPECT_GT(a.D, 0);
            continue;
        }
        EXPECT_NEAR(a.r2, b.r2, 1e-12);
        EXPECT_NEAR(a.lrt, b.lrt, 1e-9);
        EXPECT_NEAR(a.D, -b.D, 1e-12);
        EXPECT_NEAR(a.Dprime, -b.Dprime, 1e-12);
        // Away from p = 1/2 (where either allele is the minor one, and the
        // two orientations are computed apart) and from D = 0 (where
        // candidates an ulp either side of p q can tie), to the bit.
        const tolvane_fast::pair_sums s = sums_of(t);
        if (s.count1 != s.n && std::fabs(a.D) > 1e-9) {
            ++exact;
            EXPECT_EQ(a.r2, b.r2);
            EXPECT_EQ(a.lrt, b.lrt);
            EXPECT_EQ(a.D, -b.D);
            EXPECT_EQ(a.Dprime, -b.Dprime);
        }
    }
    EXPECT_GT(exact, 1000);
    EXPECT_GT(defined, 1000);
}

TEST(FastLd, CountConversionGivesTheIntegersOrRefuses) {
    const std::vector<double> counts = {0, 1, 2, std::nan(""), -0.0, 2};
    std::vector<int> out(counts.size(), 7);
    ASSERT_TRUE(tolvane_fast::count_integers(counts.data(), counts.size(), out.data()));
    EXPECT_EQ(out, (std::vector<int>{0, 1, 2, missing_genotype, 0, 2}));
    // Any value that is not a count refuses the whole, wherever it lies,
    // and none is converted beyond int (1e300, infinities).
    for (const double bad : {1.5, -1.0, 3.0, 1e300, HUGE_VAL, -HUGE_VAL}) {
        for (std::size_t at = 0; at < counts.size(); ++at) {
            std::vector<double> x = counts;
            x[at] = bad;
            EXPECT_FALSE(tolvane_fast::count_integers(x.data(), x.size(), out.data()))
                << bad << " at " << at;
            EXPECT_EQ(tolvane_fast::first_bad_count(x.data(), x.size()), at + 1);
        }
    }
    EXPECT_TRUE(tolvane_fast::count_integers(counts.data(), 0, out.data()));
}

TEST(FastLd, CountCheckFindsTheFirstValueOutsideTheCountForm) {
    const std::vector<int> ints = {0, 1, missing_genotype, 2, -9, 3};
    EXPECT_EQ(tolvane_fast::first_bad_count(ints.data(), ints.size()), 5U);
    EXPECT_EQ(tolvane_fast::first_bad_count(ints.data(), 4), 0U);
    const std::vector<double> reals = {0, 2, std::nan(""), 1, 1.5, -1};
    EXPECT_EQ(tolvane_fast::first_bad_count(reals.data(), reals.size()), 5U);
    const std::vector<double> infinite = {HUGE_VAL};
    EXPECT_EQ(tolvane_fast::first_bad_count(infinite.data(), 1), 1U);
    EXPECT_EQ(tolvane_fast::first_bad_count(reals.data(), 0), 0U);
    // Blocks of values: the first bad one wherever it falls, at a block's
    // edge or after a block of good ones; -0 is a count, NaN missing.
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{9999}}) {
        std::vector<double> many(10000);
        for (std::size_t k = 0; k < many.size(); ++k)
            many[k] = k % 7 == 0 ? std::nan("") : (k % 5 == 0 ? -0.0 : static_cast<double>(k % 3));
        EXPECT_EQ(tolvane_fast::first_bad_count(many.data(), many.size()), 0U);
        many[at] = 3;
        if (at + 1 < many.size())
            many[at + 1] = -1;
        EXPECT_EQ(tolvane_fast::first_bad_count(many.data(), many.size()), at + 1) << at;
    }
}

} // namespace
