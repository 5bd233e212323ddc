// The shipped code against the plain transcription, bit for bit, on many
// random valid tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

#include "em_call.h"
#include "oracle.h"
#include "r_alloc_recorder.h"
#include "realistic_table.h"
#include "recorded_test.h"
#include "tolvane.h"

namespace {

using Oracle = RecordedTest;

using r_alloc_recorder::request;

// The requests `em` makes for a valid table, as element count and element size. The comparison
// below covers their order too, so reordering the allocations in `em` fails it.
std::vector<request> requests_for(const em_call &c) {
    auto n = [](int count) { return static_cast<std::size_t>(count); };
    return {{n(c.n_pairs), 8}, {n(c.n_haps), 8}, {n(c.n_pairs), 8}, {n(c.n_subjects), 8}};
}

TEST_F(Oracle, EmMatchesThePlainTranscription) {
    // The fixed seed repeats the same sequence of calls, so the index in a failure message is
    // enough to find the failing table again.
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

// A table with the given number of rows for each subject, random codes and
// posteriors.
em_call table_of_subjects(const std::vector<int> &rows_of_subject, int n_haps, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> code(1, n_haps);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    em_call c;
    c.n_haps = n_haps;
    c.n_subjects = static_cast<int>(rows_of_subject.size());
    for (int s = 0; s < c.n_subjects; ++s) {
        c.subject_npairs.push_back(rows_of_subject[s]);
        // Weights cycle through 1, 2, 3 and are never zero, so a subject without rows adds minus
        // infinity to the log-likelihood, not the NaN of 0 * log 0.
        c.subject_weight.push_back(1 + s % 3);
        for (int k = 0; k < rows_of_subject[s]; ++k) {
            c.pair_hap1.push_back(code(rng));
            c.pair_hap2.push_back(code(rng));
            // Codes count from 1, and appending subject by subject keeps a subject's rows
            // contiguous, which the pass relies on when it sums P_s along them.
            c.pair_subject.push_back(s + 1);
            c.pair_weight.push_back(0.5 + unit(rng));
            c.pair_post.push_back(unit(rng));
        }
    }
    c.n_pairs = static_cast<int>(c.pair_hap1.size());
    // The starting frequencies do not matter: a pass overwrites them from the masses before it
    // reads them.
    c.hap_freq.assign(n_haps, 0.0);
    return c;
}

// Tables far larger than the random ones, so that rows go in many chunks:
// chunks that end inside long subjects, a subject longer than a chunk, rows
// of odd and even count, and subjects without rows among them and at the end.
TEST_F(Oracle, LargeTablesMatchThePlainTranscription) {
    std::vector<int> long_subject(3000, 3);
    // Counting from 0, this subject starts at row 4500 and ends before row 24501. The first chunk,
    // due to end at 8192, must stretch to 24501; the other 4497 rows form the second.
    long_subject[1500] = 20001;
    std::vector<int> with_rowless;
    for (int s = 0; s < 12000; ++s)
        with_rowless.push_back(s % 5 == 0 ? 0 : 1 + s % 7);
    // No row leads to these subjects; the pass reaches them because its last chunk ends at
    // n_subjects, not at the last row's subject.
    with_rowless.insert(with_rowless.end(), {0, 0, 0});
    const std::vector<std::pair<const char *, em_call>> tables = {
        {"realistic", realistic_table(40000, 1024, 5)},
        {"one subject longer than a chunk", table_of_subjects(long_subject, 300, 6)},
        {"rowless subjects", table_of_subjects(with_rowless, 50, 7)},
        {"one row per subject", table_of_subjects(std::vector<int>(30001, 1), 4000, 8)},
    };
    for (const auto &[name, table] : tables) {
        em_call shipped = table;
        shipped.tolerance = 0.0; // never met: every pass up to the limit runs
        shipped.max_pass = 6;
        em_call plain = shipped;
        run_em(shipped);
        run_oracle(plain);
        EXPECT_EQ(shipped.pass_count, 7) << name;
        EXPECT_EQ(bit_difference(shipped, plain), "") << name;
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
        // The plain pass gets the scratch as the shipped pass left it, not zeroed.
        plain.loglik = oracle::em_pass(table_of(plain), scratch);
        ASSERT_EQ(bit_difference(shipped, plain), "") << "random table " << i;
    }
}

TEST_F(Oracle, SwappingTheCodesOfARowChangesNothing) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 2000; ++i) {
        em_call c = random_call(rng);
        em_call swapped = c;
        // A swap changes no bit because f_a f_b commutes and both haplotypes receive the same
        // mass, in separate sums unless the codes are equal.
        for (int j = 0; j < c.n_pairs; ++j)
            if (rng() % 2)
                std::swap(swapped.pair_hap1[j], swapped.pair_hap2[j]);
        run_em(c);
        run_em(swapped);
        // The codes are inputs that differ by design; once they are equal again, a remaining
        // difference lies in the results.
        swapped.pair_hap1 = c.pair_hap1;
        swapped.pair_hap2 = c.pair_hap2;
        ASSERT_EQ(bit_difference(c, swapped), "") << "random call " << i;
        r_alloc_recorder::reset();
    }
}

} // namespace
