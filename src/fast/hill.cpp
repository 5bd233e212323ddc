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

} // namespace tolvane_fast
