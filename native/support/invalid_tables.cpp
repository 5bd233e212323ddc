/*
 * Lists named edits that each turn the worked example into a table to be refused. A caller makes a
 * fresh worked example, applies one entry and uses the result. The edits index that example's 4
 * rows and 3 subjects directly, so they depend on its shape and must not be stacked.
 */
#include "invalid_tables.h"

#include <climits>

namespace {

void resize_rows(em_call &c, int n) {
    c.n_pairs = n;
    c.pair_weight.resize(n, 1.0);
    c.pair_post.resize(n, 1.0);
    c.pair_hap1.resize(n, 1);
    c.pair_hap2.resize(n, 1);
    c.pair_subject.resize(n, 1);
}

} // namespace

// Built on the first call and shared afterwards. The seed writer derives file names from the
// texts, so rewording one renames its seed, and two texts that reduce to the same name would
// overwrite each other.
const std::vector<table_change> &invalid_table_changes() {
    static const std::vector<table_change> all{
        {"negative n_pairs", [](em_call &c) { c.n_pairs = -1; }},
        {"negative n_subjects", [](em_call &c) { c.n_subjects = -3; }},
        {"negative n_haps", [](em_call &c) { c.n_haps = INT_MIN; }},
        {"first code 0", [](em_call &c) { c.pair_hap1[0] = 0; }},
        {"first code negative", [](em_call &c) { c.pair_hap1[2] = -2; }},
        {"first code above n_haps", [](em_call &c) { c.pair_hap1[1] = 5; }},
        {"second code above n_haps", [](em_call &c) { c.pair_hap2[3] = 5; }},
        {"second code INT_MAX", [](em_call &c) { c.pair_hap2[1] = INT_MAX; }},
        {"no haplotypes for the codes",
         [](em_call &c) {
             c.n_haps = 0;
             // Keeps the array's length equal to n_haps.
             c.hap_freq.clear();
         }},
        {"negative group size",
         [](em_call &c) {
             // The sizes still add up to 4 rows, so a check of the total alone would miss the
             // negative one.
             c.subject_npairs = {-1, 4, 1};
         }},
        {"groups short of the rows",
         [](em_call &c) {
             c.subject_npairs = {1, 1, 1};
         }},
        {"groups beyond the rows",
         [](em_call &c) {
             c.subject_npairs = {1, 2, 2};
         }},
        // Each group's rows carry its subject's code, but the last row
        // belongs to no group: only the total of the groups shows it.
        {"last row in no group",
         [](em_call &c) {
             c.subject_npairs = {1, 2, 0};
         }},
        {"group sizes that wrap in 32 bits",
         [](em_call &c) {
             // The sum is 2 * (2^31 - 1) + 2 = 2^32, which is 0 in 32 bits and would match the row
             // count of 0 set next.
             c.subject_npairs = {INT_MAX, INT_MAX, 2};
             resize_rows(c, 0);
         }},
        {"row outside its subject's group", [](em_call &c) { c.pair_subject[2] = 3; }},
        {"middle row of a group naming another subject",
         [](em_call &c) {
             c.n_subjects = 2;
             c.subject_npairs = {1, 3};
             c.subject_weight = {1, 1};
             // Group 2 holds rows 2 to 4 with codes 2, 1, 2: its first and last rows are right, so
             // only a check of every row finds the middle one.
             c.pair_subject = {1, 2, 1, 2};
         }},
        {"subject code 0", [](em_call &c) { c.pair_subject[0] = 0; }},
        {"subject code beyond n_subjects", [](em_call &c) { c.pair_subject[3] = 4; }},
        {"rows but no subjects",
         [](em_call &c) {
             c.n_subjects = 0;
             c.subject_npairs.clear();
             c.subject_weight.clear();
         }},
    };
    return all;
}
