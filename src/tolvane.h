// The native interface of the tolvane package: EM estimation of haplotype
// frequencies from candidate haplotype pairs.
//
// The library exports one routine, `em`, for R's .C interface. Everything it
// needs arrives as pointers to R vectors; everything it produces is written
// back into them. The internal operations below it are not exported.

#ifndef TOLVANE_H
#define TOLVANE_H

// Windows exports `em` through the module definition file; elsewhere the
// library is built with hidden visibility and `em` alone is made visible.
#if defined(_WIN32)
#define TOLVANE_EXPORT
#elif defined(__GNUC__)
#define TOLVANE_EXPORT __attribute__((visibility("default")))
#else
#define TOLVANE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Runs EM passes over a pair table until the log-likelihood changes by
// strictly less than `*tolerance`, or the pass limit is reached.
//
// Arguments, in order (all pointers to R vectors; a scalar has length 1):
//    1 tolerance       in       convergence tolerance
//    2 max_pass        in       number of the last pass that may run;
//                               passes are numbered from 2
//    3 pass_count      out      value of the pass counter at the stop
//    4 converged       out      set to 1 when the tolerance is met,
//                               otherwise left as the caller set it
//    5 hap_freq        out      haplotype frequencies, n_haps
//    6 n_pairs         in       rows of the pair table
//    7 pair_weight     in       row weights, n_pairs
//    8 pair_post       in/out   posteriors of the rows, n_pairs
//    9 pair_hap1       in       first haplotype code, 1 .. n_haps
//   10 pair_hap2       in       second haplotype code, 1 .. n_haps
//   11 pair_subject    in       subject code, 1 .. n_subjects
//   12 subject_weight  in       multiplier of each subject's log term
//   13 subject_npairs  in       number of rows of each subject
//   14 n_subjects      in       number of subjects
//   15 loglik          in/out   log-likelihood the first pass is compared
//                               with; on return, the last value stored
//   16 n_haps          in       number of haplotype codes
//
// Outcomes:
//   max_pass < 2                  pass_count 2, nothing else written
//   tolerance met in pass 2       pass_count 2, converged 1, loglik kept
//   tolerance met in pass p > 2   pass_count p, converged 1,
//                                 loglik from pass p - 1
//   tolerance never met           pass_count max_pass + 1,
//                                 loglik from pass max_pass
// The frequencies and posteriors are always those of the last pass run.
//
// A max_pass equal to INT_MAX is treated as INT_MAX - 1, so that the pass
// counter can always step past the limit without overflow.
//
// Invalid tables: before any pass, `em` checks every invariant of the pair
// table that it can see: the three counts are 0 or more; every haplotype
// code lies in 1 .. n_haps; every entry of subject_npairs is 0 or more and
// together they add up to n_pairs; the rows are grouped by subject, each
// row's pair_subject naming the subject whose group holds it. On a
// violation no scratch is requested, no pass runs, hap_freq, pair_post,
// loglik and converged are left untouched, and pass_count is set to 0, a
// value no valid call produces. The lengths of the vectors cannot be seen
// here; the R caller checks them.
TOLVANE_EXPORT void em(const double *tolerance, const int *max_pass, int *pass_count,
                       int *converged, double *hap_freq, const int *n_pairs,
                       const double *pair_weight, double *pair_post, const int *pair_hap1,
                       const int *pair_hap2, const int *pair_subject, const int *subject_weight,
                       const int *subject_npairs, const int *n_subjects, double *loglik,
                       const int *n_haps);

#ifdef __cplusplus
}

namespace tolvane {

// The pair table: parallel row, subject and haplotype arrays. Codes are
// 1-based; code k addresses element k - 1.
struct pair_table {
    int n_pairs;
    int n_subjects;
    int n_haps;
    const double *pair_weight;
    double *pair_post;
    const int *pair_hap1;
    const int *pair_hap2;
    const int *pair_subject;
    const int *subject_weight;
    const int *subject_npairs;
    double *hap_freq;
};

// Scratch of one call; its content carries nothing from one pass to the next.
struct pass_scratch {
    double *pair_mass;    // n_pairs
    double *hap_mass;     // n_haps
    double *pair_prob;    // n_pairs
    double *subject_prob; // n_subjects
};

// True when every invariant of the table listed above holds.
bool pair_table_is_valid(const pair_table &table);

// One EM pass: new frequencies from the posterior-weighted haplotype counts,
// pair probabilities in Hardy-Weinberg proportions, subject totals, new
// posteriors. Overwrites hap_freq and pair_post and returns the
// log-likelihood of the frequencies it wrote. Requires a valid table.
double em_pass(const pair_table &table, const pass_scratch &scratch);

// Readies the scratch for a run of passes: gathers into scratch.hap_mass
// the haplotype masses of the posteriors in pair_post, and returns their
// total.
double start_passes(const pair_table &table, const pass_scratch &scratch);

// One EM pass of a run begun by start_passes(), which left the masses of
// the posteriors in pair_post in scratch.hap_mass and their total in
// `total`. Like em_pass it writes hap_freq and pair_post and returns the
// log-likelihood; it also leaves in scratch.hap_mass and `total` the masses
// of the posteriors it wrote, so that each pass reads each row once.
double em_pass_continued(const pair_table &table, const pass_scratch &scratch, double &total);

} // namespace tolvane

#endif // __cplusplus

#endif // TOLVANE_H
