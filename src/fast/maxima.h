// The second-order check of a genotype fit's stationary point, the
// transcription of second_order_check() in R/maxima.R: the same
// operations in the same order, each reduction as R evaluates it (sums and
// means in long double, R's two-pass mean), the matrix products and the
// eigen decomposition through the BLAS and LAPACK routines R calls for
// them, so that every result has the bits of the R code. Where the R code
// would take a path this one does not follow (a value that is not finite,
// which R's matrix products and eigen() treat apart, or a support too
// large for the Hessian as a matrix), it throws check_not_handled and the
// caller runs the R code instead.

#ifndef TOLVANE_FAST_MAXIMA_H
#define TOLVANE_FAST_MAXIMA_H

#include <cstddef>
#include <vector>

#include "likelihood.h"

namespace tolvane_fast {

struct check_not_handled {};

struct check_settings {
    double estimation_threshold; // the support: p >= this
    double growth_tolerance;     // EM ratio above 1 + this counts as growing
    double curvature_tolerance;  // relative to the largest curvature
    double escape_gain;          // what an escape must gain
    double twice_n;              // 2 sum(w)
    std::size_t max_hessian_size;
    double max_hessian_cells;
    bool newton; // a verified point comes with its polished point
};

struct check_outcome {
    bool verified = false;
    // Whether a verified point's result carries the element `newton`
    // (absent where the support has fewer than two haplotypes, NULL where
    // no polished point was asked for or found).
    bool newton_element = false;
    // The point of higher likelihood (not verified) or the polished point
    // (verified), when there is one.
    bool has_point = false;
    std::vector<double> point;
};

// w: the subjects' weights; p: the frequencies; used: the haplotypes of
// the pairs, sorted, 1-based.
check_outcome second_order_check(const pair_model &m, const double *w, const double *p,
                                 const int *used, std::size_t n_used,
                                 const check_settings &settings);

} // namespace tolvane_fast

#endif
