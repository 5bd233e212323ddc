// The shipped code against the plain transcription, bit for bit, on many
// random valid tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

#include "em_call.h"
#include "oracle.h"
#include "r_alloc_recorder.h"
#include "recorded_test.h"
#include "tolvane.h"

namespace {

using Oracle = RecordedTest;

using r_alloc_recorder::request;

std::vector<request> requests_for(const em_call &c) {
    auto n = [](int count) { return static_cast<std::size_t>(count); };
    return {{n(c.n_pairs), 8}, {n(c.n_haps), 8}, {n(c.n_pairs), 8}, {n(c.n_subjects), 8}};
}

TEST_F(Oracle, EmMatchesThePlainTranscription) {
    std::mt19937_64 rng(20261222);
    for (int i = 0; i < 20000; ++i) {
        em_call shipped = random_call(rng);
        em_call plain = shipped;
        run_em(shipped);
        run_oracle(plain);
        ASSERT_EQ(bit_difference(shipped, plain), "") << "random call " << i;
        ASSERT_EQ(r_alloc_recorder::requests(), requests_for(shipped)) << "random call " << i;
        r_alloc_recorder::reset();
    }
}

TEST_F(Oracle, OnePassMatchesThePlainPass) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 5000; ++i) {
        em_call shipped = random_call(rng);
        em_call plain = shipped;
        std::vector<double> mass(shipped.n_pairs), hap(shipped.n_haps), prob(shipped.n_pairs),
            subj(shipped.n_subjects);
        const tolvane::pass_scratch scratch{mass.data(), hap.data(), prob.data(), subj.data()};
        shipped.loglik = tolvane::em_pass(table_of(shipped), scratch);
        plain.loglik = oracle::em_pass(table_of(plain), scratch);
        ASSERT_EQ(bit_difference(shipped, plain), "") << "random table " << i;
    }
}

TEST_F(Oracle, SwappingTheCodesOfARowChangesNothing) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 2000; ++i) {
        em_call c = random_call(rng);
        em_call swapped = c;
        for (int j = 0; j < c.n_pairs; ++j)
            if (rng() % 2)
                std::swap(swapped.pair_hap1[j], swapped.pair_hap2[j]);
        run_em(c);
        run_em(swapped);
        swapped.pair_hap1 = c.pair_hap1;
        swapped.pair_hap2 = c.pair_hap2;
        ASSERT_EQ(bit_difference(c, swapped), "") << "random call " << i;
        r_alloc_recorder::reset();
    }
}

} // namespace
