// The second-order check of maxima (maxima.h), line by line after
// second_order_check(), polish(), newton_step(), line_search() and
// tangent_hessian() in R/maxima.R. A step of the R code is named in the
// comment above its transcription where the correspondence is not plain.

#define USE_FC_LEN_T
#include <R_ext/BLAS.h>
#include <R_ext/Lapack.h>
#include <Rconfig.h>

#include "maxima.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace tolvane_fast {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// sum(x): accumulated in long double from 0, as R's sum() of doubles.
double r_sum(const double *x, std::size_t n) {
    long double s = 0.0L;
    for (std::size_t i = 0; i < n; ++i)
        s += x[i];
    // A long double can hold a sum beyond the double range, so one past DBL_MAX on either side
    // becomes an infinity here instead of reaching the cast. NaN fails both comparisons and passes
    // through as NaN.
    if (s > DBL_MAX)
        return infinity;
    if (s < -DBL_MAX)
        return -infinity;
    return static_cast<double>(s);
}

// mean(x) of finite values: R's two passes in long double, the second
// adding the mean of the residuals from the first.
double r_mean(const double *x, std::size_t n) {
    const auto count = static_cast<long double>(n);
    long double s = 0.0L;
    for (std::size_t i = 0; i < n; ++i)
        s += x[i];
    // A sum that overflows, or holds NaN or an infinity, ends the check here, which callers see as
    // check_not_handled. An empty x is not caught: 0 / 0 gives NaN, so callers pass n of 1 or
    // more.
    if (!std::isfinite(static_cast<double>(s)))
        throw check_not_handled();
    s /= count;
    if (std::isfinite(static_cast<double>(s))) {
        long double t = 0.0L;
        for (std::size_t i = 0; i < n; ++i)
            t += (x[i] - s);
        s += t / count;
    }
    return static_cast<double>(s);
}

// R's matrix products go to the BLAS only when a quick test finds no
// value that is not finite (the sum of each two values finite).
bool may_have_non_finite(const double *x, std::size_t n) {
    // With an odd n the first value is tested alone and the rest in twos: for n = 3, x[0] and then
    // x[1] + x[2]. Two finite values can also overflow, as 1e308 + 1e308 does, so true means
    // "perhaps". An empty array gives false.
    if ((n & 1U) != 0 && !std::isfinite(x[0]))
        return true;
    for (std::size_t i = n & 1U; i < n; i += 2)
        if (!std::isfinite(x[i] + x[i + 1]))
            return true;
    return false;
}

void negate(std::vector<double> &x) {
    std::transform(x.begin(), x.end(), x.begin(), [](double v) { return -v; });
}

void divide(std::vector<double> &x, double by) {
    std::transform(x.begin(), x.end(), x.begin(), [by](double v) { return v / by; });
}

// The state of one check: the pairs, the weights, and scratch vectors
// sized once.
class checker {
  public:
    checker(const pair_model &m, const double *w, const check_settings &settings)
        : m_(m), w_(w), settings_(settings), n_(m.n_haps), probs_(m.n_subjects),
          terms_(m.n_subjects), point_(m.n_haps) {}

    check_outcome check(const double *p, const int *used, std::size_t n_used);

  private:
    // The model, weights and settings are held by reference or pointer, so they must outlive the
    // checker.
    const pair_model &m_;
    const double *w_;
    const check_settings &settings_;
    std::size_t n_;
    // Overwritten by line_search() and point_loglik(). check() and polish() therefore keep the P
    // of their own point in a local vector, which must stay valid across those calls.
    std::vector<double> probs_; // P of the points a line search evaluates
    std::vector<double> terms_; // w_s log P_s
    // The trial point of line_search(), apart from its `out`, so that a failed search leaves the
    // caller's vector as it was.
    std::vector<double> point_;

    // sum(w * log(P)).
    double loglik(const double *P) {
        // A subject with P of 0 gives a log of -infinity, and so a sum that is not finite: check()
        // gives up on it at its starting point, while line_search() ranks such a trial last.
        for (std::size_t s = 0; s < m_.n_subjects; ++s)
            terms_[s] = w_[s] * std::log(P[s]);
        return r_sum(terms_.data(), m_.n_subjects);
    }

