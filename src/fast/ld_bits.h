// Pairwise LD by counting bits: the interface of the second library's core,
// free of R so that the native tests and the fuzz target call it directly.
//
// Each marker's genotypes are packed once into three bit sets over the
// subjects: typed (any of 0, 1, 2), heterozygous (1) and homozygous for the
// counted allele (2). A pair's 3 x 3 table of genotype counts is then nine
// popcounts of word-wise ANDs of the two markers' sets.
//
// Subject counts (whole numbers w >= 0) are kept exact by their binary
// digits: the subjects whose count has bit b set form group b, packed on
// its own, and a table is the sum over the groups of 2^b times the group's
// popcounts. Unweighted data are one group of weight 1.

#ifndef TOLVANE_FAST_LD_BITS_H
#define TOLVANE_FAST_LD_BITS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane_fast {

// A missing genotype in R's integer matrices.
constexpr int missing_genotype = INT32_MIN;

// The sum of the subject counts may reach this and no more: every cell of a
// table, and 4 times it (the sum of products of two genotypes), then stays
// exact in a double and in 64-bit integers.
constexpr double largest_total_weight = 2251799813685248.0; // 2^51

struct bit_group {
    std::size_t first_word; // its words within a marker's bit set
    std::size_t n_words;
    std::int64_t weight; // what one of its subjects counts for
};

struct packed_genotypes {
    std::size_t n_markers = 0;
    std::size_t words = 0; // words of one bit set of one marker
    std::vector<bit_group> groups;
    // Marker k's sets at bits[3 * words * k]: typed, heterozygous, homozygous.
    std::vector<std::uint64_t> bits;
    const std::uint64_t *marker(std::size_t k) const { return bits.data() + 3 * words * k; }
};

// Where packing stopped: a value other than 0, 1, 2 or NA, or a subject
// count that is not a whole number from 0 to 2^31 - 1.
struct pack_status {
    bool ok = true;
    std::size_t row = 0; // 0-based
    std::size_t column = 0;
    double value = 0;
    bool in_weight = false;
};

// Packs the n x m column-major matrix 'counts' (0, 1, 2 or missing_genotype).
// 'weight' is null (every subject counts once) or n counts; a subject of
// count 0 is left out.
pack_status pack_genotypes(const int *counts, std::size_t n, std::size_t m, const double *weight,
                           packed_genotypes &out);

// A marker's subjects typed and counted alleles among them (weighted).
struct marker_sums {
    double typed, alleles;
};
marker_sums sums_of_marker(const packed_genotypes &g, std::size_t k);

// The first of 'length' values (1-based, column-major) that is neither
// missing (missing_genotype; NaN for doubles) nor 0, 1 or 2; 0 if none.
std::size_t first_bad_count(const int *x, std::size_t length);
std::size_t first_bad_count(const double *x, std::size_t length);

// The doubles x (NaN missing) as the integers 0, 1, 2 and missing_genotype
// in 'out', in one pass; false, 'out' then partly written, when x holds a
// value that is not a count (first_bad_count() names it).
bool count_integers(const double *x, std::size_t length, int *out);

// The 3 x 3 table of genotype counts of a pair, cell [g1][g2] at 3 * g1 + g2
// (g1 the genotype of the first marker), among the subjects typed at both.
struct pair_table {
    std::int64_t cell[9];
};

// The five sums a pair's estimate needs, from its table: subjects (n),
// counted alleles of each marker (count1, count2), the sum of the products
// of the two genotypes (product) and double heterozygotes (h).
struct pair_sums {
    double n, count1, count2, product, h;
};
pair_sums sums_of_table(const pair_table &t);

// Marker i (0-based) is paired with i + 1, ..., last[i] (0-based, last[i] >= i);
// the pairs are numbered by i, then by the second marker. offsets[i] is the
// number of the first pair of marker i; offsets has m + 1 elements.
std::vector<std::int64_t> pair_offsets(const std::vector<std::int64_t> &last);

// What is done with each pair's table.
struct pair_sink {
    virtual ~pair_sink() = default;
    pair_sink() = default;
    pair_sink(const pair_sink &) = delete;
    pair_sink &operator=(const pair_sink &) = delete;
    virtual void take(std::int64_t pair, const pair_table &t) = 0;
    // Called once the range's last table is taken.
    virtual void finish() {}
};

// Counts the tables of the pairs whose first marker lies in first..end - 1,
// in blocks of first markers whose bit sets stay in the cache while their
// partners stream past, and hands each to the sink with its number; then
// calls the sink's finish().
void count_pairs(const packed_genotypes &g, const std::vector<std::int64_t> &last,
                 const std::vector<std::int64_t> &offsets, std::size_t first, std::size_t end,
                 pair_sink &sink);

// count_pairs() over all first markers in sinks.size() threads: the first
// markers split into consecutive ranges of about equal numbers of pairs,
// range t counted into sinks[t] (the same sink may be given for several
// ranges when it takes disjoint pairs safely). The tables are the same for
// any number of threads; a thread that cannot be started has its range
// counted by the calling thread.
void count_pairs_threads(const packed_genotypes &g, const std::vector<std::int64_t> &last,
                         const std::vector<std::int64_t> &offsets,
                         const std::vector<pair_sink *> &sinks);

// Whether count_pairs uses the processor's popcount instruction.
bool uses_popcount_instruction();

// The same tables one pair at a time, without blocks or the instruction:
// the plain transcription the tests hold count_pairs to.
pair_table count_one_pair(const packed_genotypes &g, std::size_t i, std::size_t j);

// D, D' and r^2 of a pair from its sums by Hill's maximum-likelihood
// estimate, and the likelihood-ratio statistic of linkage equilibrium
// (D = 0) with the allele frequencies at their sample values,
// 2 (l(p11) - l(p q)): NaN where n is 0 or either marker is monomorphic
// among the pair's subjects.
struct pair_measures {
    double D, Dprime, r2, lrt;
};
pair_measures hill_measures(const pair_sums &s);

// hill_measures() of 'count' pairs into out[0 .. count - 1], to the bit,
// taken in chunks so that the pairs' work overlaps.
void hill_measures_chunk(const pair_sums *sums, std::size_t count, pair_measures *out);

} // namespace tolvane_fast

#endif
