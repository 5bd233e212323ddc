// Packing a genotype matrix into three bit sets per marker, by groups of
// subjects that share a binary digit of their count.

#include <cmath>

#include "ld_bits.h"

namespace tolvane_fast {

namespace {

// This equals 2^31 - 1, whose binary form is exactly the 31 digits the grouping loop walks, so
// raising it without count_digits would silently drop the high digits of a count.
constexpr double largest_count = 2147483647.0;
constexpr int count_digits = 31;

bool bad_count(double w) {
    // The range test is written as a negated conjunction so that NaN, which fails both
    // comparisons, counts as bad. Infinity fails the upper bound, and a fraction such as 2.5
    // differs from its floor.
    return !(w >= 0 && w <= largest_count) || w != std::floor(w);
}

// The subjects of each group, in row order: all of them when every subject
// counts once, else those whose count has binary digit b set.
std::vector<std::vector<std::size_t>> group_members(std::size_t n, const double *weight,
                                                    std::vector<std::int64_t> &weights) {
    std::vector<std::vector<std::size_t>> members;
    if (weight == nullptr) {
        members.emplace_back(n);
        for (std::size_t r = 0; r < n; ++r)
            members[0][r] = r;
        weights.push_back(1);
        return members;
    }
    // A subject with count 5 (binary 101) joins the groups of weight 1 and 4, and the weighted
    // sums then count it 1 + 4 = 5 times. A subject with count 0 joins no group, so its genotypes
    // are never read.
    for (int b = 0; b < count_digits; ++b) {
        std::vector<std::size_t> rows;
        const auto digit = static_cast<std::uint64_t>(1) << static_cast<unsigned>(b);
        for (std::size_t r = 0; r < n; ++r)
            if ((static_cast<std::uint64_t>(weight[r]) & digit) != 0)
                rows.push_back(r);
        // Skipping digits that no subject has keeps members and weights parallel, one entry each
        // per group.
        if (!rows.empty()) {
            members.push_back(std::move(rows));
            weights.push_back(static_cast<std::int64_t>(digit));
        }
    }
    return members;
}

} // namespace

pack_status pack_genotypes(const int *counts, std::size_t n, std::size_t m, const double *weight,
                           packed_genotypes &out) {
    pack_status status;
    // The weights are checked before grouping because casting a negative or NaN double to an
    // unsigned integer is undefined. On failure out is left untouched.
    if (weight != nullptr) {
        double total = 0;
        for (std::size_t r = 0; r < n; ++r) {
            // The running total is added inside the condition, after the short-circuit, so a bad
            // count never enters it. The row reported is the first one that is bad or takes the
            // total over the limit.
            if (bad_count(weight[r]) || (total += weight[r]) > largest_total_weight) {
                status.ok = false;
                status.in_weight = true;
                status.row = r;
                status.value = weight[r];
                return status;
            }
        }
    }
    std::vector<std::int64_t> weights;
    const std::vector<std::vector<std::size_t>> members = group_members(n, weight, weights);

    out.n_markers = m;
    out.groups.clear();
    std::size_t words = 0;
    for (std::size_t k = 0; k < members.size(); ++k) {
        // Rounding up gives 65 subjects two words. Each group starts on a word of its own, so no
        // word mixes weights.
        const std::size_t w = (members[k].size() + 63) / 64;
        out.groups.push_back({words, w, weights[k]});
        words += w;
    }
    out.words = words;
    out.bits.assign(3 * words * m, 0);

    for (std::size_t j = 0; j < m; ++j) {
        const int *column = counts + n * j;
        // Each marker owns 3 * words consecutive words: the typed bits of all groups, then the het
        // bits, then the hom bits. sums_of_marker relies on this order.
        std::uint64_t *typed = out.bits.data() + 3 * words * j;
        std::uint64_t *het = typed + words;
        std::uint64_t *hom = het + words;
        for (std::size_t k = 0; k < members.size(); ++k) {
            const std::vector<std::size_t> &rows = members[k];
            const std::size_t base = out.groups[k].first_word;
            // Every subject counting once, the group is the column itself.
            const bool all_rows = weight == nullptr;
            for (std::size_t s = 0; s < rows.size(); s += 64) {
                const std::size_t left = rows.size() - s;
                const std::size_t end = left < 64 ? left : 64;
                std::uint64_t t = 0, h = 0, d = 0, bad = 0;
                // Branch-free: a word's 64 genotypes set three bits each.
                // cppcheck-suppress knownConditionTrueFalse ; 1 <= end <= 64
                for (std::size_t b = 0; b < end; ++b) {
                    const int g = all_rows ? column[s + b] : column[rows[s + b]];
                    const auto is_typed = static_cast<std::uint64_t>(g != missing_genotype);
                    // Casting to unsigned turns a negative value into a large one, so one
                    // comparison catches both ends. The is_typed mask exempts missing genotypes.
                    bad |= is_typed & static_cast<std::uint64_t>(static_cast<unsigned>(g) > 2U);
                    t |= is_typed << b;
                    h |= static_cast<std::uint64_t>(g == 1) << b;
                    d |= static_cast<std::uint64_t>(g == 2) << b;
                }
                if (bad != 0) {
                    // The first value of the word that is no genotype.
                    std::size_t b = 0;
                    // A nonzero bad guarantees that this search stops within the word. With
                    // weights, groups are scanned in digit order, so the row found need not be the
                    // lowest offending one. By now out is partly filled.
                    while (column[rows[s + b]] == missing_genotype ||
                           static_cast<unsigned>(column[rows[s + b]]) <= 2U)
                        ++b;
                    status.ok = false;
                    status.row = rows[s + b];
                    status.column = j;
                    status.value = column[rows[s + b]];
                    return status;
                }
                const std::size_t word = base + s / 64;
                typed[word] = t;
                het[word] = h;
                hom[word] = d;
            }
        }
    }
    return status;
}

marker_sums sums_of_marker(const packed_genotypes &g, std::size_t k) {
    const std::uint64_t *typed = g.marker(k);
    const std::uint64_t *het = typed + g.words;
    const std::uint64_t *hom = het + g.words;
    std::int64_t n = 0;
    std::int64_t alleles = 0;
    for (const bit_group &group : g.groups) {
        std::int64_t t = 0;
        std::int64_t a = 0;
        for (std::size_t w = group.first_word; w < group.first_word + group.n_words; ++w) {
            t += __builtin_popcountll(typed[w]);
            // In a group of weight 4 with 10 typed, 3 het and 2 hom subjects, t is 10 and a is 3 +
            // 2 * 2 = 7, adding 40 to n and 28 to alleles.
            a += __builtin_popcountll(het[w]) + 2 * __builtin_popcountll(hom[w]);
        }
        n += group.weight * t;
        alleles += group.weight * a;
    }
    return {static_cast<double>(n), static_cast<double>(alleles)};
}

pair_sums sums_of_table(const pair_table &t) {
    const std::int64_t *c = t.cell;
    std::int64_t n = 0;
    for (int k = 0; k < 9; ++k)
        n += c[k];
    // Rows are the first marker's genotype, columns the second's.
    const std::int64_t count1 = (c[3] + c[4] + c[5]) + 2 * (c[6] + c[7] + c[8]);
    const std::int64_t count2 = (c[1] + c[4] + c[7]) + 2 * (c[2] + c[5] + c[8]);
    // Cell 3 * g1 + g2 contributes g1 * g2 per subject. Cells 5 and 7 give 2, cell 8 gives 4, and
    // cells with a zero genotype drop out.
    const std::int64_t product = c[4] + 2 * (c[5] + c[7]) + 4 * c[8];
    return {static_cast<double>(n), static_cast<double>(count1), static_cast<double>(count2),
            static_cast<double>(product), static_cast<double>(c[4])};
}

// Entry i of last adds last[i] - i, the number of indices after i up to last[i]. For last = {2, 2,
// 2} the offsets are 0, 2, 3, 3, and the final entry is the total. An empty input yields the
// single offset 0.
std::vector<std::int64_t> pair_offsets(const std::vector<std::int64_t> &last) {
    std::vector<std::int64_t> offsets(last.size() + 1, 0);
    for (std::size_t i = 0; i < last.size(); ++i)
        offsets[i + 1] = offsets[i] + (last[i] - static_cast<std::int64_t>(i));
    return offsets;
}

} // namespace tolvane_fast