    // model_loglik(): the log-likelihood at a point.
    double point_loglik(const std::vector<double> &x) {
        subject_probs(m_, x.data(), probs_.data());
        return loglik(probs_.data());
    }

    // The gradient, every entry finite (else the R code is left to it).
    void gradient(const double *p, const double *P, std::vector<double> &out) const {
        out.assign(n_, 0.0);
        loglik_gradient(m_, w_, p, P, out.data());
        for (double g : out)
            if (!std::isfinite(g))
                throw check_not_handled();
    }

    // point(t) of line_search(): pmax(p + t * d, 0), divided by its sum.
    void point(const double *p, const std::vector<double> &d, double t, std::vector<double> &q) {
        q.resize(n_);
        for (std::size_t h = 0; h < n_; ++h) {
            double v = p[h] + t * d[h];
            // NaN is kept, not turned into 0, so a bad point shows up in its log-likelihood. With
            // p = 0.1, d = -0.3 and t = 0.5, v is -0.05 and becomes 0; the division by the sum
            // then restores a total of 1.
            if (!std::isnan(v) && 0.0 > v)
                v = 0.0;
            q[h] = v;
        }
        divide(q, r_sum(q.data(), n_));
    }

    bool line_search(const double *p, const std::vector<double> &d, double base, bool has_reach,
                     double reach, int steps, double gain, std::vector<double> &out,
                     double rounding = 1e-10);
    void tangent_hessian(const double *p, const double *P, const std::vector<int> &support,
                         std::vector<double> &hessian) const;
    bool newton_step(const double *p, const double *P, double base, const std::vector<int> &support,
                     const std::vector<double> &hessian, std::vector<double> &out);
    bool polish(const double *p, double base, const std::vector<int> &support,
                const std::vector<int> &shrinking, std::vector<double> &out);
};

// Tries t = reach, reach / 2, reach / 4 and so on, at most `steps` points, and keeps the highest.
// It succeeds when that point beats `base` by more than the larger of `gain` (absolute) and
// `rounding` (relative to 1 + |base|). `out` is written on success alone. With has_reach false the
// passed reach is ignored and worked out from the edge of the simplex.
bool checker::line_search(const double *p, const std::vector<double> &d, double base,
                          bool has_reach, double reach, int steps, double gain,
                          std::vector<double> &out, double rounding) {
    if (!has_reach) {
        // 0.5 * min(p[falling] / -d[falling]), none falling: no search.
        bool falling = false;
        double nearest = infinity;
        for (std::size_t h = 0; h < n_; ++h) {
            if (d[h] < 0) {
                falling = true;
                // The step at which h reaches 0: p = 0.2 and d = -0.5 give 0.4. If that is the
                // nearest, the search starts at half of it, 0.2, where no frequency has been
                // clipped yet.
                const double to_edge = p[h] / -d[h];
                if (to_edge < nearest)
                    nearest = to_edge;
            }
        }
        if (!falling)
            return false;
        reach = 0.5 * nearest;
    }
    // With base = -1000, gain = 0 and rounding = 1e-10 the bar lies about 1.001e-7 above base, so
    // a difference of rounding size does not count as a gain.
    const double bar = base + std::max(gain, rounding * (1 + std::fabs(base)));
    if (std::isnan(bar) || std::isnan(reach))
        throw check_not_handled();
    double best = -infinity;
    double at = 0.0;
    for (int j = 0; j < steps; ++j) {
        // Halving is exact with ldexp: 16 steps from a reach of 1 go down to 2^-15, about 3.05e-5.
        const double t = reach * std::ldexp(1.0, -j);
        point(p, d, t, point_);
        subject_probs(m_, point_.data(), probs_.data());
        double value = loglik(probs_.data());
        // A trial that is not finite ranks below the others instead of ending the search, as a
        // shorter step may still be fine.
        if (!std::isfinite(value))
            value = -infinity;
        // The comparison is strict, so among equal values the longest step stays. A trial that
        // does not improve ends the loop once the best has passed the bar; until then shorter
        // steps go on being tried.
        if (value > best) {
            best = value;
            at = t;
        } else if (best > bar) {
            break;
        }
    }
    if (best <= bar)
        return false;
    // Built again from the best step, since point_ holds the last trial, which may be a later and
    // lower one.
    point(p, d, at, out);
    return true;
}

