// Counting the 3 x 3 tables of pairs of markers by popcounts of word-wise
// ANDs of their bit sets.
//
// Per word, nine popcounts: typed at both (TT), heterozygous at the first
// and typed at the second (HT), homozygous at the first (DT), and so on
// (TH, TD, HH, HD, DH, DD). The table follows by differences: cell [1][1]
// is HH, cell [1][0] is HT - HH - HD, cell [0][0] what remains of TT.
//
// The first markers are taken in blocks whose bit sets fit the first-level
// cache; the partners of the block stream past once per block.
//
// The popcount builtin compiles to a call into the compiler's runtime unless
// the target has the instruction; R's flags do not assume it, so the same
// kernel is compiled a second time for processors that have it, and chosen
// at run time.

#include <system_error>
#include <vector>

// std::thread where the standard library has threads (libstdc++ built
// without them, as a mingw-w64 of the win32 thread model, has not): there
// the ranges are counted one after another, with the same tables.
#if !defined(__GLIBCXX__) || defined(_GLIBCXX_HAS_GTHREADS)
#define TOLVANE_FAST_THREADS 1
#include <thread>
#endif

#include "ld_bits.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TOLVANE_FAST_X86 1
#endif

namespace tolvane_fast {

namespace {

// Raw popcount sums over one group's words, in the order TT HT DT TH TD HH HD DH DD.
struct raw_counts {
    std::int64_t v[9];
};

inline __attribute__((always_inline)) int popcount(std::uint64_t x) {
    return __builtin_popcountll(x);
}

inline __attribute__((always_inline)) void count_group(const std::uint64_t *a,
                                                       const std::uint64_t *b, std::size_t words,
                                                       std::size_t first, std::size_t end,
                                                       raw_counts &r) {
    const std::uint64_t *ta = a, *ha = a + words, *da = a + 2 * words;
    const std::uint64_t *tb = b, *hb = b + words, *db = b + 2 * words;
    std::int64_t tt = 0, ht = 0, dt = 0, th = 0, td = 0, hh = 0, hd = 0, dh = 0, dd = 0;
    for (std::size_t w = first; w < end; ++w) {
        const std::uint64_t t1 = ta[w], h1 = ha[w], d1 = da[w];
        const std::uint64_t t2 = tb[w], h2 = hb[w], d2 = db[w];
        tt += popcount(t1 & t2);
        ht += popcount(h1 & t2);
        dt += popcount(d1 & t2);
        th += popcount(t1 & h2);
        td += popcount(t1 & d2);
        hh += popcount(h1 & h2);
        hd += popcount(h1 & d2);
        dh += popcount(d1 & h2);
        dd += popcount(d1 & d2);
    }
    r = {{tt, ht, dt, th, td, hh, hd, dh, dd}};
}

inline __attribute__((always_inline)) void add_table(const raw_counts &r, std::int64_t weight,
                                                     pair_table &t) {
    const std::int64_t hh = r.v[5], hd = r.v[6], dh = r.v[7], dd = r.v[8];
    const std::int64_t c3 = r.v[1] - hh - hd; // [1][0]
    const std::int64_t c6 = r.v[2] - dh - dd; // [2][0]
    const std::int64_t c1 = r.v[3] - hh - dh; // [0][1]
    const std::int64_t c2 = r.v[4] - hd - dd; // [0][2]
    const std::int64_t c0 = r.v[0] - (c1 + c2 + c3 + hh + hd + c6 + dh + dd);
    const std::int64_t cells[9] = {c0, c1, c2, c3, hh, hd, c6, dh, dd};
    for (int k = 0; k < 9; ++k)
        t.cell[k] += weight * cells[k];
}

inline __attribute__((always_inline)) pair_table
table_of(const packed_genotypes &g, const std::uint64_t *a, const std::uint64_t *b) {
    pair_table t = {{0, 0, 0, 0, 0, 0, 0, 0, 0}};
    raw_counts r;
    for (const bit_group &group : g.groups) {
        count_group(a, b, g.words, group.first_word, group.first_word + group.n_words, r);
        add_table(r, group.weight, t);
    }
    return t;
}

// First markers per block: their three sets in 16 KB, from 1 to 64 markers.
std::size_t block_markers(std::size_t words) {
    const std::size_t bytes = 3 * words * sizeof(std::uint64_t);
    std::size_t b = bytes == 0 ? 64 : 16384 / bytes;
    if (b < 1)
        b = 1;
    if (b > 64)
        b = 64;
    return b;
}

inline __attribute__((always_inline)) void
count_pairs_kernel(const packed_genotypes &g, const std::vector<std::int64_t> &last,
                   const std::vector<std::int64_t> &offsets, std::size_t first, std::size_t end,
                   pair_sink &sink) {
    const std::size_t block = block_markers(g.words);
    for (std::size_t s = first; s < end; s += block) {
        const std::size_t e = s + block < end ? s + block : end;
        std::int64_t reach = 0;
        for (std::size_t i = s; i < e; ++i)
            reach = last[i] > reach ? last[i] : reach;
        for (auto j = static_cast<std::size_t>(s + 1); static_cast<std::int64_t>(j) <= reach; ++j) {
            const std::uint64_t *b = g.marker(j);
            const std::size_t stop = j < e ? j : e;
            for (std::size_t i = s; i < stop; ++i) {
                if (last[i] < static_cast<std::int64_t>(j))
                    continue;
                sink.take(offsets[i] + static_cast<std::int64_t>(j - i - 1),
                          table_of(g, g.marker(i), b));
            }
        }
    }
}

#ifdef TOLVANE_FAST_X86
__attribute__((target("popcnt"))) void count_pairs_popcnt(const packed_genotypes &g,
                                                          const std::vector<std::int64_t> &last,
                                                          const std::vector<std::int64_t> &offsets,
                                                          std::size_t first, std::size_t end,
                                                          pair_sink &sink) {
    count_pairs_kernel(g, last, offsets, first, end, sink);
}
#endif

void count_pairs_plain(const packed_genotypes &g, const std::vector<std::int64_t> &last,
                       const std::vector<std::int64_t> &offsets, std::size_t first, std::size_t end,
                       pair_sink &sink) {
    count_pairs_kernel(g, last, offsets, first, end, sink);
}

} // namespace

bool uses_popcount_instruction() {
#if defined(TOLVANE_FAST_X86) && !defined(TOLVANE_NO_SIMD)
    return static_cast<bool>(__builtin_cpu_supports("popcnt"));
#else
    return false;
#endif
}

void count_pairs(const packed_genotypes &g, const std::vector<std::int64_t> &last,
                 const std::vector<std::int64_t> &offsets, std::size_t first, std::size_t end,
                 pair_sink &sink) {
#ifdef TOLVANE_FAST_X86
    if (uses_popcount_instruction()) {
        count_pairs_popcnt(g, last, offsets, first, end, sink);
        sink.finish();
        return;
    }
#endif
    count_pairs_plain(g, last, offsets, first, end, sink);
    sink.finish();
}

void count_pairs_threads(const packed_genotypes &g, const std::vector<std::int64_t> &last,
                         const std::vector<std::int64_t> &offsets,
                         const std::vector<pair_sink *> &sinks) {
    const std::size_t m = g.n_markers;
    const std::size_t parts = sinks.size();
    // Range t starts at the first marker whose first pair reaches t / parts
    // of all pairs.
    std::vector<std::size_t> start(parts + 1, m);
    start[0] = 0;
    std::size_t i = 0;
    for (std::size_t t = 1; t < parts; ++t) {
        const double share =
            static_cast<double>(offsets[m]) * static_cast<double>(t) / static_cast<double>(parts);
        while (i < m && static_cast<double>(offsets[i]) < share)
            ++i;
        start[t] = i;
    }
    std::vector<std::size_t> unstarted;
#ifdef TOLVANE_FAST_THREADS
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < parts; ++t) {
        if (start[t] == start[t + 1])
            continue;
        try {
            threads.emplace_back(count_pairs, std::cref(g), std::cref(last), std::cref(offsets),
                                 start[t], start[t + 1], std::ref(*sinks[t]));
        } catch (const std::system_error &) {
            unstarted.push_back(t);
        }
    }
#else
    for (std::size_t t = 1; t < parts; ++t)
        unstarted.push_back(t);
#endif
    count_pairs(g, last, offsets, start[0], start[1], *sinks[0]);
    for (const std::size_t t : unstarted)
        count_pairs(g, last, offsets, start[t], start[t + 1], *sinks[t]);
#ifdef TOLVANE_FAST_THREADS
    for (std::thread &thread : threads)
        thread.join();
#endif
}

pair_table count_one_pair(const packed_genotypes &g, std::size_t i, std::size_t j) {
    // One subject at a time through the bits: the table by its definition.
    pair_table t = {{0, 0, 0, 0, 0, 0, 0, 0, 0}};
    const std::uint64_t *a = g.marker(i);
    const std::uint64_t *b = g.marker(j);
    for (const bit_group &group : g.groups) {
        for (std::size_t w = group.first_word; w < group.first_word + group.n_words; ++w) {
            for (unsigned k = 0; k < 64; ++k) {
                const auto bit = static_cast<std::uint64_t>(1) << k;
                if ((a[w] & bit) == 0 || (b[w] & bit) == 0)
                    continue;
                const int g1 = (a[g.words + w] & bit) != 0       ? 1
                               : (a[2 * g.words + w] & bit) != 0 ? 2
                                                                 : 0;
                const int g2 = (b[g.words + w] & bit) != 0       ? 1
                               : (b[2 * g.words + w] & bit) != 0 ? 2
                                                                 : 0;
                t.cell[3 * g1 + g2] += group.weight;
            }
        }
    }
    return t;
}

} // namespace tolvane_fast
