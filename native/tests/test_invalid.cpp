// Tables that break an invariant: no pass, nothing written but a pass
// counter of 0, no scratch requested, and no access outside the arrays
// (the arrays are sized exactly; AddressSanitizer watches them).

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "em_call.h"
#include "r_alloc_recorder.h"
#include "recorded_test.h"

namespace {

using InvalidTable = RecordedTest;

struct violation {
    const char *what;
    std::function<void(em_call &)> apply;
};

void resize_rows(em_call &c, int n) {
    c.n_pairs = n;
    c.pair_weight.resize(n, 1.0);
    c.pair_post.resize(n, 1.0);
    c.pair_hap1.resize(n, 1);
    c.pair_hap2.resize(n, 1);
    c.pair_subject.resize(n, 1);
}

const std::vector<violation> &violations() {
    static const std::vector<violation> all{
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
             c.hap_freq.clear();
         }},
        {"negative group size",
         [](em_call &c) {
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
        {"group sizes that wrap in 32 bits",
         [](em_call &c) {
             c.subject_npairs = {INT_MAX, INT_MAX, 2};
             resize_rows(c, 0);
         }},
        {"row outside its subject's group", [](em_call &c) { c.pair_subject[2] = 3; }},
        {"middle row of a group naming another subject",
         [](em_call &c) {
             c.n_subjects = 2;
             c.subject_npairs = {1, 3};
             c.subject_weight = {1, 1};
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

TEST_F(InvalidTable, IsRefusedWithCounterZeroAndNothingElseChanged) {
    for (const violation &v : violations()) {
        SCOPED_TRACE(v.what);
        em_call c = worked_example();
        c.loglik = 0.25;
        c.converged = 3;
        c.pass_count = 77;
        v.apply(c);
        em_call before = c;
        run_em(c);
        EXPECT_EQ(c.pass_count, 0);
        before.pass_count = 0;
        EXPECT_EQ(bit_difference(c, before), "");
        EXPECT_TRUE(r_alloc_recorder::requests().empty());
        r_alloc_recorder::reset();
    }
}

TEST_F(InvalidTable, AValidTableAfterARefusedOneRunsNormally) {
    em_call bad = worked_example();
    bad.pair_hap1[0] = 9;
    run_em(bad);
    em_call good = worked_example();
    em_call plain = good;
    run_em(good);
    run_oracle(plain);
    EXPECT_EQ(bad.pass_count, 0);
    EXPECT_EQ(bit_difference(good, plain), "");
    r_alloc_recorder::reset();
}

} // namespace
