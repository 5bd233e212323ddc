// Hill's maximum-likelihood estimate of the two-marker haplotype frequency
// p11 from a pair's sums, and D, D' and r^2 from it.
//
// Of the subjects typed at both markers, all but the double heterozygotes
// show their two haplotypes; with a = x11 / 2n and e = h / 2n the
// stationary points of the likelihood in x = p11 are the roots of
//   2 x^3 + c2 x^2 + c1 x + c0 = 0,
//   c2 = 1 - 2p - 2q - 2a - e,  c1 = pq - a (1 - 2p - 2q) - e (1 - p - q),
//   c0 = -a p q.
// The candidates are the three roots (the real parts the closed form gives,
// held to the admissible interval max(0, p + q - 1) <= x <= min(p, q) and
// polished by three Newton steps that must stay in it and bring the cubic
// closer to 0) and the two ends of the interval; the first of highest
// likelihood wins. Every operation is that of the package's vectorised R
// code, in the same order, so that both give the same values.

#include <cmath>
#include <limits>

#include "ld_bits.h"

namespace tolvane_fast {

namespace {

constexpr double not_available = std::numeric_limits<double>::quiet_NaN();

// R's pmax and pmin: NaN in the first argument stays.
double at_least(double x, double lower) { return x < lower ? lower : x; }
double at_most(double x, double upper) { return upper < x ? upper : x; }

// Real parts of the roots of x^3 + b2 x^2 + b1 x + b0: the trigonometric
// form when all three are real, Cardano's otherwise (the real root, then
// the real part of the complex pair twice).
void cubic_roots(double b2, double b1, double b0, double roots[3]) {
    const double qq = (b2 * b2 - 3 * b1) / 9;
    const double rr = (2 * std::pow(b2, 3.0) - 9 * b2 * b1 + 27 * b0) / 54;
    const double shift = b2 / 3;
    if (rr * rr < std::pow(qq, 3.0)) {
        const double s = std::sqrt(qq);
        const double theta = std::acos(at_most(at_least(rr / std::pow(s, 3.0), -1), 1));
        const double two_pi = 2 * M_PI;
        const double turns[3] = {0, two_pi, -two_pi};
        for (int k = 0; k < 3; ++k)
            roots[k] = -2 * s * std::cos((theta + turns[k]) / 3) - shift;
    } else {
        const double sign = rr > 0 ? 1 : rr < 0 ? -1 : 0;
        const double big = -sign * std::pow(std::fabs(rr) + std::sqrt(rr * rr - std::pow(qq, 3.0)),
                                            1.0 / 3);
        const double small = big == 0 ? 0 : qq / big;
        roots[0] = big + small - shift;
        roots[1] = -(big + small) / 2 - shift;
        roots[2] = roots[1];
    }
}

double cubic(double x, double c2, double c1, double c0) { return ((2 * x + c2) * x + c1) * x + c0; }

double newton_step(double x, double c2, double c1, double c0, double lower, double upper) {
    const double f = cubic(x, c2, c1, c0);
    const double slope = (6 * x + 2 * c2) * x + c1;
    const double next = x - f / slope;
    const double f_next = cubic(next, c2, c1, c0);
    const bool keep =
        std::isfinite(next) && next >= lower && next <= upper && std::fabs(f_next) < std::fabs(f);
    return keep ? next : x;
}

double term(double count, double freq) { return count == 0 ? 0 : count * std::log(freq); }

// The log-likelihood divided by 2n, without its constant.
double loglik(double x, const double known[4], double e, double p, double q) {
    const double p10 = p - x;
    const double p01 = q - x;
    const double p00 = at_least(1 - p - q + x, 0);
    return term(known[0], x) + term(known[1], p10) + term(known[2], p01) + term(known[3], p00) +
           term(e, x * p00 + p10 * p01);
}

double hill_p11(const double known[4], double e, double p, double q) {
    const double a = known[0];
    const double lower = at_least(p + q - 1, 0);
    const double upper = at_most(p, q);
    const double c2 = 1 - 2 * p - 2 * q - 2 * a - e;
    const double c1 = p * q - a * (1 - 2 * p - 2 * q) - e * (1 - p - q);
    const double c0 = -a * p * q;
    double x[5];
    cubic_roots(c2 / 2, c1 / 2, c0 / 2, x);
    x[3] = lower;
    x[4] = upper;
    for (double &candidate : x) {
        candidate = at_most(at_least(candidate, lower), upper);
        for (int step = 0; step < 3; ++step)
            candidate = newton_step(candidate, c2, c1, c0, lower, upper);
    }
    // The first candidate of highest likelihood; NaN anywhere gives NaN.
    // A candidate equal to an earlier one cannot win, so its likelihood is
    // not computed.
    int best = -1;
    double best_loglik = 0;
    for (int k = 0; k < 5; ++k) {
        if (std::isnan(x[k]))
            return not_available;
        bool seen = false;
        for (int l = 0; l < k; ++l)
            seen = seen || x[l] == x[k];
        if (seen)
            continue;
        const double ll = loglik(x[k], known, e, p, q);
        if (std::isnan(ll))
            return not_available;
        if (best < 0 || best_loglik < ll) {
            best = k;
            best_loglik = ll;
        }
    }
    return x[best];
}

} // namespace

pair_measures hill_measures(const pair_sums &s) {
    const double two_n = 2 * s.n;
    const double p = s.count1 / two_n;
    const double q = s.count2 / two_n;
    if (!(s.n > 0 && p > 0 && p < 1 && q > 0 && q < 1))
        return {not_available, not_available, not_available};
    // Haplotypes of known phase: a subject of genotypes (g1, g2) other than
    // (1, 1) carries min(g1, g2) haplotypes "11", and the product g1 g2
    // counts 4, 2, 2 and 1 for (2, 2), (2, 1), (1, 2) and (1, 1).
    const double x11 = (s.product - s.h) / 2;
    const double known[4] = {x11 / two_n, (s.count1 - s.h - x11) / two_n,
                             (s.count2 - s.h - x11) / two_n,
                             (two_n - s.count1 - s.count2 + x11) / two_n};
    const double p11 = hill_p11(known, s.h / two_n, p, q);
    if (std::isnan(p11))
        return {not_available, not_available, not_available};
    const double d = p11 - p * q;
    const double d_max = d > 0 ? at_most(p * (1 - q), (1 - p) * q) : at_most(p * q, (1 - p) * (1 - q));
    return {d, at_most(at_least(d / d_max, -1), 1),
            at_most(d * d / (p * (1 - p) * q * (1 - q)), 1)};
}

} // namespace tolvane_fast
