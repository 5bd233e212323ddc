// The distinct patterns of a count-form matrix (collapse.h): keys built
// column by column over a block of rows, gathered in order of first
// appearance (by open addressing, or for few markers in a table indexed by
// the key), then the distinct keys sorted into the canonical order.

#include "collapse.h"

#include <algorithm>
#include <numeric>

#include "ld_bits.h"

namespace tolvane_fast {

namespace {

constexpr std::size_t markers_per_word = 32;

// The finaliser of splitmix64: every bit of the key moves every bit of
// the hash, so that keys differing in one marker spread over the table.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// Distinct keys of 'words' words each, numbered 0, 1, ... as they come.
class key_table {
  public:
    explicit key_table(std::size_t words) : words_(words), slots_(1024, 0) {}

    // The number of 'key', new or not; 'is_new' says which.
    std::size_t find_or_add(const std::uint64_t *key, bool &is_new) {
        std::size_t mask = slots_.size() - 1;
        std::size_t s = hash(key) & mask;
        while (slots_[s] != 0) {
            const std::size_t id = slots_[s] - 1;
            if (std::equal(key, key + words_, keys_.data() + id * words_)) {
                is_new = false;
                return id;
            }
            s = (s + 1) & mask;
        }
        const std::size_t id = size();
        keys_.insert(keys_.end(), key, key + words_);
        slots_[s] = id + 1;
        is_new = true;
        // At most half full, so that a search ends soon.
        if (2 * size() > slots_.size())
            grow();
        return id;
    }

    std::size_t size() const { return keys_.size() / words_; }
    const std::uint64_t *key(std::size_t id) const { return keys_.data() + id * words_; }

  private:
    std::uint64_t hash(const std::uint64_t *key) const {
        std::uint64_t h = 0;
        for (std::size_t w = 0; w < words_; ++w)
            h = mix(h ^ key[w]);
        return h;
    }

    void grow() {
        std::vector<std::size_t> bigger(2 * slots_.size(), 0);
        const std::size_t mask = bigger.size() - 1;
        for (std::size_t id = 0; id < size(); ++id) {
            std::size_t s = hash(key(id)) & mask;
            while (bigger[s] != 0)
                s = (s + 1) & mask;
            bigger[s] = id + 1;
        }
        slots_.swap(bigger);
    }

    std::size_t words_;
    std::vector<std::size_t> slots_; // id + 1, 0 when empty
    std::vector<std::uint64_t> keys_;
};

// Keys of few markers index a table of 4^m slots directly, in place of the
// hash: from 8 markers (65,536 slots) up to 10 (4 MB of slots) when the
// rows are at least as many as the slots.
constexpr std::size_t direct_markers = 10;
constexpr std::size_t direct_floor = std::size_t{1} << 16;

// Distinct one-word keys of m markers, numbered 0, 1, ... as they come, as
// key_table numbers them.
class direct_table {
  public:
    explicit direct_table(std::size_t m) : slots_(std::size_t{1} << (2 * m), 0) {}

    std::size_t find_or_add(const std::uint64_t *key, bool &is_new) {
        std::uint32_t &slot = slots_[*key];
        is_new = slot == 0;
        if (is_new) {
            keys_.push_back(*key);
            slot = static_cast<std::uint32_t>(keys_.size());
        }
        return slot - 1;
    }

    std::size_t size() const { return keys_.size(); }
    const std::uint64_t *key(std::size_t id) const { return keys_.data() + id; }

