// Fuzz target of the second library's core (src/fast/): every input decodes
// into a genotype matrix (with values outside 0, 1, 2 and NA at times),
// optional subject counts (some invalid, some at the largest count) and
// each marker's last partner. Packing must refuse exactly what is invalid,
// naming a bad cell or count; otherwise every pair asked for is counted
// once, its table is that of the matrix, and its measures lie in their
// ranges. The count-form check must find the first bad value (of the
// integers and of the same values as doubles, whose conversion must refuse
// exactly when there is one), and the
// count-form collapse must refuse the first bad count or value, or else
// give the patterns of the state vectors ordered in a std::map (with flag
// bit 1 on the matrix's columns repeated three times, so that keys span
// several words), as must the collapse of a scan window's states of up to
// 26 markers. The pair sums of the check of maxima must be those of
// a pass that adds every term straight into memory, on a pair table made
// from the matrix (a pair per typed cell: subject r, haplotypes j and
// j + value modulo m + 1, frequencies from the first row, some 0). Direct
// enumeration of the first rows and markers must give the pairs of
// haplotypes that explain each row, found by trying every pair. A scan
// chunk's packing of a column must refuse exactly a column with a bad
// value, and otherwise unpack to the column, the unused bits zero.
//
// Layout: byte 0 subjects (0-255), byte 1 markers (1-24), byte 2 flags
// (bit 0 weighted, bit 1 columns tripled for the collapse), then one byte per genotype
// (column-major), one per subject count if weighted, and one per marker for its reach; missing
// bytes read as 0.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "fast/collapse.h"
#include "fast/collapse_states.h"
#include "fast/enumerate.h"
#include "fast/ld_bits.h"
#include "fast/likelihood.h"
#include "fast/maxima.h"
#include "fast/packed_columns.h"

