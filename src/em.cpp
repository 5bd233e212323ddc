// The entry point called from R through .C.

#include <climits>
#include <cmath>
#include <cstddef>

#include "tolvane.h"

// The host's transient allocator, as R declares it in R_ext/Memory.h. The
// storage lives until the .C call returns and is reclaimed by R.
extern "C" char *R_alloc(std::size_t nelem, int eltsize);

namespace {

// R_alloc's storage is aligned for Reals.
double *alloc_reals(int count) {
    void *storage = R_alloc(static_cast<std::size_t>(count), static_cast<int>(sizeof(double)));
    return static_cast<double *>(storage);
}

} // namespace

// hap_freq and pair_post are written through `table`, out of the analyser's
// sight. NOLINTBEGIN(readability-non-const-parameter)
extern "C" void em(const double *tolerance, const int *max_pass, int *pass_count, int *converged,
                   double *hap_freq, const int *n_pairs, const double *pair_weight,
                   double *pair_post, const int *pair_hap1, const int *pair_hap2,
                   const int *pair_subject, const int *subject_weight, const int *subject_npairs,
                   const int *n_subjects, double *loglik, const int *n_haps) {
    // NOLINTEND(readability-non-const-parameter)
    const double tol = *tolerance;
    // One below the largest Integer at most, so that the counter can pass it.
    const int last_pass = (*max_pass == INT_MAX) ? INT_MAX - 1 : *max_pass;
    const tolvane::pair_table table{*n_pairs,       *n_subjects,    *n_haps,   pair_weight,
                                    pair_post,      pair_hap1,      pair_hap2, pair_subject,
                                    subject_weight, subject_npairs, hap_freq};
    if (!tolvane::pair_table_is_valid(table)) {
        *pass_count = 0;
        return;
    }

    // Four requests, in this order, on every valid call.
    const tolvane::pass_scratch scratch{alloc_reals(table.n_pairs), alloc_reals(table.n_haps),
                                        alloc_reals(table.n_pairs), alloc_reals(table.n_subjects)};

    int pass = 2;
    double total = 0.0;
    if (pass <= last_pass)
        total = tolvane::start_passes(table, scratch);
    while (pass <= last_pass) {
        const double pass_loglik = tolvane::em_pass_continued(table, scratch, total);
        // False whenever either side is not a number.
        if (tol > std::fabs(*loglik - pass_loglik)) {
            *converged = 1;
            break;
        }
        ++pass;
        *loglik = pass_loglik;
    }
    *pass_count = pass;
}