  private:
    std::vector<std::uint32_t> slots_; // id + 1, 0 when empty
    std::vector<std::uint64_t> keys_;
};

// Rows keyed a block at a time, so that a block's keys stay in cache while
// the columns are read into them.
constexpr std::size_t block_rows = 4096;

// The first cell, in column-major order, that is not a count or missing.
std::size_t first_bad_value(const int *counts, std::size_t length) {
    std::size_t k = 0;
    while (k < length && (counts[k] == missing_genotype || (counts[k] >= 0 && counts[k] <= 2)))
        ++k;
    return k;
}

// The collapse with the distinct keys gathered in 'table' (key_table or
// direct_table): patterns numbered by first appearance, then ranked in the
// order of their keys.
template <class Table>
collapse_status gather(const int *counts, std::size_t n, std::size_t m, const int *weight,
                       Table &table, collapsed_counts &out) {
    collapse_status status;
    const std::size_t words =
        std::max<std::size_t>(1, (m + markers_per_word - 1) / markers_per_word);
    constexpr std::uint32_t none = UINT32_MAX;
    std::vector<std::uint32_t> id(n, none);
    std::vector<std::size_t> first;
    std::vector<std::int64_t> count;
    // keys[r * words + w]: word w of the key of row i0 + r; 0 for a row
    // missing everywhere, the only key of no typed marker.
    std::vector<std::uint64_t> keys(std::min(n, block_rows) * words);
    const std::vector<std::uint64_t> blank(words, 0);
    for (std::size_t i0 = 0; i0 < n; i0 += block_rows) {
        const std::size_t rows = std::min(block_rows, n - i0);
        std::fill_n(keys.data(), rows * words, std::uint64_t{0});
        unsigned bad = 0;
        for (std::size_t j = 0; j < m; ++j) {
            const int *column = counts + n * j + i0;
            std::uint64_t *key = keys.data() + j / markers_per_word;
            // Without branches: a count u = 0, 1, 2 is state u + 1, missing
            // is 0, and any other value marks the block bad.
            for (std::size_t r = 0; r < rows; ++r) {
                const auto u = static_cast<std::uint32_t>(column[r]);
                const bool typed = column[r] != missing_genotype;
                bad |= static_cast<unsigned>(typed) & static_cast<unsigned>(u > 2);
                const std::size_t at = r * words;
                const std::uint64_t state = typed ? static_cast<std::uint64_t>(u) + 1 : 0;
                key[at] = (key[at] << 2) | state;
            }
        }
        if (bad != 0) {
            // The first bad cell of the whole matrix, as a column-major scan
            // meets it, whichever block showed one first.
            status.ok = false;
            status.index = first_bad_value(counts, n * m);
            return status;
        }
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t i = i0 + r;
            const std::uint64_t *key = keys.data() + r * words;
            if (weight[i] == 0 || std::equal(key, key + words, blank.data()))
                continue;
            bool is_new = false;
            const std::size_t k = table.find_or_add(key, is_new);
            if (is_new) {
                first.push_back(i);
                count.push_back(0);
            }
            id[i] = static_cast<std::uint32_t>(k);
            count[k] += weight[i];
        }
    }

    // The canonical numbers: ranks of the distinct keys in their order.
    const std::size_t p = table.size();
    std::vector<std::size_t> order(p);
    std::iota(order.begin(), order.end(), static_cast<std::size_t>(0));
    std::sort(order.begin(), order.end(), [&table, words](std::size_t a, std::size_t b) {
        return std::lexicographical_compare(table.key(a), table.key(a) + words, table.key(b),
                                            table.key(b) + words);
    });
    std::vector<int> rank(p);
    out.first.resize(p);
    out.count.resize(p);
    for (std::size_t r = 0; r < p; ++r) {
        rank[order[r]] = static_cast<int>(r) + 1;
        out.first[r] = first[order[r]];
        out.count[r] = count[order[r]];
    }
    out.pattern.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        out.pattern[i] = id[i] == none ? 0 : rank[id[i]];
    return status;
}

} // namespace

collapse_status collapse_counts(const int *counts, std::size_t n, std::size_t m, const int *weight,
                                collapsed_counts &out) {
    collapse_status status;
    for (std::size_t i = 0; i < n; ++i) {
        if (weight[i] < 0) { // NA_integer_ is negative too
            status.ok = false;
            status.in_weight = true;
            status.index = i;
            return status;
        }
    }
    const std::size_t words =
        std::max<std::size_t>(1, (m + markers_per_word - 1) / markers_per_word);
    if (words == 1 && m <= direct_markers &&
        (std::size_t{1} << (2 * m)) <= std::max(n, direct_floor)) {
        direct_table table(m);
        return gather(counts, n, m, weight, table, out);
    }
    key_table table(words);
    return gather(counts, n, m, weight, table, out);
}

std::vector<std::int64_t> observed_counts(const int *counts, std::size_t n, std::size_t m,
                                          const int *weight) {
    std::vector<std::int64_t> observed(m, 0);
    for (std::size_t j = 0; j < m; ++j) {
        const int *column = counts + n * j;
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum += column[i] == missing_genotype ? 0 : weight[i];
        observed[j] = sum;
    }
    return observed;
}

} // namespace tolvane_fast
