// Tables that break an invariant: no pass, nothing written but a pass
// counter of 0, no scratch requested, and no access outside the arrays
// (the arrays are sized exactly; AddressSanitizer watches them).

#include <gtest/gtest.h>

#include "em_call.h"
#include "invalid_tables.h"
#include "r_alloc_recorder.h"
#include "recorded_test.h"

namespace {

using InvalidTable = RecordedTest;

TEST_F(InvalidTable, IsRefusedWithCounterZeroAndNothingElseChanged) {
    for (const table_change &v : invalid_table_changes()) {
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
