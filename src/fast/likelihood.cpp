// The pair sums of the check of maxima (likelihood.h). Each loop is one
// pass over the pairs in order; the outputs are zeroed first.

#include "likelihood.h"

#include <algorithm>

namespace tolvane_fast {

void subject_probs(const pair_model &m, const double *p, double *P) {
    std::fill(P, P + m.n_subjects, 0.0);
    // A subject's pairs come together: its sum is kept in a register while
    // they last (the same additions in the same order as through memory,
    // where each would wait for the store of the one before).
    int subject = 0;
    double sum = 0.0;
    for (std::size_t i = 0; i < m.n_pairs; ++i) {
        if (m.s[i] != subject) {
            if (subject > 0)
                P[subject - 1] = sum;
            subject = m.s[i];
            sum = P[subject - 1];
        }
        sum += m.c[i] * p[m.a[i] - 1] * p[m.b[i] - 1];
    }
    if (subject > 0)
        P[subject - 1] = sum;
}

namespace {

// x_i = (w_s c_i) / P_s, as w[s] * c / P[s] evaluates it.
double pair_factor(const pair_model &m, const double *w, const double *P, std::size_t i) {
    return w[m.s[i] - 1] * m.c[i] / P[m.s[i] - 1];
}

} // namespace

void loglik_gradient(const pair_model &m, const double *w, const double *p, const double *P,
                     double *gradient) {
    std::fill(gradient, gradient + m.n_haps, 0.0);
    for (std::size_t i = 0; i < m.n_pairs; ++i)
        gradient[m.a[i] - 1] += pair_factor(m, w, P, i) * p[m.b[i] - 1];
    for (std::size_t i = 0; i < m.n_pairs; ++i)
        gradient[m.b[i] - 1] += pair_factor(m, w, P, i) * p[m.a[i] - 1];
}

void tangent_terms(const pair_model &m, const double *w, const double *p, const double *P,
                   const int *at, std::size_t k, double *hessian, double *grads) {
    std::fill(hessian, hessian + k * k, 0.0);
    std::fill(grads, grads + m.n_subjects * k, 0.0);
    for (std::size_t i = 0; i < m.n_pairs; ++i) {
        const int ra = at[m.a[i] - 1];
        const int rb = at[m.b[i] - 1];
        if (ra > 0 && rb > 0) {
            hessian[static_cast<std::size_t>(ra - 1) + static_cast<std::size_t>(rb - 1) * k] +=
                pair_factor(m, w, P, i);
        }
    }
    for (std::size_t i = 0; i < m.n_pairs; ++i) {
        const int ra = at[m.a[i] - 1];
        if (ra > 0) {
            grads[static_cast<std::size_t>(m.s[i] - 1) +
                  static_cast<std::size_t>(ra - 1) * m.n_subjects] += m.c[i] * p[m.b[i] - 1];
        }
    }
    for (std::size_t i = 0; i < m.n_pairs; ++i) {
        const int rb = at[m.b[i] - 1];
        if (rb > 0) {
            grads[static_cast<std::size_t>(m.s[i] - 1) +
                  static_cast<std::size_t>(rb - 1) * m.n_subjects] += m.c[i] * p[m.a[i] - 1];
        }
    }
}

} // namespace tolvane_fast
