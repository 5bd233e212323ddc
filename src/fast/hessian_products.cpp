// Products of the Hessian with a vector (hessian_products.h): three passes
// over the pairs in order, the outputs zeroed first. The divisions are
// made once per subject: x_i = (w_s c) / P_s takes one of two values per
// subject, w_s c being exact for c = 1 and c = 2 (the same product the
// pair-by-pair division would round).

#include "hessian_products.h"

#include <algorithm>
#include <cstddef>

namespace tolvane_fast {

namespace {

// c (v_a p_b + v_b p_a), the term of pair i in u_s.
inline double slope_term(const pair_model &m, const double *p, const double *v, std::size_t i) {
    const double va = v[m.a[i] - 1];
    const double vb = v[m.b[i] - 1];
    const double pa = p[m.a[i] - 1];
    const double pb = p[m.b[i] - 1];
    return m.c[i] * (va * pb + vb * pa);
}

// The passes, for multiplicities all 1 or 2 (`simple`: x_i is then one of
// its subject's two values, chosen without a branch) or any.
template <bool simple>
bool passes(const pair_model &m, const double *w, const double *p, const double *P,
            const double *v, bool sorted, double *scratch, double *hv) {
    const std::size_t n = m.n_pairs;
    // The haplotype codes are checked as the first pass reads them, before
    // anything is read or written through them: a branch that is never
    // taken costs less than a pass of its own.
    const auto haps = static_cast<unsigned>(m.n_haps > 0xffffffffu ? 0xffffffffu : m.n_haps);
    auto bad_haplotypes = [&](std::size_t i) {
        return static_cast<unsigned>(m.a[i]) - 1u >= haps ||
               static_cast<unsigned>(m.b[i]) - 1u >= haps;
    };
    double *u = scratch;
    double *x = scratch + m.n_subjects; // w_s / P_s and (2 w_s) / P_s side by side
    // Subject j's u_s from its sum, and its two values of x_i.
    auto finish_subject = [&](std::size_t j, double sum) {
        u[j] = sum / P[j];
        x[2 * j] = w[j] * 1.0 / P[j];
        x[2 * j + 1] = w[j] * 2.0 / P[j];
    };
    // x_i, as w[s] * c / P[s] evaluates it.
    auto factor = [&](std::size_t i, std::size_t j) {
        if (simple)
            return x[2 * j + static_cast<std::size_t>(m.c[i] != 1.0)];
        return w[j] * m.c[i] / P[j];
    };
    // The term of pair i at a, x_i (v_b - u_s p_b).
    auto at_a = [&](std::size_t i) {
        const auto j = static_cast<std::size_t>(m.s[i] - 1);
        return factor(i, j) * (v[m.b[i] - 1] - u[j] * p[m.b[i] - 1]);
    };
    std::fill(hv, hv + m.n_haps, 0.0);
    if (sorted) {
        // Each subject's pairs in one run: its u_s is complete at the end
        // of the run, and the run's terms at a follow while its rows are
        // in cache (still in pair order).
        std::size_t lo = 0;
        while (lo < n) {
            const int subject = m.s[lo];
            double sum = 0.0;
            std::size_t hi = lo;
            for (; hi < n && m.s[hi] == subject; ++hi) {
                if (bad_haplotypes(hi))
                    return false;
                sum += slope_term(m, p, v, hi);
            }
            finish_subject(static_cast<std::size_t>(subject - 1), sum);
            for (std::size_t i = lo; i < hi; ++i)
                hv[m.a[i] - 1] += at_a(i);
            lo = hi;
        }
    } else {
        // u_s: a subject's sum stays in a register while its pairs last,
        // and is read back where they come again, so that scattered pairs
        // add in the same order.
        std::fill(u, u + m.n_subjects, 0.0);
        int subject = 0;
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (m.s[i] != subject) {
                if (subject > 0)
                    u[subject - 1] = sum;
                subject = m.s[i];
                sum = u[subject - 1];
            }
            if (bad_haplotypes(i))
                return false;
            sum += slope_term(m, p, v, i);
        }
        if (subject > 0)
            u[subject - 1] = sum;
        for (std::size_t j = 0; j < m.n_subjects; ++j)
            finish_subject(j, u[j]);
        for (std::size_t i = 0; i < n; ++i)
            hv[m.a[i] - 1] += at_a(i);
    }
    // Then the terms at b, continuing each haplotype's running sum, as the
    // R code gathers c(at a, at b).
    for (std::size_t i = 0; i < n; ++i) {
        const auto j = static_cast<std::size_t>(m.s[i] - 1);
        hv[m.b[i] - 1] += factor(i, j) * (v[m.a[i] - 1] - u[j] * p[m.a[i] - 1]);
    }
    return true;
}

} // namespace

bool hessian_times(const pair_model &m, const double *w, const double *p, const double *P,
                   const double *v, double *scratch, double *hv) {
    // One sweep first: the subject codes in range, whether each subject's
    // pairs come in one run (codes never decreasing), and whether every
    // multiplicity is 1 or 2.
    const auto subjects =
        static_cast<unsigned>(m.n_subjects > 0xffffffffu ? 0xffffffffu : m.n_subjects);
    bool in_range = true;
    bool sorted = true;
    bool simple = true;
    for (std::size_t i = 0; i < m.n_pairs; ++i) {
        in_range &= static_cast<unsigned>(m.s[i]) - 1u < subjects;
        sorted &= i == 0 || m.s[i] >= m.s[i - 1];
        simple &= m.c[i] == 1.0 || m.c[i] == 2.0;
    }
    if (!in_range)
        return false;
    return simple ? passes<true>(m, w, p, P, v, sorted, scratch, hv)
                  : passes<false>(m, w, p, P, v, sorted, scratch, hv);
}

} // namespace tolvane_fast
