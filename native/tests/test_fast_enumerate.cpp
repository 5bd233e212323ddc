// Direct enumeration (src/fast/enumerate.h) against brute force: every
// pair of haplotypes of the markers (all allele vectors), kept where it
// explains the pattern's genotypes, on random patterns with missing
// genotypes and up to four alleles; and its refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "fast/enumerate.h"
#include "fast/ld_bits.h"

namespace {

using tolvane_fast::missing_genotype;

// The alleles (from 0) of haplotype 'key', first marker most significant.
std::vector<int> alleles_of(std::uint64_t key, const std::vector<int> &n_alleles) {
    std::vector<int> a(n_alleles.size());
    // Works from the last marker back, as that one is the least significant digit. With n_alleles
    // {2, 3}, key 5 gives 5 % 3 = 2 and then 1 % 2 = 1, so the alleles are {1, 2}.
    for (std::size_t j = n_alleles.size(); j-- > 0;) {
        a[j] = static_cast<int>(key % static_cast<std::uint64_t>(n_alleles[j]));
        key /= static_cast<std::uint64_t>(n_alleles[j]);
    }
    return a;
}

TEST(FastEnumerate, PairsAreTheHaplotypePairsThatExplainEachPattern) {
    std::mt19937 rng(2412);
    for (int trial = 0; trial < 40; ++trial) {
        // With at most 4 markers of 4 alleles, base stays within 256, and a pattern has at most
        // 256 * 257 / 2 = 32896 unordered pairs to try.
        const std::size_t m = 1 + rng() % 4, n = 1 + rng() % 6;
        std::vector<int> n_alleles(m);
        std::uint64_t base = 1;
        for (int &A : n_alleles) {
            A = 1 + static_cast<int>(rng() % 4);
            base *= static_cast<std::uint64_t>(A);
        }
        std::vector<int> a1(n * m), a2(n * m);
        for (std::size_t j = 0; j < m; ++j) {
            for (std::size_t p = 0; p < n; ++p) {
                const std::size_t k = p + j * n;
                if (rng() % 5 == 0) {
                    // Both alleles go missing together, since a genotype missing in one of them
                    // alone is refused.
                    a1[k] = a2[k] = missing_genotype;
                } else {
                    const int x = 1 + static_cast<int>(rng() % n_alleles[j]);
                    const int y = 1 + static_cast<int>(rng() % n_alleles[j]);
                    // The smaller allele goes first because the brute force compares a1 with the
                    // minimum and a2 with the maximum.
                    a1[k] = std::min(x, y);
                    a2[k] = std::max(x, y);
                }
            }
        }
        tolvane_fast::direct_pair_table table;
        // The limit of 2^22 = 4194304 is out of reach here: 6 patterns missing at 4 markers of 4
        // alleles have 6 * 16^4 = 393216 completions.
        ASSERT_TRUE(tolvane_fast::direct_pairs(a1.data(), a2.data(), n, m, n_alleles.data(),
                                               1u << 22, table)
                        .ok);

        // Brute force: pairs of keys x <= y whose alleles give the genotype
        // at every typed marker.
        std::set<std::uint64_t> seen;
        std::vector<std::tuple<int, std::uint64_t, std::uint64_t>> want;
        for (std::size_t p = 0; p < n; ++p) {
            for (std::uint64_t x = 0; x < base; ++x) {
                // Starting y at x takes each unordered pair once and keeps the homozygous pair x,
                // x.
                for (std::uint64_t y = x; y < base; ++y) {
                    const std::vector<int> hx = alleles_of(x, n_alleles),
                                           hy = alleles_of(y, n_alleles);
                    bool fits = true;
                    for (std::size_t j = 0; j < m && fits; ++j) {
                        const std::size_t k = p + j * n;
                        if (a1[k] == missing_genotype)
                            continue;
                        fits = std::min(hx[j], hy[j]) + 1 == a1[k] &&
                               std::max(hx[j], hy[j]) + 1 == a2[k];
                    }
                    if (fits) {
                        // Rows arise by pattern, then x, then y. They are compared with the table
                        // row by row, so its order is tested as well as its content.
                        want.emplace_back(static_cast<int>(p) + 1, x, y);
                        seen.insert(x);
                        seen.insert(y);
                    }
                }
            }
        }
        // A set iterates in ascending order, so a haplotype shared by several patterns appears
        // once, in its sorted place.
        const std::vector<std::uint64_t> keys(seen.begin(), seen.end());
        ASSERT_EQ(table.keys, keys) << "trial " << trial;
        ASSERT_EQ(table.pattern.size(), want.size()) << "trial " << trial;
        for (std::size_t r = 0; r < want.size(); ++r) {
            EXPECT_EQ(table.pattern[r], std::get<0>(want[r]));
            // hap1 and hap2 hold positions in the key list, counted from 1, hence the - 1 before
            // the lookup.
            EXPECT_EQ(keys[static_cast<std::size_t>(table.hap1[r] - 1)], std::get<1>(want[r]));
            EXPECT_EQ(keys[static_cast<std::size_t>(table.hap2[r] - 1)], std::get<2>(want[r]));
        }
    }
}

TEST(FastEnumerate, RefusesAllelesOutOfRangeAndTooManyCompletions) {
    const std::vector<int> n_alleles = {2, 3};
    // Two patterns x two markers, column-major.
    std::vector<int> a1 = {1, 1, 1, missing_genotype}, a2 = {2, 1, 3, missing_genotype};
    tolvane_fast::direct_pair_table table;
    EXPECT_TRUE(
        tolvane_fast::direct_pairs(a1.data(), a2.data(), 2, 2, n_alleles.data(), 100, table).ok);
    // Completions: 2 * 2 for the first pattern, 1 * 9 for the second.
    const tolvane_fast::direct_status few =
        tolvane_fast::direct_pairs(a1.data(), a2.data(), 2, 2, n_alleles.data(), 12, table);
    // The total is 4 + 9 = 13, one above the limit of 12, while neither pattern exceeds it alone:
    // the limit applies to the sum over patterns.
    EXPECT_TRUE(!few.ok && few.too_many);
    a2[2] = 4; // beyond the second marker's three alleles
    const tolvane_fast::direct_status bad =
        tolvane_fast::direct_pairs(a1.data(), a2.data(), 2, 2, n_alleles.data(), 100, table);
    // The index is the zero-based place in the column-major arrays: 2 = 0 + 1 * 2 is the first
    // pattern at the second marker.
    EXPECT_TRUE(!bad.ok && !bad.too_many && bad.index == 2);
    // Restores the valid allele so that the half-missing genotype is the only reason left to
    // refuse.
    a2[2] = 3;
    a2[3] = 1; // missing in allele1 alone
    const tolvane_fast::direct_status half =
        tolvane_fast::direct_pairs(a1.data(), a2.data(), 2, 2, n_alleles.data(), 100, table);
    EXPECT_TRUE(!half.ok && half.index == 3);
}

} // namespace
