// Hill's maximum-likelihood estimate of the two-marker haplotype frequency
// p11 from a pair's sums, and D, D' and r^2 from it.
//
// Of the subjects typed at both markers, all but the double heterozygotes
// show their two haplotypes; with a = x11 / 2n and e = h / 2n the
// stationary points of the likelihood in x = p11 are the roots of
//   2 x^3 + c2 x^2 + c1 x + c0 = 0,
//   c2 = 1 - 2p - 2q - 2a - e,  c1 = pq - a (1 - 2p - 2q) - e (1 - p - q),
//   c0 = -a p q.
// The candidates are the three roots (the real parts the closed form
// gives), each held to the interval max(0, p + q - 1) <= x <= min(p, q) and
// polished by Newton's method to full precision (steps that stay in the
// interval and bring the cubic closer to 0, until none does), and the two
// ends of the interval; the most likely wins, and of equally likely ones
// the first of positive reported D, if any, else the first. The estimate is made with each marker's
// minor allele counted, so that swapping a counted allele negates D and D'
// to the bit. Every operation is that of the package's vectorised R code
// (ld_from_counts(), hill_p11()), in the same order, so that both give the
// same values.

#include <cmath>
#include <limits>

#include "ld_bits.h"

namespace tolvane_fast {

namespace {

constexpr double not_available = std::numeric_limits<double>::quiet_NaN();
// R's pi, the double nearest to it (M_PI is not in strict C++).
constexpr double pi = 3.141592653589793;

// R's pmax and pmin: NaN in the first argument stays.
double at_least(double x, double lower) {
    return x < lower ? lower : x;
}
double at_most(double x, double upper) {
    return upper < x ? upper : x;
}

// Real parts of the roots of x^3 + b2 x^2 + b1 x + b0: the trigonometric
// form when all three are real, Cardano's otherwise (the real root, then
// the real part of the complex pair twice).
void cubic_roots(double b2, double b1, double b0, double roots[3]) {
    const double qq = (b2 * b2 - 3 * b1) / 9;
    const double rr = (2 * (b2 * b2 * b2) - 9 * b2 * b1 + 27 * b0) / 54;
    const double shift = b2 / 3;
    const double qq3 = qq * qq * qq;
    if (rr * rr < qq3) {
        const double s = std::sqrt(qq);
        const double theta = std::acos(at_most(at_least(rr / (s * s * s), -1), 1));
        const double two_pi = 2 * pi;
        const double turns[3] = {0, two_pi, -two_pi};
        for (int k = 0; k < 3; ++k)
            roots[k] = -2 * s * std::cos((theta + turns[k]) / 3) - shift;
    } else {
        const double sign = rr > 0 ? 1 : rr < 0 ? -1 : 0;
        const double big = -sign * std::pow(std::fabs(rr) + std::sqrt(rr * rr - qq3), 1.0 / 3);
        const double small = big == 0 ? 0 : qq / big;
        roots[0] = big + small - shift;
        roots[1] = -(big + small) / 2 - shift;
        roots[2] = roots[1];
    }
}

double cubic(double x, double c2, double c1, double c0) {
    return ((2 * x + c2) * x + c1) * x + c0;
}

double term(double count, double freq) {
    return count == 0 ? 0 : count * std::log(freq);
}

// The log-likelihood divided by 2n, without its constant: the sum of the
// terms in order. No term is +Inf or NaN for frequencies in the admissible
// interval, so a term of -Inf (a haplotype seen at frequency 0) makes the
// sum -Inf, and the rest need not be computed.
double loglik(double x, const double known[4], double e, double p, double q) {
    const double p10 = p - x;
    const double p01 = q - x;
    const double p00 = at_least(1 - p - q + x, 0);
    const double minus_infinity = -std::numeric_limits<double>::infinity();
    const double freq[4] = {x, p10, p01, p00};
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
        if (known[k] != 0 && freq[k] == 0)
            return minus_infinity;
        sum = k == 0 ? term(known[0], x) : sum + term(known[k], freq[k]);
    }
    return sum + term(e, x * p00 + p10 * p01);
}

// Newton's method from x until no step is kept (at most 100 steps); a step
// is kept where it stays in the interval and brings the cubic closer to 0.
double polish(double x, double c2, double c1, double c0, double lower, double upper) {
    double f = cubic(x, c2, c1, c0);
    for (int step = 0; step < 100; ++step) {
        const double slope = (6 * x + 2 * c2) * x + c1;
        const double next = x - f / slope;
        const double f_next = cubic(next, c2, c1, c0);
        if (!(std::isfinite(next) && next >= lower && next <= upper &&
              std::fabs(f_next) < std::fabs(f)))
            break;
        x = next;
        f = f_next;
    }
    return x;
}

// 'sign' is -1 where the reported D is -(p11 - p q).
// Returns p11, its log-likelihood in 'at_max'.
double hill_p11(const double known[4], double e, double p, double q, double sign, double &at_max) {
    const double a = known[0];
    const double lower = at_least(p + q - 1, 0);
    const double upper = at_most(p, q);
    const double c2 = 1 - 2 * p - 2 * q - 2 * a - e;
    const double c1 = p * q - a * (1 - 2 * p - 2 * q) - e * (1 - p - q);
    const double c0 = -a * p * q;
    double x[5];
    cubic_roots(c2 / 2, c1 / 2, c0 / 2, x);
    // Equal roots polish to equal candidates: each distinct one is polished
    // once. NaN anywhere gives NaN.
    int source[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = at_most(at_least(x[k], lower), upper);
        if (std::isnan(x[k]))
            return not_available;
        source[k] = k;
        for (int l = k - 1; l >= 0; --l)
            if (x[l] == x[k])
                source[k] = l;
    }
    for (int k = 0; k < 3; ++k)
        x[k] = source[k] == k ? polish(x[k], c2, c1, c0, lower, upper) : x[source[k]];
    x[3] = lower;
    x[4] = upper;
    // A candidate equal to an earlier one cannot change the choice.
    double best = 0;
    double best_loglik = 0;
    for (int k = 0; k < 5; ++k) {
        bool seen = false;
        for (int l = 0; l < k; ++l)
            seen = seen || x[l] == x[k];
        if (seen)
            continue;
        const double ll = loglik(x[k], known, e, p, q);
        if (std::isnan(ll))
            return not_available;
        if (k == 0 || ll > best_loglik ||
            (ll == best_loglik && sign * (x[k] - p * q) > 0 && sign * (best - p * q) <= 0)) {
            best = x[k];
            best_loglik = ll;
        }
    }
    at_max = best_loglik;
    return best;
}

} // namespace