// C H C as tangent_hessian() builds it: the pair terms plus their
// transpose, less the cross product of the scaled subjects' gradients
// (dsyrk, as crossprod(x) calls it), centred by rows and then by columns
// (rowMeans() and colMeans() in long double), and symmetrised.
void checker::tangent_hessian(const double *p, const double *P, const std::vector<int> &support,
                              std::vector<double> &hessian) const {
    const std::size_t k = support.size();
    const std::size_t n_subjects = m_.n_subjects;
    // The inverse of `support`: a support of {2, 5} sets at[1] = 1 and at[4] = 2, with 0
    // elsewhere, as tangent_terms() expects.
    std::vector<int> at(n_, 0);
    for (std::size_t j = 0; j < k; ++j)
        at[static_cast<std::size_t>(support[j] - 1)] = static_cast<int>(j + 1);
    std::vector<double> pairs(k * k);
    std::vector<double> grads(n_subjects * k);
    tangent_terms(m_, w_, p, P, at.data(), k, pairs.data(), grads.data());

    // With each subject's gradient scaled by sqrt(w_s) / P_s, the cross product sums w_s P_s'
    // P_s'^T / P_s^2, the term that the second derivative of w_s log P_s subtracts.
    std::vector<double> scale(n_subjects);
    for (std::size_t s = 0; s < n_subjects; ++s)
        scale[s] = std::sqrt(w_[s]) / P[s];
    for (std::size_t j = 0; j < k; ++j)
        for (std::size_t s = 0; s < n_subjects; ++s)
            grads[s + j * n_subjects] = grads[s + j * n_subjects] * scale[s];
    if (may_have_non_finite(grads.data(), grads.size()))
        throw check_not_handled();
    std::vector<double> cross(k * k);
    const int order = static_cast<int>(k);
    const int rows = static_cast<int>(n_subjects);
    const double one = 1.0;
    const double zero = 0.0;
    F77_CALL(dsyrk)
    ("U", "T", &order, &rows, &one, grads.data(), &rows, &zero, cross.data(), &order FCONE FCONE);
    // dsyrk with "U" fills the upper triangle alone. The lower one is copied from it, because the
    // steps below read the full matrix.
    for (std::size_t i = 1; i < k; ++i)
        for (std::size_t j = 0; j < i; ++j)
            cross[i + k * j] = cross[j + k * i];

    // Adding the transpose gives both kinds of pair their second derivative. A pair with a == b
    // has c = 1 and its diagonal cell is counted twice, which is the 2 of p_a^2; a mixed pair has
    // c = 2 and puts its x_i once in each of the two mirrored cells.
    std::vector<double> h(k * k);
    for (std::size_t j = 0; j < k; ++j)
        for (std::size_t i = 0; i < k; ++i)
            h[i + j * k] = (pairs[i + j * k] + pairs[j + i * k]) - cross[i + j * k];

    // hessian - rowMeans(hessian): the row sums gathered column by column.
    const auto count = static_cast<long double>(k);
    std::vector<long double> row_sums(k, 0.0L);
    for (std::size_t j = 0; j < k; ++j)
        for (std::size_t i = 0; i < k; ++i)
            row_sums[i] += h[i + j * k];
    // Frequencies must keep their sum, so only directions that sum to 0 matter, and centring
    // removes the rest. For rows (-4, 0) and (0, -2) the row means -2 and -1 leave (-2, 2) and (1,
    // -1); the column means -0.5 and 0.5 then leave (-1.5, 1.5) and (1.5, -1.5).
    for (std::size_t i = 0; i < k; ++i) {
        const auto mean = static_cast<double>(row_sums[i] / count);
        for (std::size_t j = 0; j < k; ++j)
            h[i + j * k] = h[i + j * k] - mean;
    }
    // t(t(centred) - colMeans(centred)).
    for (std::size_t j = 0; j < k; ++j) {
        long double sum = 0.0L;
        for (std::size_t i = 0; i < k; ++i)
            sum += h[i + j * k];
        const auto mean = static_cast<double>(sum / count);
        for (std::size_t i = 0; i < k; ++i)
            h[i + j * k] = h[i + j * k] - mean;
    }
    // Rounding can leave mirrored cells slightly different. Averaging them matters because dsyevr
    // reads one triangle while dgemv reads the whole matrix.
    hessian.resize(k * k);
    for (std::size_t j = 0; j < k; ++j)
        for (std::size_t i = 0; i < k; ++i)
            hessian[i + j * k] = (h[i + j * k] + h[j + i * k]) / 2;
}

