// Products of the Hessian with a vector (hessian_products.h): three passes
// over the pairs in order, the outputs zeroed first. The divisions are
// made once per subject: x_i = (w_s c) / P_s takes one of two values per
// subject, w_s c being exact for c = 1 and c = 2 (the same product the
// pair-by-pair division would round).

#include "hessian_products.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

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
bool passes(const pair_model &m, const double *w, const double *p, const double *P, const double *v,
            bool sorted, double *scratch, double *hv) {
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

std::size_t pack_pairs(const pair_model &m, std::uint16_t *codes, int *runs) {
    if (m.n_haps > 65535 || m.n_pairs > static_cast<std::size_t>(INT_MAX) ||
        m.n_subjects > static_cast<std::size_t>(INT_MAX))
        return 0;
    const auto haps = static_cast<unsigned>(m.n_haps);
    const auto subjects = static_cast<unsigned>(m.n_subjects);
    std::size_t n_runs = 0;
    for (std::size_t i = 0; i < m.n_pairs; ++i) {
        const int a = m.a[i];
        const int b = m.b[i];
        const int s = m.s[i];
        if (static_cast<unsigned>(a) - 1u >= haps || static_cast<unsigned>(b) - 1u >= haps ||
            static_cast<unsigned>(s) - 1u >= subjects || m.c[i] != (a == b ? 1.0 : 2.0))
            return 0;
        if (i == 0 || s != m.s[i - 1]) {
            if (i > 0 && s < m.s[i - 1])
                return 0;
            runs[2 * n_runs] = s;
            ++n_runs;
        }
        runs[2 * n_runs - 1] = static_cast<int>(i + 1);
        codes[2 * i] = static_cast<std::uint16_t>(a);
        codes[2 * i + 1] = static_cast<std::uint16_t>(b);
    }
    return n_runs;
}

bool packed_hessian_times(const packed_pairs &q, const double *w, const double *p, const double *P,
                          const double *v, double *scratch, double *hv) {
    double *u = scratch;
    double *x = scratch + q.n_subjects; // w_s / P_s and (2 w_s) / P_s side by side
    std::fill(hv, hv + q.n_haps, 0.0);
    // Each run's u_s, then its terms at a while its codes are in cache;
    // the runs are checked as they are met, the codes as they are read.
    std::size_t lo = 0;
    for (std::size_t r = 0; r < q.n_runs; ++r) {
        const int subject = q.runs[2 * r];
        const int end = q.runs[2 * r + 1];
        if (subject < 1 || static_cast<std::size_t>(subject) > q.n_subjects || end < 0 ||
            static_cast<std::size_t>(end) <= lo || static_cast<std::size_t>(end) > q.n_pairs)
            return false;
        const auto hi = static_cast<std::size_t>(end);
        double sum = 0.0;
        for (std::size_t i = lo; i < hi; ++i) {
            const unsigned a = q.codes[2 * i];
            const unsigned b = q.codes[2 * i + 1];
            if (a == 0 || b == 0 || a > q.n_haps || b > q.n_haps)
                return false;
            const double c = a == b ? 1.0 : 2.0;
            sum += c * (v[a - 1] * p[b - 1] + v[b - 1] * p[a - 1]);
        }
        const auto j = static_cast<std::size_t>(subject - 1);
        u[j] = sum / P[j];
        x[2 * j] = w[j] * 1.0 / P[j];
        x[2 * j + 1] = w[j] * 2.0 / P[j];
        const double uj = u[j];
        for (std::size_t i = lo; i < hi; ++i) {
            const unsigned a = q.codes[2 * i];
            const unsigned b = q.codes[2 * i + 1];
            hv[a - 1] += x[2 * j + static_cast<std::size_t>(a != b)] * (v[b - 1] - uj * p[b - 1]);
        }
        lo = hi;
    }
    if (lo != q.n_pairs)
        return false;
    // Then the terms at b, continuing each haplotype's running sum.
    lo = 0;
    for (std::size_t r = 0; r < q.n_runs; ++r) {
        const auto j = static_cast<std::size_t>(q.runs[2 * r] - 1);
        const auto hi = static_cast<std::size_t>(q.runs[2 * r + 1]);
        const double uj = u[j];
        for (std::size_t i = lo; i < hi; ++i) {
            const unsigned a = q.codes[2 * i];
            const unsigned b = q.codes[2 * i + 1];
            hv[b - 1] += x[2 * j + static_cast<std::size_t>(a != b)] * (v[a - 1] - uj * p[a - 1]);
        }
        lo = hi;
    }
    return true;
}

} // namespace tolvane_fast