pair_measures hill_measures(const pair_sums &s) {
    // Minor alleles counted: marker 1's other allele turns count1 into
    // 2n - count1 and product into 2 count2 - product.
    const bool flip1 = s.count1 > s.n;
    const double count1 = flip1 ? 2 * s.n - s.count1 : s.count1;
    double product = flip1 ? 2 * s.count2 - s.product : s.product;
    const bool flip2 = s.count2 > s.n;
    const double count2 = flip2 ? 2 * s.n - s.count2 : s.count2;
    product = flip2 ? 2 * count1 - product : product;
    const double sign = flip1 == flip2 ? 1 : -1;

    const double two_n = 2 * s.n;
    const double p = count1 / two_n;
    const double q = count2 / two_n;
    if (!(s.n > 0 && p > 0 && p < 1 && q > 0 && q < 1))
        return {not_available, not_available, not_available, not_available};
    // Haplotypes of known phase: a subject of genotypes (g1, g2) other than
    // (1, 1) carries min(g1, g2) haplotypes "11", and the product g1 g2
    // counts 4, 2, 2 and 1 for (2, 2), (2, 1), (1, 2) and (1, 1).
    const double x11 = (product - s.h) / 2;
    const double known[4] = {x11 / two_n, (count1 - s.h - x11) / two_n,
                             (count2 - s.h - x11) / two_n, (two_n - count1 - count2 + x11) / two_n};
    double at_max = 0;
    const double p11 = hill_p11(known, s.h / two_n, p, q, sign, at_max);
    if (std::isnan(p11))
        return {not_available, not_available, not_available, not_available};
    const double at_null = loglik(p * q, known, s.h / two_n, p, q);
    const double d = p11 - p * q;
    const double d_max =
        d > 0 ? at_most(p * (1 - q), (1 - p) * q) : at_most(p * q, (1 - p) * (1 - q));
    return {sign * d, sign * at_most(at_least(d / d_max, -1), 1),
            at_most(d * d / (p * (1 - p) * q * (1 - q)), 1),
            at_least(2 * two_n * (at_max - at_null), 0)};
}

