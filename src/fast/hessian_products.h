// Products of the Hessian of a genotype fit's log-likelihood with a
// vector, for the check of maxima on supports too large for the Hessian as
// a matrix: the arithmetic of hessian_times() in R/maxima.R, free of R.
//
// With the pairs of likelihood.h, L(p) = sum_s w_s log P_s and
//   H v = sum_s w_s [P_s'' v / P_s - P_s' (P_s' . v) / P_s^2],
// gathered pair by pair: u_s = (P_s' . v) / P_s sums c (v_a p_b + v_b p_a)
// over the pairs of s, then with x_i = (w_s c) / P_s each pair adds
// x_i (v_b - u_s p_b) at a, and, after every pair has done so,
// x_i (v_a - u_s p_a) at b. Each sum runs in pair order from 0.0, and each
// term is evaluated as the vectorised R evaluates it, so the results are
// its bits.

#ifndef TOLVANE_FAST_HESSIAN_PRODUCTS_H
#define TOLVANE_FAST_HESSIAN_PRODUCTS_H

#include <cstddef>
#include <cstdint>

#include "likelihood.h"

namespace tolvane_fast {

// H v into hv (n_haps values); scratch holds 3 n_subjects values, left
// holding u_s, then w_s / P_s and (2 w_s) / P_s, the values of x_i for
// c = 1 and c = 2 (any other c is divided pair by pair). Nothing is
// allocated. False, with hv and scratch undefined, where a haplotype code
// lies outside 1..n_haps or a subject code outside 1..n_subjects (nothing
// is read or written through one).
bool hessian_times(const pair_model &m, const double *w, const double *p, const double *P,
                   const double *v, double *scratch, double *hv);

// The pairs packed for many products at one point: each pair's codes as
// two 16-bit values (a, b), and the subjects' runs of pairs as (subject
// code, end of the run) in `runs`. Packing applies where there are at most
// 65,535 haplotypes, each subject's pairs come in one run (subject codes
// never decreasing), and c is 1 where a == b and 2 elsewhere, as in a
// genotype fit's table; it then halves or more the bytes a product reads,
// which bound its speed on tables beyond the caches.
struct packed_pairs {
    const std::uint16_t *codes; // 2 n_pairs values
    const int *runs;            // 2 n_runs values
    std::size_t n_pairs;
    std::size_t n_runs;
    std::size_t n_haps;
    std::size_t n_subjects;
};

// The number of runs, or 0 where the pairs cannot be packed (or there
// are none); codes and runs must hold 2 n_pairs and 2 n_subjects values.
std::size_t pack_pairs(const pair_model &m, std::uint16_t *codes, int *runs);

// H v from packed pairs, with the bits of hessian_times(); false where a
// code or a run does not fit n_haps, n_subjects or n_pairs (nothing is
// read or written through it). scratch holds 3 n_subjects values.
bool packed_hessian_times(const packed_pairs &q, const double *w, const double *p, const double *P,
                          const double *v, double *scratch, double *hv);

} // namespace tolvane_fast

#endif
