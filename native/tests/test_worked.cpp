// The worked example and the outcomes of a call, against known values.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "em_call.h"
#include "r_alloc_recorder.h"
#include "recorded_test.h"

namespace {

using r_alloc_recorder::request;

// Within a few units in the last place of the expected value.
void expect_ulps(const std::vector<double> &got, const std::vector<double> &want) {
    // A failure here returns from this helper, not from the calling test, but it keeps the loop
    // from reading past the shorter vector.
    ASSERT_EQ(got.size(), want.size());
    // The tolerance is relative, so an expected 0 would demand an exact 0.
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_NEAR(got[k], want[k],
                    4 * std::numeric_limits<double>::epsilon() * std::fabs(want[k]))
            << "element " << k;
}

using EmCall = RecordedTest;

TEST_F(EmCall, OnePassOfTheWorkedExample) {
    em_call c = worked_example();
    c.tolerance = 0;
    // Passes are numbered from 2, so a limit of 2 runs exactly one.
    c.max_pass = 2;
    run_em(c);
    expect_ulps(c.hap_freq, {7.0 / 12, 1.0 / 4, 1.0 / 12, 1.0 / 12});
    // The middle rows share a subject with P_s = 20/144; their probabilities 14/144 and 6/144 give
    // 0.7 and 0.3.
    expect_ulps(c.pair_post, {1, 0.7, 0.3, 1});
    EXPECT_NEAR(c.loglik, std::log(49.0 / 144) + std::log(20.0 / 144) + std::log(42.0 / 144),
                1e-15);
    EXPECT_NEAR(c.loglik, -4.284217708780016, 1e-15);
}

TEST_F(EmCall, ARowOfWeightZeroStillGetsAPosterior) {
    em_call c = worked_example();
    // A zero weight takes the row's mass out of the frequencies, but the posterior is q / P_s,
    // which does not involve the weight. As its subject's sole row it still gets 1.
    c.pair_weight[3] = 0;
    c.tolerance = 0;
    c.max_pass = 2;
    run_em(c);
    expect_ulps(c.hap_freq, {5.0 / 8, 1.0 / 8, 1.0 / 8, 1.0 / 8});
    expect_ulps(c.pair_post, {1, 5.0 / 6, 1.0 / 6, 1});
    EXPECT_NEAR(c.loglik, -4.470281682428769, 1e-15);
}

// One call on the worked example and its outcome. pass_count is the final counter, not the number
// of passes: the pass that met the tolerance, or one past the limit when none did.
struct outcome_case {
    const char *what;
    double tolerance;
    int max_pass;
    double start;
    int pass_count;
    int converged;
    double loglik;                // NaN: not checked
    std::vector<double> hap_freq; // empty: not checked
};

TEST_F(EmCall, OutcomeTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> first{7.0 / 12, 1.0 / 4, 1.0 / 12, 1.0 / 12};
    // From the first pass's posteriors 1, 0.7, 0.3, 1: haplotype 1 gathers 2 + 0.7 + 1 = 3.7 of a
    // total of 6, which is 37/60.
    const std::vector<double> second{37.0 / 60, 13.0 / 60, 3.0 / 60, 7.0 / 60};
    // A pass that meets the tolerance leaves before storing its log-likelihood, so the first case
    // keeps its start value 0.0. From an infinite or NaN start the first comparison is false; that
    // pass stores its value, and the next one, pass 3, meets the tolerance.
    const std::vector<outcome_case> cases{
        {"met in the first pass", 1e9, 2, 0.0, 2, 1, 0.0, first},
        {"one pass, not met", 0, 2, 0.0, 3, 0, -4.284217708780016, first},
        {"two passes, not met", 0, 3, 0.0, 4, 0, nan, second},
        {"met in pass 14", 1e-6, 100, 0.0, 14, 1, -3.8190855505173764, {}},
        {"tolerance 0 never met", 0, 50, 0.0, 51, 0, nan, {}},
        {"negative tolerance never met", -1, 7, 0.0, 8, 0, nan, {}},
        {"NaN tolerance never met", nan, 7, 0.0, 8, 0, nan, {}},
        {"infinite start, then met", 1e9, 100, -inf, 3, 1, -4.284217708780016, second},
        {"NaN start, then met", 1e9, 100, nan, 3, 1, -4.284217708780016, second},
        {"largest limit, converging", 1e-6, INT_MAX, 0.0, 14, 1, -3.8190855505173764, {}},
    };
    for (const outcome_case &k : cases) {
        SCOPED_TRACE(k.what);
        em_call c = worked_example();
        c.tolerance = k.tolerance;
        c.max_pass = k.max_pass;
        c.loglik = k.start;
        // `em` sets this to 1 on convergence and otherwise leaves it alone, so the caller has to
        // clear it.
        c.converged = 0;
        run_em(c);
        EXPECT_EQ(c.pass_count, k.pass_count);
        EXPECT_EQ(c.converged, k.converged);
        if (!std::isnan(k.loglik)) {
            EXPECT_NEAR(c.loglik, k.loglik, 1e-15);
        }
        if (!k.hap_freq.empty()) {
            expect_ulps(c.hap_freq, k.hap_freq);
        }
        const std::vector<request> four{{4, 8}, {4, 8}, {4, 8}, {3, 8}};
        EXPECT_EQ(r_alloc_recorder::requests(), four);
        r_alloc_recorder::reset();
    }
}

TEST_F(EmCall, TheStoredLogLikelihoodIsThatOfThePassBefore) {
    auto loglik_of_pass = [](int pass) {
        em_call c = worked_example();
        c.tolerance = 0;
        c.max_pass = pass;
        run_em(c);
        return c.loglik;
    };
    const double l12 = loglik_of_pass(12), l13 = loglik_of_pass(13), l14 = loglik_of_pass(14);
    // The tolerance 1e-6 used below lies between these two steps: pass 13 moves too far to meet
    // it, pass 14 does not.
    EXPECT_NEAR(l13 - l12, 1.62e-6, 0.01e-6);
    EXPECT_NEAR(l14 - l13, 4.06e-7, 0.01e-7);

    em_call c = worked_example();
    c.tolerance = 1e-6;
    c.max_pass = 100;
    run_em(c);
    EXPECT_EQ(c.pass_count, 14);
    // Exact equality holds because both calls do the same arithmetic up to pass 13, and pass 14
    // breaks off before it stores l14.
    EXPECT_EQ(c.loglik, l13);
}

// The counter is set to 2 before the limit is tested, so it reports 2 although no pass ran. The
// table is valid, so scratch is requested all the same.
TEST_F(EmCall, APassLimitBelowTwoRunsNoPass) {
    for (int max_pass : {1, 0, -1, INT_MIN}) {
        SCOPED_TRACE(max_pass);
        em_call c = worked_example();
        c.max_pass = max_pass;
        c.loglik = 0.5;
        c.converged = 9;
        em_call before = c;
        run_em(c);
        EXPECT_EQ(c.pass_count, 2);
        before.pass_count = 2;
        EXPECT_EQ(bit_difference(c, before), "");
        const std::vector<request> four{{4, 8}, {4, 8}, {4, 8}, {3, 8}};
        EXPECT_EQ(r_alloc_recorder::requests(), four);
        r_alloc_recorder::reset();
    }
}

TEST_F(EmCall, AnEmptyTableStillRequestsScratchAndGivesZeroOverZero) {
    em_call c;
    c.n_haps = 2;
    c.hap_freq.assign(2, -1.0);
    c.tolerance = 0;
    c.max_pass = 2;
    run_em(c);
    EXPECT_EQ(c.pass_count, 3);
    EXPECT_EQ(c.loglik, 0.0);
    // With no rows both the masses and their total are 0, and 0 / 0 replaces the starting -1.
    EXPECT_TRUE(std::isnan(c.hap_freq[0]) && std::isnan(c.hap_freq[1]));
    const std::vector<request> four{{0, 8}, {2, 8}, {0, 8}, {0, 8}};
    EXPECT_EQ(r_alloc_recorder::requests(), four);
}

TEST_F(EmCall, ASubjectWithoutRowsGivesMinusInfinity) {
    em_call c = worked_example();
    c.n_subjects = 4;
    // Subject 2 has no rows, so its P_s stays 0 and its term is log 0, minus infinity. The row
    // codes below skip 2 to agree with these counts.
    c.subject_npairs = {1, 0, 2, 1};
    c.subject_weight = {1, 1, 1, 1};
    c.pair_subject = {1, 3, 3, 4};
    c.tolerance = 1e9;
    c.max_pass = 5;
    run_em(c);
    EXPECT_EQ(c.pass_count, 6); // -inf - -inf is not a number: never met
    EXPECT_EQ(c.loglik, -std::numeric_limits<double>::infinity());
    c.subject_weight = {1, 0, 1, 1};
    c.pass_count = -1;
    run_em(c);
    EXPECT_TRUE(std::isnan(c.loglik)); // 0 * log 0
}

} // namespace