// newton_step(): conjugate gradients on -H d = g within the tangent space,
// the products H v by dgemv as `%*%` makes them.
bool checker::newton_step(const double *p, const double *P, double base,
                          const std::vector<int> &support, const std::vector<double> &hessian,
                          std::vector<double> &out) {
    const std::size_t k = support.size();
    std::vector<double> full;
    gradient(p, P, full);
    std::vector<double> g(k);
    for (std::size_t j = 0; j < k; ++j)
        g[j] = full[static_cast<std::size_t>(support[j] - 1)];
    const double g_mean = r_mean(g.data(), k);
    std::vector<double> r(k);
    std::vector<double> squares(k);
    // The centred gradient is its projection on the directions that sum to 0. It is the first
    // residual, since d starts at 0.
    for (std::size_t j = 0; j < k; ++j)
        r[j] = g[j] - g_mean;
    // Both helpers write to `squares`, and each returns its sum before the next call reuses it.
    auto sum_of_squares = [&](const std::vector<double> &x) {
        for (std::size_t j = 0; j < k; ++j)
            squares[j] = x[j] * x[j];
        return r_sum(squares.data(), k);
    };
    auto dot = [&](const std::vector<double> &x, const std::vector<double> &y) {
        for (std::size_t j = 0; j < k; ++j)
            squares[j] = x[j] * y[j];
        return r_sum(squares.data(), k);
    };
    // The point is already stationary on the support, to rounding, and there is no step to take.
    if (std::sqrt(sum_of_squares(r)) <= 1e-14 * settings_.twice_n)
        return false;
    if (may_have_non_finite(hessian.data(), hessian.size()))
        throw check_not_handled();

    std::vector<double> d(k, 0.0);
    std::vector<double> q = r;
    std::vector<double> hq(k);
    double rr = sum_of_squares(r);
    const int order = static_cast<int>(k);
    const int unit = 1;
    const double one = 1.0;
    const double zero = 0.0;
    // The tangent space has k - 1 dimensions, which bounds the iterations conjugate gradients need
    // in exact arithmetic; 100 caps the work. k must be at least 1 or the unsigned subtraction
    // wraps; check() has returned before this for k below 2.
    const std::size_t iterations = std::min<std::size_t>(k - 1, 100);
    for (std::size_t iteration = 0; iteration < iterations; ++iteration) {
        if (may_have_non_finite(q.data(), k))
            throw check_not_handled();
        F77_CALL(dgemv)
        ("N", &order, &order, &one, hessian.data(), &order, q.data(), &unit, &zero, hq.data(),
         &unit FCONE);
        // The system is solved for -H, which is positive definite on the tangent space near a
        // strict maximum, so the product changes sign.
        negate(hq);
        const double curvature = dot(q, hq);
        if (std::isnan(curvature))
            throw check_not_handled();
        // Along q the log-likelihood does not bend downwards, so a Newton step has no meaning
        // there. The d gathered so far is kept; if this is the first iteration, d is still 0 and
        // the function returns false below.
        if (curvature <= 0)
            break;
        const double alpha = rr / curvature;
        for (std::size_t j = 0; j < k; ++j)
            d[j] = d[j] + alpha * q[j];
        for (std::size_t j = 0; j < k; ++j)
            r[j] = r[j] - alpha * hq[j];
        const double rr_next = sum_of_squares(r);
        const double stop = 1e-12 * std::sqrt(sum_of_squares(g));
        if (std::isnan(rr_next) || std::isnan(stop))
            throw check_not_handled();
        if (std::sqrt(rr_next) <= stop)
            break;
        const double ratio = rr_next / rr;
        // The new direction is conjugate to the former one under -H; rr must still be the old sum
        // of squares when the ratio is formed, and is replaced afterwards.
        for (std::size_t j = 0; j < k; ++j)
            q[j] = r[j] + ratio * q[j];
        rr = rr_next;
    }
    if (std::none_of(d.begin(), d.end(), [](double v) { return v != 0; }))
        return false;
    // Centring again takes out the drift that rounding adds over the iterations, so the step keeps
    // the sum of the frequencies.
    const double d_mean = r_mean(d.data(), k);
    std::vector<double> direction(n_, 0.0);
    for (std::size_t j = 0; j < k; ++j)
        direction[static_cast<std::size_t>(support[j] - 1)] = d[j] - d_mean;
    // The edge of the simplex along the step: min(p[falling] / -d[falling]).
    double edge = infinity;
    for (std::size_t h = 0; h < n_; ++h) {
        if (direction[h] < 0) {
            const double to_edge = p[h] / -direction[h];
            if (std::isnan(to_edge))
                throw check_not_handled();
            if (to_edge < edge)
                edge = to_edge;
        }
    }
    // At most the full Newton step, and at most nine tenths of the way to the edge: an edge of 0.5
    // gives 0.45, an edge of 4 or of infinity (nothing falls) gives 1.
    const double reach = std::min(1.0, 0.9 * edge);
    // A Newton step is taken where it gains more than 1e-12 (relative).
    std::vector<double> within;
    const bool found = line_search(p, direction, base, true, reach, 12, 0.0, within, 1e-12);
    // Where the edge is nearer than the full step, the full step with the
    // frequencies it takes below 0 set to 0, when it is higher.
    if (edge < 1) {
        std::vector<double> clipped;
        // One trial at t = 1, where point() sets the negative frequencies to 0 and rescales. It
        // replaces the inner point only when strictly higher.
        if (line_search(p, direction, base, true, 1.0, 1, 0.0, clipped, 1e-12) &&
            (!found || point_loglik(clipped) > point_loglik(within))) {
            out = clipped;
            return true;
        }
    }
    if (found)
        out = within;
    return found;
}

