// The distinct patterns of a window's states (collapse_states.h): one pass
// folds every subject's key; the keys present are ranked through a table
// over their range while it is small (a window of a few markers), by
// sorting the distinct keys otherwise.

#include "collapse_states.h"

#include <algorithm>

namespace tolvane_fast {

namespace {

// A table over the keys' range costs a slot per key value: used while the
// range is within this, or within four slots per subject.
constexpr double table_floor = 1 << 20;

} // namespace

states_status collapse_states(const int *const *states, const double *bases, std::size_t n,
                              std::size_t m, const int *weight, collapsed_states &out) {
    states_status status;
    for (std::size_t i = 0; i < n; ++i) {
        if (weight[i] < 0) {
            status.ok = false;
            status.in_weight = true;
            status.subject = i;
            return status;
        }
    }
    double range = 1;
    std::vector<std::uint64_t> key(n, 0);
    for (std::size_t j = 0; j < m; ++j) {
        const auto base = static_cast<std::uint64_t>(bases[j]);
        const int *s = states[j];
        for (std::size_t i = 0; i < n; ++i) {
            if (s[i] < 0 || static_cast<std::uint64_t>(s[i]) >= base) {
                status.ok = false;
                status.marker = j;
                status.subject = i;
                return status;
            }
            key[i] = key[i] * base + static_cast<std::uint64_t>(s[i]);
        }
        range *= bases[j];
    }

    // Ranks of the informative subjects' keys, dense, in ascending order.
    out.pattern.assign(n, 0);
    std::size_t p = 0;
    if (range <= std::max(table_floor, 4.0 * static_cast<double>(n))) {
        std::vector<int> rank(static_cast<std::size_t>(range), 0);
        for (std::size_t i = 0; i < n; ++i) {
            if (weight[i] > 0 && key[i] > 0)
                rank[key[i]] = 1;
        }
        // The keys present numbered in ascending order.
        std::transform(rank.begin(), rank.end(), rank.begin(),
                       [&p](int present) { return present != 0 ? static_cast<int>(++p) : 0; });
        for (std::size_t i = 0; i < n; ++i) {
            if (weight[i] > 0 && key[i] > 0)
                out.pattern[i] = rank[key[i]];
        }
    } else {
        std::vector<std::uint64_t> present;
        present.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (weight[i] > 0 && key[i] > 0)
                present.push_back(key[i]);
        }
        std::sort(present.begin(), present.end());
        present.erase(std::unique(present.begin(), present.end()), present.end());
        p = present.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (weight[i] > 0 && key[i] > 0)
                out.pattern[i] = static_cast<int>(
                    std::lower_bound(present.begin(), present.end(), key[i]) - present.begin() + 1);
        }
    }

    // First subjects and summed counts, subjects in order.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    out.first.assign(p, none);
    out.count.assign(p, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const int r = out.pattern[i];
        if (r == 0)
            continue;
        const auto k = static_cast<std::size_t>(r - 1);
        if (out.first[k] == none)
            out.first[k] = i;
        out.count[k] += weight[i];
    }
    return status;
}

} // namespace tolvane_fast
