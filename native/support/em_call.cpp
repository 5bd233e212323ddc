/*
 * Runs either EM routine on a bundle of its arguments, compares two bundles bit for bit, and
 * builds fixed or random bundles to run. `run` lends each vector to the routine as a heap copy and
 * puts the contents back when the copies go out of scope, so a bundle holds inputs before a call
 * and outputs after it. A comparison of the two routines therefore needs one copy of the bundle
 * for each, both then passed to bit_difference.
 */
#include "em_call.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

#include "oracle.h"
#include "tolvane.h"

// A compiler may swap the operands of a commutative operation, and so the
// NaN that propagates; every other value must match bit for bit.
bool same_bits(double a, double b) {
    // memcmp tells 0.0 from -0.0, which == would call equal.
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

namespace {

// An array of exactly the vector's length, so that AddressSanitizer reports
// any access past its end (a vector's capacity may exceed its size).
template <typename T> class exact_array {
  public:
    // An empty vector gives a null pointer, so the routine must not read an array whose count is
    // 0.
    explicit exact_array(std::vector<T> &v)
        : source_(v), data_(v.empty() ? nullptr : new T[v.size()]) {
        std::copy(v.begin(), v.end(), data_.get());
    }
    // The destructor writes the routine's results back, so they reach the vector only when the
    // scope ends.
    ~exact_array() { std::copy(data_.get(), data_.get() + source_.size(), source_.begin()); }
    exact_array(const exact_array &) = delete;
    exact_array &operator=(const exact_array &) = delete;
    T *get() { return data_.get(); }

  private:
    // The vector must outlive this object and keep its size, since the destructor copies back
    // source_.size() elements.
    std::vector<T> &source_;
    std::unique_ptr<T[]> data_;
};

// Scalars go by address and change at once; the arrays change in c when this function returns.
template <typename Routine> void run(Routine routine, em_call &c) {
    exact_array<double> freq(c.hap_freq), weight(c.pair_weight), post(c.pair_post);
    exact_array<int> hap1(c.pair_hap1), hap2(c.pair_hap2), subject(c.pair_subject),
        subject_weight(c.subject_weight), npairs(c.subject_npairs);
    routine(&c.tolerance, &c.max_pass, &c.pass_count, &c.converged, freq.get(), &c.n_pairs,
            weight.get(), post.get(), hap1.get(), hap2.get(), subject.get(), subject_weight.get(),
            npairs.get(), &c.n_subjects, &c.loglik, &c.n_haps);
}

template <typename T> bool equal_bits(const T &a, const T &b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Must stay above the vector overload: lookup for plain doubles finds only what is declared before
// the template, and the generic memcmp would report NaNs of different payload as a difference.
bool equal_bits(double a, double b) {
    return same_bits(a, b);
}

template <typename T> bool equal_bits(const std::vector<T> &a, const std::vector<T> &b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!equal_bits(a[k], b[k]))
            return false;
    return true;
}

template <typename T> std::string show(const std::vector<T> &v) {
    std::ostringstream out;
    // 17 significant digits tell any two different finite doubles apart.
    out.precision(17);
    for (const T &x : v)
        out << x << ' ';
    return out.str();
}

template <typename T> std::string show(const T &x) {
    std::ostringstream out;
    out.precision(17);
    out << x;
    return out.str();
}

// A repeated choice is drawn more often: {0, 0, 1, 5} gives 0 half the time. The list must not be
// empty, or size() - 1 wraps.
template <typename T> T pick(std::mt19937_64 &rng, std::initializer_list<T> choices) {
    std::uniform_int_distribution<std::size_t> at(0, choices.size() - 1);
    return *(choices.begin() + at(rng));
}

} // namespace

// The array pointers lead into c's own vectors, not exact-length copies, so c must outlive the
// table and its vectors must not be resized while it is in use.
tolvane::pair_table table_of(em_call &c) {
    return {c.n_pairs,
            c.n_subjects,
            c.n_haps,
            c.pair_weight.data(),
            c.pair_post.data(),
            c.pair_hap1.data(),
            c.pair_hap2.data(),
            c.pair_subject.data(),
            c.subject_weight.data(),
            c.subject_npairs.data(),
            c.hap_freq.data()};
}

void run_em(em_call &c) {
    run(em, c);
}

void run_oracle(em_call &c) {
    run(oracle::em, c);
}

std::string bit_difference(const em_call &a, const em_call &b) {
// Returns from the enclosing function at the first unequal field, so the order of the lines below
// decides which difference is reported. Vectors of different length count as unequal.
#define TOLVANE_COMPARE(field)                                                                     \
    if (!equal_bits(a.field, b.field))                                                             \
        return #field ": " + show(a.field) + "vs " + show(b.field);
    TOLVANE_COMPARE(tolerance)
    TOLVANE_COMPARE(max_pass)
    TOLVANE_COMPARE(pass_count)
    TOLVANE_COMPARE(converged)
    TOLVANE_COMPARE(hap_freq)
    TOLVANE_COMPARE(n_pairs)
    TOLVANE_COMPARE(pair_weight)
    TOLVANE_COMPARE(pair_post)
    TOLVANE_COMPARE(pair_hap1)
    TOLVANE_COMPARE(pair_hap2)
    TOLVANE_COMPARE(pair_subject)
    TOLVANE_COMPARE(subject_weight)
    TOLVANE_COMPARE(subject_npairs)
    TOLVANE_COMPARE(n_subjects)
    TOLVANE_COMPARE(loglik)
    TOLVANE_COMPARE(n_haps)
#undef TOLVANE_COMPARE
    return "";
}

// Subject 2 is the ambiguous one, with rows 1/4 and 2/3 at posterior 0.5 each. The frequencies
// start at -1, which no pass can produce from these weights, so a -1 left afterwards shows that
// none was written.
em_call worked_example() {
    em_call c;
    c.n_pairs = 4;
    c.n_subjects = 3;
    c.n_haps = 4;
    c.hap_freq.assign(4, -1.0);
    c.pair_weight = {1, 1, 1, 1};
    c.pair_post = {1, 0.5, 0.5, 1};
    c.pair_hap1 = {1, 1, 2, 1};
    c.pair_hap2 = {1, 4, 3, 2};
    c.pair_subject = {1, 2, 2, 3};
    c.subject_weight = {1, 1, 1};
    c.subject_npairs = {1, 2, 1};
    return c;
}

// The call depends on the order of the draws from rng: adding or moving one changes what a given
// seed produces.
em_call random_call(std::mt19937_64 &rng) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto chance = [&](double p) { return unit(rng) < p; };
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };

    em_call c;
    c.n_subjects = chance(0.05) ? 0 : 1 + below(20);
    c.n_haps = 1 + below(12);
    const bool odd_values = chance(0.2);
    for (int s = 0; s < c.n_subjects; ++s) {
        const int rows = chance(0.1) ? 0 : 1 + below(6);
        c.subject_npairs.push_back(rows);
        c.subject_weight.push_back(chance(0.1) ? 0 : 1 + below(3));
        for (int k = 0; k < rows; ++k) {
            const int a = 1 + below(c.n_haps);
            // A quarter of the rows are made homozygous outright, and the free draw adds more:
            // with 4 haplotypes, 0.25 + 0.75 / 4, about 44%.
            const int b = chance(0.25) ? a : 1 + below(c.n_haps);
            c.pair_hap1.push_back(a);
            c.pair_hap2.push_back(b);
            c.pair_subject.push_back(s + 1);
            c.pair_weight.push_back(chance(0.1) ? 0.0 : 0.1 + 3.0 * unit(rng));
            c.pair_post.push_back(unit(rng));
        }
    }
    // Rows were appended subject by subject, so the groups are contiguous and their sizes add up
    // to this count.
    c.n_pairs = static_cast<int>(c.pair_hap1.size());
    // below(0) would ask for the empty range 0 to -1, hence the test for rows.
    if (odd_values && c.n_pairs > 0) {
        const int j = below(c.n_pairs);
        c.pair_weight[j] = pick(rng, {-1.0, inf, nan, 1e-310, 1e300, -0.0});
        // A second draw of the row, so the odd posterior may land on another row than the odd
        // weight.
        c.pair_post[below(c.n_pairs)] = pick(rng, {-0.5, inf, nan, 0.0, 1e-320});
    }
    c.hap_freq.assign(c.n_haps, -1.0);
    c.tolerance = pick(rng, {0.0, -1.0, 1e-12, 1e-8, 1e-6, 1e-3, 1e9, inf, nan});
    // Passes are counted from 2, so -1, 0 and 1 run none and 2 runs one.
    c.max_pass = pick(rng, {-1, 0, 1, 2, 3, 5, 8, 20, 40});
    c.loglik = pick(rng, {0.0, -inf, inf, nan, -5.0});
    c.converged = pick(rng, {0, 0, 1, 5});
    return c;
}