namespace {

// The chunked form of hill_measures(): the same operations on each pair, in
// the same order, but taken phase by phase over a chunk of pairs, so that
// the pairs' chains of dependent divisions, roots and library calls overlap
// instead of running one after another; the logarithms of a chunk are taken
// in one loop.
constexpr std::size_t chunk_pairs = 64;
// Five candidates and linkage equilibrium, five logarithms each at most.
constexpr std::size_t logs_per_pair = std::size_t{6} * 5;

struct chunk_pair {
    double p, q, sign, two_n, known[4], e, lower, upper, c2, c1, c0;
    double qq, rr, shift, qq3, s, arg, root_sign, theta, power;
    double x[6]; // the five candidates, then p q
    std::size_t log_at[6];
    int source[3];         // the root each root is polished as
    bool seen[6];          // a candidate equal to an earlier one
    unsigned char uses[6]; // bit k: term k takes a logarithm (k = 4: the double heterozygotes)
    bool minus_infinity[6];
    bool three, defined;
};

// A root being polished: where it stands, the cubic there, its pair.
struct newton {
    double x, f;
    chunk_pair *pair;
    int root;
};

// Log-likelihood terms of candidate x of pair c: which need a logarithm,
// their arguments queued in 'args'.
inline void queue_loglik(chunk_pair &c, int k, double *args, std::size_t &n_args) {
    const double x = c.x[k];
    const double p10 = c.p - x;
    const double p01 = c.q - x;
    const double p00 = at_least(1 - c.p - c.q + x, 0);
    const double freq[4] = {x, p10, p01, p00};
    c.minus_infinity[k] = false;
    c.uses[k] = 0;
    c.log_at[k] = n_args;
    for (int t = 0; t < 4; ++t) {
        if (c.known[t] != 0 && freq[t] == 0) {
            c.minus_infinity[k] = true;
            n_args = c.log_at[k];
            return;
        }
        if (c.known[t] != 0) {
            c.uses[k] = static_cast<unsigned char>(c.uses[k] | (1U << t));
            args[n_args++] = freq[t];
        }
    }
    if (c.e != 0) {
        c.uses[k] = static_cast<unsigned char>(c.uses[k] | (1U << 4));
        args[n_args++] = x * p00 + p10 * p01;
    }
}

// The sum of the terms in loglik()'s order, from the queued logarithms.
inline double sum_loglik(const chunk_pair &c, int k, const double *logs) {
    if (c.minus_infinity[k])
        return -std::numeric_limits<double>::infinity();
    std::size_t at = c.log_at[k];
    double term_of[5];
    const double count[5] = {c.known[0], c.known[1], c.known[2], c.known[3], c.e};
    for (int t = 0; t < 5; ++t)
        term_of[t] = (c.uses[k] & (1U << t)) != 0 ? count[t] * logs[at++] : 0;
    double sum = term_of[0];
    for (int t = 1; t < 4; ++t)
        sum = sum + term_of[t];
    return sum + term_of[4];
}

void measures_of_chunk(const pair_sums *sums, std::size_t count, pair_measures *out) {
    chunk_pair pairs[chunk_pairs];
    double args[chunk_pairs * logs_per_pair];
    double logs[chunk_pairs * logs_per_pair];
    const pair_measures none = {not_available, not_available, not_available, not_available};

    // The sums as frequencies, and the cubic's coefficients and invariants.
    for (std::size_t i = 0; i < count; ++i) {
        const pair_sums &s = sums[i];
        chunk_pair &c = pairs[i];
        const bool flip1 = s.count1 > s.n;
        const double count1 = flip1 ? 2 * s.n - s.count1 : s.count1;
        double product = flip1 ? 2 * s.count2 - s.product : s.product;
        const bool flip2 = s.count2 > s.n;
        const double count2 = flip2 ? 2 * s.n - s.count2 : s.count2;
        product = flip2 ? 2 * count1 - product : product;
        c.sign = flip1 == flip2 ? 1 : -1;
        c.two_n = 2 * s.n;
        c.p = count1 / c.two_n;
        c.q = count2 / c.two_n;
        c.defined = s.n > 0 && c.p > 0 && c.p < 1 && c.q > 0 && c.q < 1;
        if (!c.defined)
            continue;
        const double x11 = (product - s.h) / 2;
        c.known[0] = x11 / c.two_n;
        c.known[1] = (count1 - s.h - x11) / c.two_n;
        c.known[2] = (count2 - s.h - x11) / c.two_n;
        c.known[3] = (c.two_n - count1 - count2 + x11) / c.two_n;
        c.e = s.h / c.two_n;
        const double p = c.p, q = c.q, a = c.known[0], e = c.e;
        c.lower = at_least(p + q - 1, 0);
        c.upper = at_most(p, q);
        c.c2 = 1 - 2 * p - 2 * q - 2 * a - e;
        c.c1 = p * q - a * (1 - 2 * p - 2 * q) - e * (1 - p - q);
        c.c0 = -a * p * q;
        const double b2 = c.c2 / 2, b1 = c.c1 / 2, b0 = c.c0 / 2;
        c.qq = (b2 * b2 - 3 * b1) / 9;
        c.rr = (2 * (b2 * b2 * b2) - 9 * b2 * b1 + 27 * b0) / 54;
        c.shift = b2 / 3;
        c.qq3 = c.qq * c.qq * c.qq;
        c.three = c.rr * c.rr < c.qq3;
        if (c.three) {
            c.s = std::sqrt(c.qq);
            c.arg = at_most(at_least(c.rr / (c.s * c.s * c.s), -1), 1);
        } else {
            c.root_sign = c.rr > 0 ? 1 : c.rr < 0 ? -1 : 0;
            c.arg = std::fabs(c.rr) + std::sqrt(c.rr * c.rr - c.qq3);
        }
    }
    // The library calls of the closed forms, independent from pair to pair.
    for (std::size_t i = 0; i < count; ++i) {
        chunk_pair &c = pairs[i];
        if (!c.defined)
            continue;
        if (c.three)
            c.theta = std::acos(c.arg);
        else
            c.power = std::pow(c.arg, 1.0 / 3);
    }
    // The roots held to the interval and polished; the candidates.
    newton jobs[3 * chunk_pairs];
    std::size_t active[3 * chunk_pairs];
    std::size_t n_jobs = 0, n_active = 0;
    std::size_t n_args = 0;
    for (std::size_t i = 0; i < count; ++i) {
        chunk_pair &c = pairs[i];
        if (!c.defined)
            continue;
        double *x = c.x;
        if (c.three) {
            const double two_pi = 2 * pi;
            const double turns[3] = {0, two_pi, -two_pi};
            for (int k = 0; k < 3; ++k)
                x[k] = -2 * c.s * std::cos((c.theta + turns[k]) / 3) - c.shift;
        } else {
            const double big = -c.root_sign * c.power;
            const double small = big == 0 ? 0 : c.qq / big;
            x[0] = big + small - c.shift;
            x[1] = -(big + small) / 2 - c.shift;
            x[2] = x[1];
        }
        for (int k = 0; k < 3; ++k) {
            x[k] = at_most(at_least(x[k], c.lower), c.upper);
            if (std::isnan(x[k]))
                c.defined = false;
            c.source[k] = k;
            for (int l = k - 1; l >= 0; --l)
                if (x[l] == x[k])
                    c.source[k] = l;
        }
        if (!c.defined)
            continue;
        for (int k = 0; k < 3; ++k) {
            if (c.source[k] != k)
                continue;
            newton &job = jobs[n_jobs++];
            job = {x[k], cubic(x[k], c.c2, c.c1, c.c0), &c, k};
            active[n_active++] = n_jobs - 1;
        }
    }
    // Newton's method on every distinct root of the chunk at once, a step at
    // a time: each root takes the steps polish() takes, until none is kept.
    for (int step = 0; step < 100 && n_active > 0; ++step) {
        std::size_t still = 0;
        for (std::size_t a = 0; a < n_active; ++a) {
            newton &job = jobs[active[a]];
            const chunk_pair &c = *job.pair;
            const double x = job.x;
            const double slope = (6 * x + 2 * c.c2) * x + c.c1;
            const double next = x - job.f / slope;
            const double f_next = cubic(next, c.c2, c.c1, c.c0);
            if (std::isfinite(next) && next >= c.lower && next <= c.upper &&
                std::fabs(f_next) < std::fabs(job.f)) {
                job.x = next;
                job.f = f_next;
                active[still++] = active[a];
            }
        }
        n_active = still;
    }
    for (std::size_t j = 0; j < n_jobs; ++j)
        jobs[j].pair->x[jobs[j].root] = jobs[j].x;
    for (std::size_t i = 0; i < count; ++i) {
        chunk_pair &c = pairs[i];
        if (!c.defined)
            continue;
        double *x = c.x;
        for (int k = 0; k < 3; ++k)
            x[k] = x[c.source[k]];
        x[3] = c.lower;
        x[4] = c.upper;
        x[5] = c.p * c.q;
        for (int k = 0; k < 5; ++k) {
            bool seen = false;
            for (int l = 0; l < k; ++l)
                seen = seen || x[l] == x[k];
            c.seen[k] = seen;
            if (!seen)
                queue_loglik(c, k, args, n_args);
        }
        c.seen[5] = false;
        queue_loglik(c, 5, args, n_args);
    }
    for (std::size_t k = 0; k < n_args; ++k)
        logs[k] = std::log(args[k]);
    // The most likely candidate, and the measures.
    for (std::size_t i = 0; i < count; ++i) {
        const chunk_pair &c = pairs[i];
        if (!c.defined) {
            out[i] = none;
            continue;
        }
        const double p = c.p, q = c.q;
        double best = 0;
        double best_loglik = 0;
        bool nan = false;
        for (int k = 0; k < 5; ++k) {
            if (c.seen[k])
                continue;
            const double ll = sum_loglik(c, k, logs);
            if (std::isnan(ll)) {
                nan = true;
                break;
            }
            if (k == 0 || ll > best_loglik ||
                (ll == best_loglik && c.sign * (c.x[k] - p * q) > 0 &&
                 c.sign * (best - p * q) <= 0)) {
                best = c.x[k];
                best_loglik = ll;
            }
        }
        if (nan || std::isnan(best)) {
            out[i] = none;
            continue;
        }
        const double at_null = sum_loglik(c, 5, logs);
        const double d = best - p * q;
        const double d_max =
            d > 0 ? at_most(p * (1 - q), (1 - p) * q) : at_most(p * q, (1 - p) * (1 - q));
        out[i] = {c.sign * d, c.sign * at_most(at_least(d / d_max, -1), 1),
                  at_most(d * d / (p * (1 - p) * q * (1 - q)), 1),
                  at_least(2 * c.two_n * (best_loglik - at_null), 0)};
    }
}

} // namespace

void hill_measures_chunk(const pair_sums *sums, std::size_t count, pair_measures *out) {
    for (std::size_t start = 0; start < count; start += chunk_pairs) {
        const std::size_t n = count - start < chunk_pairs ? count - start : chunk_pairs;
        measures_of_chunk(sums + start, n, out + start);
    }
}

} // namespace tolvane_fast