namespace {

using tolvane_fast::missing_genotype;

// The same double, NaN for any NaN.
bool same_bits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

void require(bool ok, const char *what) {
    if (ok)
        return;
    std::fprintf(stderr, "fuzz_ld: %s\n", what);
    std::abort();
}

struct reader {
    const std::uint8_t *data;
    std::size_t size, at = 0;
    std::uint8_t next() { return at < size ? data[at++] : 0; }
};

int genotype_of(std::uint8_t b) {
    if (b == 255)
        return 3;
    if (b == 254)
        return -7;
    const int v = b % 4;
    return v == 3 ? missing_genotype : v;
}

double count_of(std::uint8_t b) {
    if (b == 255)
        return 2147483647.0;
    if (b == 254)
        return 0.5;
    if (b == 253)
        return -1;
    return b % 8;
}

bool valid_genotype(int g) {
    return g == missing_genotype || (g >= 0 && g <= 2);
}

bool valid_count(double w) {
    return w >= 0 && w <= 2147483647.0 && w == std::floor(w);
}

struct collect : tolvane_fast::pair_sink {
    std::vector<tolvane_fast::pair_table> tables;
    std::vector<int> seen;
    explicit collect(std::size_t pairs) : tables(pairs), seen(pairs, 0) {}
    void take(std::int64_t pair, const tolvane_fast::pair_table &t) override {
        require(pair >= 0 && static_cast<std::size_t>(pair) < seen.size(), "a pair out of range");
        tables[static_cast<std::size_t>(pair)] = t;
        ++seen[static_cast<std::size_t>(pair)];
    }
};

// The collapse of the count form against its definition.
void check_collapse(const std::vector<int> &g, std::size_t n, std::size_t m,
                    const std::vector<int> &weight) {
    tolvane_fast::collapsed_counts c;
    const tolvane_fast::collapse_status status =
        tolvane_fast::collapse_counts(g.data(), n, m, weight.data(), c);
    for (std::size_t r = 0; r < n; ++r) {
        if (weight[r] < 0) {
            require(!status.ok && status.in_weight && status.index == r,
                    "the collapse did not name the first bad count");
            return;
        }
    }
    for (std::size_t k = 0; k < g.size(); ++k) {
        if (!valid_genotype(g[k])) {
            require(!status.ok && !status.in_weight && status.index == k,
                    "the collapse did not name the first bad value");
            return;
        }
    }
    require(status.ok && c.pattern.size() == n, "the collapse refused valid input");
    std::map<std::vector<int>, std::int64_t> count;
    std::map<std::vector<int>, std::size_t> first;
    std::vector<std::vector<int>> states(n, std::vector<int>(m));
    for (std::size_t r = 0; r < n; ++r) {
        bool typed = false;
        for (std::size_t j = 0; j < m; ++j) {
            const int v = g[n * j + r];
            states[r][j] = v == missing_genotype ? 0 : v + 1;
            typed = typed || v != missing_genotype;
        }
        if (!typed || weight[r] == 0) {
            require(c.pattern[r] == 0, "an uninformative row has a pattern");
            continue;
        }
        first.emplace(states[r], r);
        count[states[r]] += weight[r];
    }
    require(c.first.size() == first.size(), "the collapse has another number of patterns");
    // A scan window's collapse of the same states, while the keys fold into
    // one exact double (26 markers of 4 states), gives the same patterns.
    if (m <= 26) {
        std::vector<std::vector<int>> columns(m, std::vector<int>(n));
        std::vector<const int *> at(m);
        for (std::size_t j = 0; j < m; ++j) {
            for (std::size_t r = 0; r < n; ++r)
                columns[j][r] = states[r][j];
            at[j] = columns[j].data();
        }
        const std::vector<double> bases(m, 4.0);
        tolvane_fast::collapsed_states window;
        require(tolvane_fast::collapse_states(at.data(), bases.data(), n, m, weight.data(), window)
                        .ok &&
                    window.pattern == c.pattern && window.first == c.first &&
                    window.count == c.count,
                "the collapse of a window's states differs from the count form's");
    }
    std::size_t p = 0;
    for (const auto &f : first) {
        require(c.first[p] == f.second && c.count[p] == count[f.first],
                "a pattern's first row or count differs");
        require(c.pattern[f.second] == static_cast<int>(p) + 1, "a pattern's number differs");
        ++p;
    }
    for (std::size_t r = 0; r < n; ++r)
        if (c.pattern[r] != 0)
            require(states[r] == states[c.first[static_cast<std::size_t>(c.pattern[r]) - 1]],
                    "a row is not in its pattern");
}

bool same_bits(const std::vector<double> &x, const std::vector<double> &y) {
    return x.size() == y.size() &&
           (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}

// Pairs drawn from the matrix: cell (r, j) of a valid genotype v gives
// subject r + 1 the pair of haplotypes j + 1 and (j + v) mod (m + 1) + 1;
// frequencies and weights drawn from it too.
struct drawn_pairs {
    std::vector<int> a, b, s;
    std::vector<double> c, p, w;
    std::size_t haps = 0;
};

drawn_pairs draw_pairs(const std::vector<int> &g, std::size_t n, std::size_t m) {
    drawn_pairs d;
    for (std::size_t j = 0; j < m; ++j) {
        for (std::size_t r = 0; r < n; ++r) {
            const int v = g[n * j + r];
            if (!valid_genotype(v) || v == missing_genotype)
                continue;
            d.a.push_back(static_cast<int>(j) + 1);
            d.b.push_back(static_cast<int>((j + static_cast<std::size_t>(v)) % (m + 1)) + 1);
            d.s.push_back(static_cast<int>(r) + 1);
            d.c.push_back(d.a.back() == d.b.back() ? 1.0 : 2.0);
        }
    }
    d.haps = m + 1;
    d.p.resize(d.haps);
    d.w.resize(n);
    for (std::size_t h = 0; h < d.haps; ++h)
        d.p[h] = n > 0 && h < m && valid_genotype(g[n * h]) && g[n * h] != missing_genotype
                     ? g[n * h] / 3.0
                     : 0.25;
    for (std::size_t r = 0; r < n; ++r)
        d.w[r] = 1.0 + static_cast<double>(r % 3);
    return d;
}

// The pair sums of the check of maxima against their definition.
void check_likelihood(const std::vector<int> &g, std::size_t n, std::size_t m) {
    const drawn_pairs d = draw_pairs(g, n, m);
    const std::vector<int> &a = d.a, &b = d.b, &s = d.s;
    const std::vector<double> &c = d.c, &p = d.p, &w = d.w;
    const std::size_t haps = d.haps;
    const tolvane_fast::pair_model model{a.data(), b.data(), s.data(), c.data(), a.size(), n, haps};
    std::vector<double> P(n), want(n, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        want[s[i] - 1] += c[i] * p[a[i] - 1] * p[b[i] - 1];
    tolvane_fast::subject_probs(model, p.data(), P.data());
    require(same_bits(P, want), "a subject's probability differs from its sum");

    std::vector<double> gradient(haps), want_gradient(haps, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        want_gradient[a[i] - 1] += w[s[i] - 1] * c[i] / P[s[i] - 1] * p[b[i] - 1];
    for (std::size_t i = 0; i < a.size(); ++i)
        want_gradient[b[i] - 1] += w[s[i] - 1] * c[i] / P[s[i] - 1] * p[a[i] - 1];
    tolvane_fast::loglik_gradient(model, w.data(), p.data(), P.data(), gradient.data());
    require(same_bits(gradient, want_gradient), "the gradient differs from its sums");

    std::vector<int> at(haps, 0);
    std::size_t k = 0;
    for (std::size_t h = 0; h < haps; h += 2)
        at[h] = static_cast<int>(++k);
    std::vector<double> hessian(k * k), grads(n * k), want_hessian(k * k, 0.0),
        want_grads(n * k, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int ra = at[a[i] - 1], rb = at[b[i] - 1];
        if (ra > 0 && rb > 0)
            want_hessian[(ra - 1) + (rb - 1) * k] += w[s[i] - 1] * c[i] / P[s[i] - 1];
    }
    for (std::size_t i = 0; i < a.size(); ++i)
        if (at[a[i] - 1] > 0)
            want_grads[(s[i] - 1) + (at[a[i] - 1] - 1) * n] += c[i] * p[b[i] - 1];
    for (std::size_t i = 0; i < a.size(); ++i)
        if (at[b[i] - 1] > 0)
            want_grads[(s[i] - 1) + (at[b[i] - 1] - 1) * n] += c[i] * p[a[i] - 1];
    tolvane_fast::tangent_terms(model, w.data(), p.data(), P.data(), at.data(), k, hessian.data(),
                                grads.data());
    require(same_bits(hessian, want_hessian) && same_bits(grads, want_grads),
            "the Hessian's pair terms differ from their sums");
}

// sum_s w_s log P_s at frequencies q.
double pair_loglik(const drawn_pairs &d, const tolvane_fast::pair_model &model,
                   const std::vector<double> &q) {
    std::vector<double> P(model.n_subjects);
    tolvane_fast::subject_probs(model, q.data(), P.data());
    double sum = 0.0;
    for (std::size_t r = 0; r < P.size(); ++r)
        sum += d.w[r] * std::log(P[r]);
    return sum;
}

// The check of maxima at the drawn frequencies (made to sum to 1): any
// point it returns lies in the simplex and has a higher log-likelihood.
void check_maxima(const std::vector<int> &g, std::size_t n, std::size_t m) {
    drawn_pairs d = draw_pairs(g, n, m);
    if (d.a.empty())
        return;
    double total = 0.0;
    for (double v : d.p)
        total += v;
    for (double &v : d.p)
        v /= total;
    const tolvane_fast::pair_model model{d.a.data(), d.b.data(), d.s.data(), d.c.data(),
                                         d.a.size(), n,          d.haps};
    std::vector<int> used(d.a);
    used.insert(used.end(), d.b.begin(), d.b.end());
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    double twice_n = 0.0;
    for (double v : d.w)
        twice_n += v;
    twice_n *= 2;
    for (const bool newton : {true, false}) {
        const tolvane_fast::check_settings settings{1e-6,    1e-6, 1e-8, 1e-9,
                                                    twice_n, 200,  4e6,  newton};
        tolvane_fast::check_outcome outcome;
        try {
            outcome = tolvane_fast::second_order_check(model, d.w.data(), d.p.data(), used.data(),
                                                       used.size(), settings);
        } catch (const tolvane_fast::check_not_handled &) {
            continue;
        }
        if (!outcome.has_point)
            continue;
        require(outcome.point.size() == d.haps, "the check's point has the wrong length");
        double sum = 0.0;
        for (double v : outcome.point) {
            require(v >= 0.0, "the check's point leaves the simplex");
            sum += v;
        }
        require(std::fabs(sum - 1.0) < 1e-9, "the check's point does not sum to 1");
        require(pair_loglik(d, model, outcome.point) > pair_loglik(d, model, d.p),
                "the check's point does not raise the log-likelihood");
    }
}

// Direct enumeration of up to 8 rows and 4 markers of the matrix (its
// valid cells; the others missing) against every pair of haplotypes.
void check_enumerate(const std::vector<int> &g, std::size_t n, std::size_t m) {
    const std::size_t rows = n < 8 ? n : 8, markers = m < 4 ? m : 4;
    std::vector<int> a1(rows * markers), a2(rows * markers), n_alleles(markers, 2);
    for (std::size_t j = 0; j < markers; ++j) {
        for (std::size_t r = 0; r < rows; ++r) {
            const int v = g[n * j + r];
            const bool typed = valid_genotype(v) && v != missing_genotype;
            a1[r + j * rows] = typed ? 1 + static_cast<int>(v == 2) : missing_genotype;
            a2[r + j * rows] = typed ? 1 + static_cast<int>(v >= 1) : missing_genotype;
        }
    }
    tolvane_fast::direct_pair_table table;
    require(tolvane_fast::direct_pairs(a1.data(), a2.data(), rows, markers, n_alleles.data(),
                                       1u << 22, table)
                .ok,
            "direct enumeration refused valid genotypes");
    const std::uint64_t base = std::uint64_t{1} << markers;
    std::size_t at = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::uint64_t x = 0; x < base; ++x) {
            for (std::uint64_t y = x; y < base; ++y) {
                bool fits = true;
                for (std::size_t j = 0; j < markers && fits; ++j) {
                    const int k = a1[r + j * rows];
                    if (k == missing_genotype)
                        continue;
                    const auto shift = static_cast<unsigned>(markers - 1 - j);
                    const int hx = static_cast<int>((x >> shift) & 1),
                              hy = static_cast<int>((y >> shift) & 1);
                    fits =
                        (hx < hy ? hx : hy) + 1 == k && (hx < hy ? hy : hx) + 1 == a2[r + j * rows];
                }
                if (!fits)
                    continue;
                require(at < table.pattern.size() && table.pattern[at] == static_cast<int>(r) + 1 &&
                            table.keys[static_cast<std::size_t>(table.hap1[at] - 1)] == x &&
                            table.keys[static_cast<std::size_t>(table.hap2[at] - 1)] == y,
                        "direct enumeration differs from trying every pair");
                ++at;
            }
        }
    }
    require(at == table.pattern.size(), "direct enumeration has pairs that explain nothing");
}

} // namespace

// Each column packed two bits a count, and unpacked.
void check_packing(const std::vector<int> &g, std::size_t n, std::size_t m) {
    const std::size_t bytes = tolvane_fast::packed_column_bytes(n);
    require(bytes * 4 >= n && bytes * 4 < n + 4, "a packed column of the wrong size");
    std::vector<std::uint8_t> packed(bytes + 1, 0xAB);
    std::vector<int> back(n);
    for (std::size_t j = 0; j < m; ++j) {
        const int *column = g.data() + n * j;
        const bool valid = std::all_of(column, column + n, valid_genotype);
        const bool packs = tolvane_fast::pack_count_column(column, n, packed.data());
        require(packs == valid, "the packing took a bad count or refused a good one");
        require(packed[bytes] == 0xAB, "the packing wrote past its column");
        if (!packs)
            continue;
        if (n % 4 != 0)
            require((packed[bytes - 1] >> (2 * (n % 4))) == 0, "the packing left unused bits set");
        tolvane_fast::unpack_count_column(packed.data(), n, back.data());
        require(std::equal(back.begin(), back.end(), column),
                "a packed column unpacked to other counts");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    reader in{data, size};
    const std::size_t n = in.next();
    const std::size_t m = in.next() % 24 + 1;
    const std::uint8_t flags = in.next();
    const bool weighted = (flags & 1) != 0;
    std::vector<int> g(n * m);
    for (int &x : g)
        x = genotype_of(in.next());
    std::vector<double> weight(weighted ? n : 0);
    for (double &w : weight)
        w = count_of(in.next());
    std::vector<std::int64_t> last(m);
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t reach = i + in.next() % m;
        last[i] = static_cast<std::int64_t>(reach < m ? reach : m - 1);
    }

    // The count-form check: the first value outside 0, 1, 2 and NA.
    std::size_t first_bad = 0;
    for (std::size_t k = 0; k < g.size() && first_bad == 0; ++k)
        if (!valid_genotype(g[k]))
            first_bad = k + 1;
    require(tolvane_fast::first_bad_count(g.data(), g.size()) == first_bad,
            "the count check missed the first bad value");
    // The same values as doubles (missing as NaN): the same first bad value,
    // and their conversion refused exactly when there is one, otherwise the
    // integers themselves.
    std::vector<double> real(g.size());
    for (std::size_t k = 0; k < g.size(); ++k)
        real[k] = g[k] == missing_genotype ? std::nan("") : g[k];
    require(tolvane_fast::first_bad_count(real.data(), real.size()) == first_bad,
            "the count check of doubles missed the first bad value");
    std::vector<int> converted(g.size());
    const bool converts = tolvane_fast::count_integers(real.data(), real.size(), converted.data());
    require(converts == (first_bad == 0),
            "the conversion of doubles refused a count or took a bad value");
    require(!converts || converted == g, "the conversion of doubles changed a count");

    std::vector<int> whole(n, 1);
    for (std::size_t r = 0; r < weight.size(); ++r)
        whole[r] = valid_count(weight[r]) ? static_cast<int>(weight[r]) : -1;
    if ((flags & 2) != 0) {
        std::vector<int> tripled(g);
        tripled.insert(tripled.end(), g.begin(), g.end());
        tripled.insert(tripled.end(), g.begin(), g.end());
        check_collapse(tripled, n, 3 * m, whole);
    } else {
        check_collapse(g, n, m, whole);
    }
    check_likelihood(g, n, m);
    check_maxima(g, n, m);
    check_enumerate(g, n, m);
    check_packing(g, n, m);

    const double *w = weighted ? weight.data() : nullptr;
    // The first count that is invalid or takes the sum beyond 2^51.
    bool counts_ok = true;
    std::size_t bad_row = 0;
    double total = 0;
    for (std::size_t r = 0; r < weight.size() && counts_ok; ++r) {
        counts_ok = valid_count(weight[r]) && (total += weight[r]) <= 2251799813685248.0;
        bad_row = r;
    }
    // A subject of count 0 is left out, and so are its genotypes.
    bool genotypes_ok = true;
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t j = 0; j < m; ++j)
            if (w == nullptr || w[r] != 0)
                genotypes_ok = genotypes_ok && valid_genotype(g[n * j + r]);

