// The distinct patterns of a count-form matrix (collapse.h): keys built
// column by column, gathered by open addressing in order of first
// appearance, then the distinct keys sorted into the canonical order.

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
    // keys[i * words + w]: word w of row i's key; 0 for a row missing
    // everywhere, the only key of no typed marker.
    std::vector<std::uint64_t> keys(n * words, 0);
    for (std::size_t j = 0; j < m; ++j) {
        const int *column = counts + n * j;
        const std::size_t w = j / markers_per_word;
        for (std::size_t i = 0; i < n; ++i) {
            const int v = column[i];
            std::uint64_t state = 0;
            if (v != missing_genotype) {
                if (v < 0 || v > 2) {
                    status.ok = false;
                    status.index = n * j + i;
                    return status;
                }
                state = static_cast<std::uint64_t>(v) + 1;
            }
            std::uint64_t &k = keys[i * words + w];
            k = (k << 2) | state;
        }
    }

    key_table table(words);
    std::vector<std::size_t> id(n, 0);
    std::vector<std::size_t> first;
    std::vector<std::int64_t> count;
    const std::vector<std::uint64_t> none(words, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t *key = keys.data() + i * words;
        if (weight[i] == 0 || std::equal(key, key + words, none.data())) {
            id[i] = SIZE_MAX;
            continue;
        }
        bool is_new = false;
        id[i] = table.find_or_add(key, is_new);
        if (is_new) {
            first.push_back(i);
            count.push_back(0);
        }
        count[id[i]] += weight[i];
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
        out.pattern[i] = id[i] == SIZE_MAX ? 0 : rank[id[i]];
    return status;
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
