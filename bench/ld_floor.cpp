// The floor that bench_ld.R measures ld() against, written on its own: each
// marker's genotypes packed into three bit sets (typed, heterozygous,
// homozygous for the counted allele), then every pair's 3 x 3 table from
// nine popcounts of word-wise ANDs, keeping only the sum of the tables'
// subjects so that nothing but the packing and the counting is timed.
// Compiled with the popcount instruction, as the package's counting is.
//
//   .Call("ld_floor", counts, last): counts an integer matrix of 0, 1, 2 and
//   NA, last the 1-based last partner of each marker; the sum of every
//   pair's n, a double.

#include <R.h>
#include <Rinternals.h>

#include <cstdint>
#include <vector>

namespace {

#if defined(__x86_64__) || defined(__i386__)
#define FLOOR_POPCOUNT __attribute__((target("popcnt")))
#else
#define FLOOR_POPCOUNT
#endif

FLOOR_POPCOUNT double count_all(const std::vector<std::uint64_t> &bits, std::size_t words,
                                const int *last, std::size_t m) {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const std::uint64_t *ta = bits.data() + 3 * words * i;
        const std::uint64_t *ha = ta + words, *da = ha + words;
        for (std::size_t j = i + 1; j < static_cast<std::size_t>(last[i]); ++j) {
            const std::uint64_t *tb = bits.data() + 3 * words * j;
            const std::uint64_t *hb = tb + words, *db = hb + words;
            std::int64_t c[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
            for (std::size_t w = 0; w < words; ++w) {
                c[0] += __builtin_popcountll(ta[w] & tb[w]);
                c[1] += __builtin_popcountll(ha[w] & tb[w]);
                c[2] += __builtin_popcountll(da[w] & tb[w]);
                c[3] += __builtin_popcountll(ta[w] & hb[w]);
                c[4] += __builtin_popcountll(ta[w] & db[w]);
                c[5] += __builtin_popcountll(ha[w] & hb[w]);
                c[6] += __builtin_popcountll(ha[w] & db[w]);
                c[7] += __builtin_popcountll(da[w] & hb[w]);
                c[8] += __builtin_popcountll(da[w] & db[w]);
            }
            // The table's subjects are those typed at both; the other eight
            // sums are kept live so that the compiler counts them all.
            total += c[0];
            __asm__ volatile(""
                             :
                             : "r"(c[1]), "r"(c[2]), "r"(c[3]), "r"(c[4]), "r"(c[5]), "r"(c[6]),
                               "r"(c[7]), "r"(c[8]));
        }
    }
    return static_cast<double>(total);
}

} // namespace

extern "C" SEXP ld_floor(SEXP counts, SEXP last) {
    const int *x = INTEGER(counts);
    SEXP dim = Rf_getAttrib(counts, R_DimSymbol);
    const auto n = static_cast<std::size_t>(INTEGER(dim)[0]);
    const auto m = static_cast<std::size_t>(INTEGER(dim)[1]);
    const std::size_t words = (n + 63) / 64;
    std::vector<std::uint64_t> bits(3 * words * m, 0);
    for (std::size_t j = 0; j < m; ++j) {
        const int *column = x + n * j;
        std::uint64_t *typed = bits.data() + 3 * words * j;
        std::uint64_t *het = typed + words, *hom = het + words;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t t = 0, h = 0, d = 0;
            const std::size_t end = n - 64 * w < 64 ? n - 64 * w : 64;
            for (std::size_t b = 0; b < end; ++b) {
                const int g = column[64 * w + b];
                t |= static_cast<std::uint64_t>(g != NA_INTEGER) << b;
                h |= static_cast<std::uint64_t>(g == 1) << b;
                d |= static_cast<std::uint64_t>(g == 2) << b;
            }
            typed[w] = t;
            het[w] = h;
            hom[w] = d;
        }
    }
    return Rf_ScalarReal(count_all(bits, words, INTEGER(last), m));
}