// polish(): the shrinking haplotypes set to 0 and a Newton step on the
// support from there.
bool checker::polish(const double *p, double base, const std::vector<int> &support,
                     const std::vector<int> &shrinking, std::vector<double> &out) {
    std::vector<double> q(p, p + n_);
    // `shrinking` comes from haplotypes outside the support, so no frequency of the support is
    // removed here.
    for (int h : shrinking)
        q[static_cast<std::size_t>(h - 1)] = 0;
    divide(q, r_sum(q.data(), n_));
    std::vector<double> P(m_.n_subjects);
    subject_probs(m_, q.data(), P.data());
    for (double v : P) {
        if (std::isnan(v))
            throw check_not_handled();
    }
    // A subject whose pairs all need a removed haplotype is left with probability 0, where the
    // logarithm and the division by P break down. There is then no polished point, though check()
    // still reports the maximum as verified.
    if (std::any_of(P.begin(), P.end(), [](double v) { return v <= 0; }))
        return false;
    const double polished = loglik(P.data());
    std::vector<double> hessian;
    tangent_hessian(q.data(), P.data(), support, hessian);
    if (std::isnan(polished))
        throw check_not_handled();
    // The step has to beat both the starting point and the one with the haplotypes removed. If it
    // fails, the latter is still returned when it alone is clearly higher than base.
    if (newton_step(q.data(), P.data(), std::max(polished, base), support, hessian, out))
        return true;
    if (polished > base + 1e-10 * (1 + std::fabs(base))) {
        out = q;
        return true;
    }
    return false;
}

