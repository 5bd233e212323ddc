// Direct enumeration of candidate pairs (enumerate.h): the completions of
// each pattern by a mixed-radix counter over its markers' options, the
// keys present ranked by a table indexed by key where the keys' range is
// small and by sorting where it is not, then each pattern's pairs sorted.

#include "enumerate.h"

#include <algorithm>
#include <utility>

#include "ld_bits.h"

namespace tolvane_fast {

namespace {

// The options of one cell: 1 homozygous, 2 heterozygous, A^2 missing.
std::uint64_t options_of(int a1, int a2, int A) {
    // A is widened before multiplying, since A * A can exceed the int range; 64 bits hold the
    // square of any int.
    if (a1 == missing_genotype)
        return static_cast<std::uint64_t>(A) * static_cast<std::uint64_t>(A);
    return a1 == a2 ? 1 : 2;
}

// Option o of a cell as the alleles (from 0) of x and y.
void option_alleles(int a1, int a2, int A, std::uint64_t o, std::uint64_t &x, std::uint64_t &y) {
    // Option numbers run row by row over x: with A = 3, o = 5 gives x = 1, y = 2.
    if (a1 == missing_genotype) {
        x = o / static_cast<std::uint64_t>(A);
        y = o % static_cast<std::uint64_t>(A);
    } else if (o == 0) {
        x = static_cast<std::uint64_t>(a1 - 1);
        y = static_cast<std::uint64_t>(a2 - 1);
    } else {
        // Reached only for a heterozygous cell: a homozygous one has a single option, so its digit
        // never leaves 0.
        x = static_cast<std::uint64_t>(a2 - 1);
        y = static_cast<std::uint64_t>(a1 - 1);
    }
}

} // namespace

// Works in passes: check every cell, count completions, fill in their keys, rank the keys, then
// keep one order of each pair. Both refusals return before 'out' is touched, so it then still
// holds whatever the caller had in it.
direct_status direct_pairs(const int *allele1, const int *allele2, std::size_t n_patterns,
                           std::size_t m, const int *n_alleles, std::size_t max_completions,
                           direct_pair_table &out) {
    direct_status status;
    for (std::size_t k = 0; k < n_patterns * m; ++k) {
        const int A = n_alleles[k / n_patterns];
        const int a1 = allele1[k], a2 = allele2[k];
        const bool missing = a1 == missing_genotype && a2 == missing_genotype;
        // Only a cell missing at both alleles skips this test. k runs down the columns, so the
        // index reported is the first bad cell in column-major order.
        if (!missing && (a1 < 1 || a2 < a1 || a2 > A)) {
            status.ok = false;
            status.index = k;
            return status;
        }
    }
    // The completions of every pattern, counted before any is made.
    std::vector<std::uint64_t> first(n_patterns + 1, 0);
    // first[p] to first[p + 1] - 1 will be the slots of pattern p in key_x and key_y.
    for (std::size_t p = 0; p < n_patterns; ++p) {
        std::uint64_t k = 1;
        bool fits = true;
        for (std::size_t j = 0; j < m && fits; ++j) {
            const std::uint64_t o =
                options_of(allele1[p + j * n_patterns], allele2[p + j * n_patterns], n_alleles[j]);
            // Dividing the limit tests k * o <= max_completions without forming a product that
            // could overflow: with a limit of 10, k = 4 and o = 3, 10 / 3 = 3 < 4, so 12 is
            // refused. o == 0 is let through to avoid dividing by zero.
            fits = o == 0 || k <= max_completions / o;
            k *= fits ? o : 1;
        }
        if (!fits || first[p] + k > max_completions) {
            status.ok = false;
            status.too_many = true;
            return status;
        }
        first[p + 1] = first[p] + k;
    }
    const std::size_t total = first[n_patterns];
    std::vector<std::uint64_t> key_x(total), key_y(total);
    std::vector<std::uint64_t> radix(m), digit(m);
    for (std::size_t p = 0; p < n_patterns; ++p) {
        for (std::size_t j = 0; j < m; ++j) {
            radix[j] =
                options_of(allele1[p + j * n_patterns], allele2[p + j * n_patterns], n_alleles[j]);
            digit[j] = 0;
        }
        // The radices multiply to exactly the number of slots, so the counter visits each
        // combination of options once.
        for (std::uint64_t c = first[p]; c < first[p + 1]; ++c) {
            std::uint64_t kx = 0, ky = 0;
            for (std::size_t j = 0; j < m; ++j) {
                std::uint64_t x = 0, y = 0;
                option_alleles(allele1[p + j * n_patterns], allele2[p + j * n_patterns],
                               n_alleles[j], digit[j], x, y);
                // With allele counts 2 and 3, alleles 1 and 2 (from 0) fold to 1 * 3 + 2 = 5.
                kx = kx * static_cast<std::uint64_t>(n_alleles[j]) + x;
                ky = ky * static_cast<std::uint64_t>(n_alleles[j]) + y;
            }
            key_x[c] = kx;
            key_y[c] = ky;
            // The next option, the last marker fastest.
            for (std::size_t j = m; j-- > 0;) {
                // A digit that reaches its radix returns to 0 and carries to the marker before:
                // with radices 2 and 3, (0, 2) is followed by (1, 0).
                if (++digit[j] < radix[j])
                    break;
                digit[j] = 0;
            }
        }
    }

    // Dense ranks of the keys present, from 1.
    std::uint64_t base = 1;
    for (std::size_t j = 0; j < m; ++j)
        base *= static_cast<std::uint64_t>(n_alleles[j]);
    std::vector<int> rank_x(total), rank_y(total);
    out.keys.clear();
    // Keeps the table in proportion to the completions: 100 of them allow a range of up to 1424
    // keys.
    if (base <= 4 * static_cast<std::uint64_t>(total) + 1024) {
        std::vector<int> code(base, 0);
        for (std::size_t c = 0; c < total; ++c)
            code[key_x[c]] = code[key_y[c]] = 1;
        int next = 0;
        for (std::uint64_t key = 0; key < base; ++key) {
            if (code[key] != 0) {
                // The presence mark is overwritten by the rank. Scanning upwards keeps keys[r - 1]
                // the key of rank r.
                code[key] = ++next;
                out.keys.push_back(key);
            }
        }
        for (std::size_t c = 0; c < total; ++c) {
            rank_x[c] = code[key_x[c]];
            rank_y[c] = code[key_y[c]];
        }
    } else {
        out.keys = key_x;
        out.keys.insert(out.keys.end(), key_y.begin(), key_y.end());
        std::sort(out.keys.begin(), out.keys.end());
        out.keys.erase(std::unique(out.keys.begin(), out.keys.end()), out.keys.end());
        // Every key looked up is in the sorted, duplicate-free list, so lower_bound lands on it
        // and the ranks equal those of the table branch.
        const auto rank = [&](std::uint64_t key) {
            return static_cast<int>(std::lower_bound(out.keys.begin(), out.keys.end(), key) -
                                    out.keys.begin()) +
                   1;
        };
        for (std::size_t c = 0; c < total; ++c) {
            rank_x[c] = rank(key_x[c]);
            rank_y[c] = rank(key_y[c]);
        }
    }

    // The unordered pairs, each pattern's sorted by hap1, hap2.
    out.pattern.clear();
    out.hap1.clear();
    out.hap2.clear();
    std::vector<std::pair<int, int>> kept;
    for (std::size_t p = 0; p < n_patterns; ++p) {
        kept.clear();
        // Ranks order as keys do, so of (x, y) and (y, x) one survives, and x = y occurs once.
        for (std::uint64_t c = first[p]; c < first[p + 1]; ++c)
            if (rank_x[c] <= rank_y[c])
                kept.emplace_back(rank_x[c], rank_y[c]);
        // Counter order is not rank order: with two missing markers of 2 alleles, (2, 2) is made
        // before (1, 3).
        std::sort(kept.begin(), kept.end());
        for (const auto &pair : kept) {
            out.pattern.push_back(static_cast<int>(p) + 1);
            out.hap1.push_back(pair.first);
            out.hap2.push_back(pair.second);
        }
    }
    return status;
}

void count_pairs(const int *allele1, const int *allele2, std::size_t n_patterns, std::size_t m,
                 const int *n_alleles, double *out, bool *undefined) {
    for (std::size_t p = 0; p < n_patterns; ++p) {
        double ordered = 1, equal = 1;
        bool none = false;
        for (std::size_t j = 0; j < m; ++j) {
            const int a1 = allele1[p + j * n_patterns], a2 = allele2[p + j * n_patterns];
            if (a1 == missing_genotype) {
                const auto A = static_cast<double>(n_alleles[j]);
                ordered *= A * A;
                equal *= A;
            } else if (a2 == missing_genotype) {
                none = true;
            } else if (a1 != a2) {
                ordered *= 2;
                equal *= 0;
            }
        }
        undefined[p] = none;
        // Each unequal pair is counted twice in 'ordered' and each equal one once, so adding
        // 'equal' makes the halving exact: one homozygous marker and one missing with A = 3 give
        // (9 + 3) / 2 = 6.
        out[p] = (ordered + equal) / 2;
    }
}

void key_alleles(const std::uint64_t *keys, std::size_t n_keys, std::size_t m, const int *n_alleles,
                 int *out) {
    for (std::size_t h = 0; h < n_keys; ++h) {
        std::uint64_t key = keys[h];
        // Unfolds from the least significant marker: with counts 2 and 3, key 5 gives 5 % 3 + 1 =
        // 3 at the last marker, then 1 % 2 + 1 = 2 at the first.
        for (std::size_t j = m; j-- > 0;) {
            const auto A = static_cast<std::uint64_t>(n_alleles[j]);
            out[h + j * n_keys] = static_cast<int>(key % A) + 1;
            key /= A;
        }
    }
}

} // namespace tolvane_fast
