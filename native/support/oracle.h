// The algorithm written plainly, one loop per step and every scratch array
// streamed: the reference that the shipped code must match bit for bit.

#ifndef TOLVANE_ORACLE_H
#define TOLVANE_ORACLE_H

#include "tolvane.h"

namespace oracle {

// One EM pass, step by step.
double em_pass(const tolvane::pair_table &t, const tolvane::pass_scratch &s);

// The run of passes, with the same arguments as `em`, for a valid table.
// Scratch comes from the C++ heap, not from R_alloc.
void em(double *tolerance, int *max_pass, int *pass_count, int *converged, double *hap_freq,
        int *n_pairs, double *pair_weight, double *pair_post, int *pair_hap1, int *pair_hap2,
        int *pair_subject, int *subject_weight, int *subject_npairs, int *n_subjects,
        double *loglik, int *n_haps);

} // namespace oracle

#endif