    tolvane_fast::packed_genotypes packed;
    const tolvane_fast::pack_status status =
        tolvane_fast::pack_genotypes(g.data(), n, m, w, packed);
    if (!counts_ok) {
        require(!status.ok && status.in_weight, "an invalid count was packed");
        require(status.row == bad_row, "the count named is not the first invalid one");
        return 0;
    }
    if (!genotypes_ok) {
        require(!status.ok && !status.in_weight, "an invalid genotype was packed");
        require(!valid_genotype(g[n * status.column + status.row]), "the genotype named is valid");
        return 0;
    }
    require(status.ok, "valid genotypes were refused");

    const std::vector<std::int64_t> offsets = tolvane_fast::pair_offsets(last);
    collect sink(static_cast<std::size_t>(offsets[m]));
    tolvane_fast::count_pairs(packed, last, offsets, 0, m, sink);
    std::vector<tolvane_fast::pair_sums> all_sums;
    std::vector<tolvane_fast::pair_measures> plain;
    for (std::size_t i = 0; i < m; ++i) {
        for (auto j = i + 1; static_cast<std::int64_t>(j) <= last[i]; ++j) {
            const auto k = static_cast<std::size_t>(offsets[i]) + (j - i - 1);
            require(sink.seen[k] == 1, "a pair was not counted once");
            std::int64_t want[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
            for (std::size_t r = 0; r < n; ++r) {
                if (w != nullptr && w[r] == 0)
                    continue; // left out, whatever its genotypes
                const int a = g[n * i + r];
                const int b = g[n * j + r];
                if (a != missing_genotype && b != missing_genotype)
                    want[3 * a + b] += w == nullptr ? 1 : static_cast<std::int64_t>(w[r]);
            }
            const tolvane_fast::pair_table one = tolvane_fast::count_one_pair(packed, i, j);
            for (int c = 0; c < 9; ++c) {
                require(sink.tables[k].cell[c] == want[c], "a table differs from the matrix");
                require(one.cell[c] == want[c], "a table one pair at a time differs");
            }
            const tolvane_fast::pair_sums s = tolvane_fast::sums_of_table(sink.tables[k]);
            const tolvane_fast::pair_measures e = tolvane_fast::hill_measures(s);
            all_sums.push_back(s);
            plain.push_back(e);
            const bool defined =
                s.n > 0 && s.count1 > 0 && s.count1 < 2 * s.n && s.count2 > 0 && s.count2 < 2 * s.n;
            require(defined == !std::isnan(e.D), "D is not defined exactly where it should be");
            if (defined) {
                require(std::isfinite(e.D) && std::fabs(e.Dprime) <= 1 && e.r2 >= 0 && e.r2 <= 1 &&
                            e.lrt >= 0 && std::isfinite(e.lrt),
                        "a measure left its range");
            }
        }
    }
    // Hill's estimate in chunks, to the bit of the estimate one pair at a time.
    std::vector<tolvane_fast::pair_measures> chunked(all_sums.size());
    tolvane_fast::hill_measures_chunk(all_sums.data(), all_sums.size(), chunked.data());
    for (std::size_t k = 0; k < all_sums.size(); ++k) {
        require(
            same_bits(chunked[k].D, plain[k].D) && same_bits(chunked[k].Dprime, plain[k].Dprime) &&
                same_bits(chunked[k].r2, plain[k].r2) && same_bits(chunked[k].lrt, plain[k].lrt),
            "the chunked estimate differs from the plain one");
    }
    return 0;
}
