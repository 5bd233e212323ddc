// One call of `em`: every argument, with each array sized exactly as its
// count says, so that AddressSanitizer sees any access beyond it.

#ifndef TOLVANE_EM_CALL_H
#define TOLVANE_EM_CALL_H

#include <random>
#include <string>
#include <vector>

#include "tolvane.h"

struct em_call {
    double tolerance = 1e-6;
    int max_pass = 100;
    int pass_count = -1;
    int converged = 0;
    std::vector<double> hap_freq;
    int n_pairs = 0;
    std::vector<double> pair_weight;
    std::vector<double> pair_post;
    std::vector<int> pair_hap1;
    std::vector<int> pair_hap2;
    std::vector<int> pair_subject;
    std::vector<int> subject_weight;
    std::vector<int> subject_npairs;
    int n_subjects = 0;
    double loglik = 0.0;
    int n_haps = 0;
};

// The call's pair table, for the internal operations of the library.
tolvane::pair_table table_of(em_call &c);

// Runs the shipped `em` on the call's arguments.
void run_em(em_call &c);

// Runs the plain transcription on them.
void run_oracle(em_call &c);

// Same bits, except that any NaN matches any NaN (IEEE 754 leaves the sign
// and payload of a NaN result open).
bool same_bits(double a, double b);

// Empty when every argument of a and b holds the same bits; otherwise a
// description of the first difference.
std::string bit_difference(const em_call &a, const em_call &b);

// The worked example: four haplotypes, three subjects with 1, 2, 1 rows.
em_call worked_example();

// A random valid table with random settings: subjects without rows, rows of
// weight 0, equal and swapped codes, non-finite and negative values,
// n_subjects 0, non-finite starting log-likelihoods and tolerances.
em_call random_call(std::mt19937_64 &rng);

#endif
