// Sums over the candidate pairs of a genotype fit that the check of its
// maxima needs, free of R so that the native tests call them directly.
//
// Pair i joins haplotypes a[i] and b[i] of subject s[i], 1-based as R
// holds them, with
// multiplicity c[i] (1 for a == b, 2 otherwise). The genotype
// log-likelihood is L(p) = sum_s w_s log P_s, P_s = sum over the pairs of
// s of c p_a p_b. Every sum is taken in pair order from 0.0, each term
// evaluated as the vectorised R transcription evaluates it, so that the
// results are those bits.

#ifndef TOLVANE_FAST_LIKELIHOOD_H
#define TOLVANE_FAST_LIKELIHOOD_H

#include <cstddef>

namespace tolvane_fast {

struct pair_model {
    const int *a;
    const int *b;
    const int *s;
    const double *c;
    std::size_t n_pairs;
    std::size_t n_subjects;
    std::size_t n_haps;
};

// P_s for every subject: P[s] = sum of (c p_a) p_b.
void subject_probs(const pair_model &m, const double *p, double *P);

// The gradient of L in p, per haplotype: with x_i = (w_s c) / P_s, the
// sum of x_i p_b over the pairs whose a is h, then of x_i p_a over those
// whose b is h.
void loglik_gradient(const pair_model &m, const double *w, const double *p, const double *P,
                     double *gradient);

// The two pair sums of the Hessian on a support of k haplotypes, where
// at[h] is the 1-based place of haplotype h in the support (0 outside):
//   hessian (k x k, column-major): cell (at[a], at[b]) sums x_i over the
//     pairs with both haplotypes in the support (the Hessian's first term
//     is this plus its transpose);
//   grads (n_subjects x k, column-major): the subjects' gradients P_s'
//     over the support, cell (s, at[a]) summing c p_b over the pairs
//     whose a is in it, then cell (s, at[b]) summing c p_a.
void tangent_terms(const pair_model &m, const double *w, const double *p, const double *P,
                   const int *at, std::size_t k, double *hessian, double *grads);

} // namespace tolvane_fast

#endif