// First looks for a haplotype outside the support whose growth raises the log-likelihood, then for
// upward curvature within the support. A search that succeeds returns the better point at once,
// with has_point set; otherwise the point counts as verified. The order matters: the ratios of the
// first part later choose what polish() removes.
check_outcome checker::check(const double *p, const int *used, std::size_t n_used) {
    check_outcome outcome;
    std::vector<double> P(m_.n_subjects);
    subject_probs(m_, p, P.data());
    const double base = loglik(P.data());
    if (!std::isfinite(base))
        throw check_not_handled();
    std::vector<int> support;
    for (std::size_t h = 0; h < n_; ++h)
        if (p[h] >= settings_.estimation_threshold)
            support.push_back(static_cast<int>(h + 1));
    // setdiff(used, support), in the order of `used`.
    std::vector<char> in_support(n_, 0);
    for (int h : support)
        in_support[static_cast<std::size_t>(h - 1)] = 1;
    std::vector<int> outside;
    for (std::size_t i = 0; i < n_used; ++i)
        if (in_support[static_cast<std::size_t>(used[i] - 1)] == 0)
            outside.push_back(used[i]);
    std::vector<double> grad;
    gradient(p, P.data(), grad);
    std::vector<double> ratio(outside.size());
    for (std::size_t i = 0; i < outside.size(); ++i) {
        // Each P_s is quadratic in p, so the gradient weighted by p sums to 2 sum(w), which is
        // twice_n. The slope towards haplotype h alone is its gradient less that total, so a ratio
        // above 1 means that adding h raises the log-likelihood.
        ratio[i] = grad[static_cast<std::size_t>(outside[i] - 1)] / settings_.twice_n;
        if (std::isnan(ratio[i]))
            throw check_not_handled();
    }

    if (!outside.empty()) {
        // max(ratio) and which.max(ratio): the first largest.
        std::size_t top = 0;
        for (std::size_t i = 1; i < ratio.size(); ++i)
            if (ratio[i] > ratio[top])
                top = i;
        if (ratio[top] > 1 + settings_.growth_tolerance) {
            // Mass moved towards the haplotype that gains most.
            std::vector<double> towards(n_);
            for (std::size_t h = 0; h < n_; ++h)
                towards[h] = -p[h];
            const auto h = static_cast<std::size_t>(outside[top] - 1);
            // The direction is now the unit vector of h less p, so a step t gives (1 - t) p plus t
            // on h: from (0.7, 0.3, 0) with t = 0.25, (0.525, 0.225, 0.25). If no step gains
            // enough, the check goes on to the curvature.
            towards[h] = towards[h] + 1;
            if (line_search(p, towards, base, true, 1.0, 16, settings_.escape_gain,
                            outcome.point)) {
                outcome.has_point = true;
                return outcome;
            }
        }
    }
    const std::size_t k = support.size();
    // With fewer than two haplotypes there is no direction that keeps the sum, hence no curvature
    // to test. newton_element is not set here, so the R list has `verified` alone.
    if (k < 2) {
        outcome.verified = true;
        return outcome;
    }
    // The cells are those of the Hessian and of the subjects' gradients together: k = 200 with
    // 1000 subjects needs 1200 * 200 = 240000. The product is taken in double, so it cannot wrap.
    if (k > settings_.max_hessian_size ||
        static_cast<double>(k + m_.n_subjects) * static_cast<double>(k) >
            settings_.max_hessian_cells)
        throw check_not_handled();

    std::vector<double> hessian;
    tangent_hessian(p, P.data(), support, hessian);
    for (double v : hessian)
        if (!std::isfinite(v))
            throw check_not_handled();
    // eigen(hessian, symmetric = TRUE): dsyevr as R calls it, its values
    // ascending, so the largest and its vector come last.
    const int order = static_cast<int>(k);
    std::vector<double> matrix = hessian;
    std::vector<double> values(k);
    std::vector<double> vectors(k * k);
    // Two integers per eigenvector, in which dsyevr reports the nonzero range of each; unrelated
    // to the haplotypes in `support`.
    std::vector<int> support_pairs(2 * k);
    const double vl = 0.0;
    const double vu = 0.0;
    const int il = 0;
    const int iu = 0;
    const double abstol = 0.0;
    int found = 0;
    int info = 0;
    // A length of -1 asks dsyevr for its best workspace sizes, returned in work_size and
    // iwork_size. The second call does the decomposition.
    int lwork = -1;
    int liwork = -1;
    double work_size = 0.0;
    int iwork_size = 0;
    F77_CALL(dsyevr)
    ("V", "A", "L", &order, matrix.data(), &order, &vl, &vu, &il, &iu, &abstol, &found,
     values.data(), vectors.data(), &order, support_pairs.data(), &work_size, &lwork, &iwork_size,
     &liwork, &info FCONE FCONE FCONE);
    // cppcheck-suppress knownConditionTrueFalse ; dsyevr sets info
    if (info != 0)
        throw check_not_handled();
    lwork = static_cast<int>(work_size);
    liwork = iwork_size;
    std::vector<double> work(static_cast<std::size_t>(lwork));
    std::vector<int> iwork(static_cast<std::size_t>(liwork));
    F77_CALL(dsyevr)
    ("V", "A", "L", &order, matrix.data(), &order, &vl, &vu, &il, &iu, &abstol, &found,
     values.data(), vectors.data(), &order, support_pairs.data(), work.data(), &lwork, iwork.data(),
     &liwork, &info FCONE FCONE FCONE);
    // cppcheck-suppress knownConditionTrueFalse ; dsyevr sets info
    if (info != 0)
        throw check_not_handled();
    const double top_value = values[k - 1];
    // The largest absolute eigenvalue sets the unit of the tolerance. Centring gives the constant
    // vector an eigenvalue of 0, so the top one is about 0 or more even at a strict maximum and
    // cannot be tested for being negative.
    double scale = 0.0;
    for (double v : values) {
        if (std::isnan(v))
            throw check_not_handled();
        scale = std::max(scale, std::fabs(v));
    }

    // Shared by both ways of ending as verified. newton_element is set even if polish() finds
    // nothing, so the R list then carries a NULL `newton`. Haplotypes with a ratio below 1 lose
    // likelihood by growing, so these are the ones offered for removal.
    auto verified = [&]() {
        outcome.verified = true;
        outcome.newton_element = true;
        if (settings_.newton) {
            std::vector<int> shrinking;
            for (std::size_t i = 0; i < outside.size(); ++i)
                if (ratio[i] < 1)
                    shrinking.push_back(outside[i]);
            outcome.has_point = polish(p, base, support, shrinking, outcome.point);
        }
        return outcome;
    };
    if (top_value <= settings_.curvature_tolerance * scale)
        return verified();

    const double *top_vector = vectors.data() + (k - 1) * k;
    // The eigenvector is centred once more, so that moving along it leaves the sum of the
    // frequencies unchanged.
    const double vector_mean = r_mean(top_vector, k);
    std::vector<double> direction(n_, 0.0);
    for (std::size_t j = 0; j < k; ++j)
        direction[static_cast<std::size_t>(support[j] - 1)] = top_vector[j] - vector_mean;
    // The sign of rising slope first.
    std::vector<double> products(n_);
    for (std::size_t h = 0; h < n_; ++h)
        products[h] = grad[h] * direction[h];
    const double slope = r_sum(products.data(), n_);
    if (std::isnan(slope))
        throw check_not_handled();
    // An eigenvector's sign is arbitrary. A negative slope means the log-likelihood first falls
    // this way, so the direction is turned round.
    if (slope < 0)
        negate(direction);
    if (line_search(p, direction, base, false, 0.0, 16, settings_.escape_gain, outcome.point)) {
        outcome.has_point = true;
        return outcome;
    }
    // Near a stationary point the slope is close to 0 and positive curvature can lead upwards on
    // both sides, so the other side is tried too.
    negate(direction);
    if (line_search(p, direction, base, false, 0.0, 16, settings_.escape_gain, outcome.point)) {
        outcome.has_point = true;
        return outcome;
    }
    // The curvature is above the tolerance, but neither side gains more than the bar of the line
    // search, so the point is accepted.
    return verified();
}

} // namespace

// Each call builds its own checker, so no state passes between calls. The values of `used` index
// arrays directly and must lie in 1..n_haps. A case left to the R code leaves here as the
// exception check_not_handled, which the R interface turns into NULL.
check_outcome second_order_check(const pair_model &m, const double *w, const double *p,
                                 const int *used, std::size_t n_used,
                                 const check_settings &settings) {
    checker state(m, w, settings);
    return state.check(p, used, n_used);
}

} // namespace tolvane_fast
