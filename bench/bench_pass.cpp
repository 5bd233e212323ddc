// Benchmark of one EM pass, side by side in one process on the same tables:
// the plain transcription (one loop per step, every scratch array
// streamed), the shipped pass as `em` runs it, and a memory floor that only
// streams what any pass must touch; also the shipped em_pass on its own,
// which gathers its own masses. Figures are medians over repeated runs,
// after a warm-up pass, in nanoseconds per row per pass. The work `em` does
// once per call, the table check and the first gathering of masses, is
// timed apart, in nanoseconds per row per call. The column "log" is the
// part of a pass that no arrangement of the loops can remove: the sum of
// W_s log P_s alone, over the subject totals of the last pass, per row.
//
//   bench_pass [--quick | --large] [--csv FILE]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "oracle.h"
#include "realistic_table.h"

namespace {

// Reads pair_weight, pair_post and both codes of every row and writes
// pair_post once; adding 0 times the codes leaves the posteriors as they
// are, and cannot be optimised away.
double memory_floor(em_call &t) {
    double *post = t.pair_post.data();
    const double *weight = t.pair_weight.data();
    const int *hap1 = t.pair_hap1.data();
    const int *hap2 = t.pair_hap2.data();
    for (int j = 0; j < t.n_pairs; ++j)
        post[j] = post[j] * weight[j] + 0.0 * static_cast<double>(hap1[j] + hap2[j]);
    return 0.0;
}

// The log-likelihood from given subject totals, as every pass forms it.
double log_terms(const em_call &t, const std::vector<double> &subject_prob) {
    double loglik = 0.0;
    for (int s = 0; s < t.n_subjects; ++s)
        loglik += static_cast<double>(t.subject_weight[s]) * std::log(subject_prob[s]);
    return loglik;
}

struct scratch_storage {
    std::vector<double> pair_mass, hap_mass, pair_prob, subject_prob;
    explicit scratch_storage(const em_call &t)
        : pair_mass(t.n_pairs), hap_mass(t.n_haps), pair_prob(t.n_pairs),
          subject_prob(t.n_subjects) {}
    tolvane::pass_scratch view() {
        return {pair_mass.data(), hap_mass.data(), pair_prob.data(), subject_prob.data()};
    }
};

struct contender {
    using step = std::function<void(contender &)>;
    contender(const char *name, const em_call &table, step start, step pass)
        : name(name), table(table), scratch(table), start(std::move(start)), pass(std::move(pass)) {
    }
    const char *name;
    em_call table;
    scratch_storage scratch;
    step start;
    step pass;
    double total = 0.0;             // mass carried from pass to pass by the shipped run
    std::vector<double> ns_per_row; // one figure per repetition
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct shape {
    std::int64_t rows;
    int n_haps;
};

} // namespace

int main(int argc, char **argv) {
    bool quick = false, large = false;
    const char *csv_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else if (!std::strcmp(argv[i], "--large"))
            large = true;
        else if (!std::strcmp(argv[i], "--csv") && i + 1 < argc)
            csv_path = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_pass [--quick | --large] [--csv FILE]\n");
            return 2;
        }
    }

    std::vector<std::int64_t> rows_list = {1000, 10000, 100000, 1000000, 10000000};
    std::vector<int> haps_list = {64, 1024, 65536};
    if (quick) {
        rows_list = {1000, 10000};
        haps_list = {64, 1024};
    }
    if (large)
        rows_list.push_back(100000000);
    const int repetitions = quick ? 3 : 7;

    std::FILE *csv = csv_path ? std::fopen(csv_path, "w") : nullptr;
    if (csv_path && !csv) {
        std::perror(csv_path);
        return 1;
    }
    if (csv)
        std::fprintf(csv, "rows,n_haps,contender,ns_per_row_pass\n");

    std::printf("%10s %7s | %8s %8s %8s %8s | %10s %10s | %7s | %7s %7s\n", "rows", "n_haps",
                "plain", "shipped", "floor", "em_pass", "plain/ship", "ship/floor", "log", "check",
                "start");
    bool all_identical = true;
    for (const int n_haps : haps_list) {
        for (const std::int64_t rows : rows_list) {
            const em_call base = realistic_table(rows, n_haps, 20261222);
            std::vector<contender> cs;
            cs.reserve(4);
            auto nothing = [](contender &) {};
            cs.emplace_back("plain", base, nothing, [](contender &c) {
                oracle::em_pass(table_of(c.table), c.scratch.view());
            });
            // The run of passes as em makes it: masses gathered once at the
            // start, then by each pass for the next.
            cs.emplace_back(
                "shipped", base,
                [](contender &c) {
                    c.total = tolvane::start_passes(table_of(c.table), c.scratch.view());
                },
                [](contender &c) {
                    tolvane::em_pass_continued(table_of(c.table), c.scratch.view(), c.total);
                });
            cs.emplace_back("floor", base, nothing, [](contender &c) { memory_floor(c.table); });
            // The shipped pass on its own, gathering its own masses.
            cs.emplace_back("em_pass", base, nothing, [](contender &c) {
                tolvane::em_pass(table_of(c.table), c.scratch.view());
            });

            // Enough passes per run for a run of a few tens of milliseconds.
            const std::int64_t work = quick ? 2000000 : 30000000;
            const int passes = static_cast<int>(std::max<std::int64_t>(3, work / base.n_pairs));
            for (contender &c : cs) {
                c.start(c);
                c.pass(c); // warm-up
            }
            for (int r = 0; r < repetitions; ++r) {
                for (contender &c : cs) {
                    const auto t0 = std::chrono::steady_clock::now();
                    for (int p = 0; p < passes; ++p)
                        c.pass(c);
                    const auto t1 = std::chrono::steady_clock::now();
                    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
                    c.ns_per_row.push_back(ns / passes / base.n_pairs);
                }
            }
            bool identical = true;
            for (const int k : {1, 3})
                identical = identical && bit_difference(cs[0].table, cs[k].table).empty();
            all_identical = all_identical && identical;

            // Once per call: the invariant check and the first gathering.
            std::vector<double> check_ns, start_ns, log_ns;
            double sink = 0.0;
            for (int r = 0; r < repetitions; ++r) {
                const auto t0 = std::chrono::steady_clock::now();
                for (int p = 0; p < passes; ++p)
                    sink += log_terms(base, cs[1].scratch.subject_prob);
                const auto t1 = std::chrono::steady_clock::now();
                log_ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                                 passes / base.n_pairs);
            }
            for (int r = 0; r < repetitions; ++r) {
                contender &c = cs[1];
                const auto t0 = std::chrono::steady_clock::now();
                const bool valid = tolvane::pair_table_is_valid(table_of(c.table));
                const auto t1 = std::chrono::steady_clock::now();
                c.total = tolvane::start_passes(table_of(c.table), c.scratch.view());
                const auto t2 = std::chrono::steady_clock::now();
                if (!valid)
                    return 1;
                check_ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                                   base.n_pairs);
                start_ns.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() /
                                   base.n_pairs);
            }

            const double plain = median(cs[0].ns_per_row), ship = median(cs[1].ns_per_row),
                         floor = median(cs[2].ns_per_row), single = median(cs[3].ns_per_row);
            const volatile double used = sink; // the sums must be formed
            (void)used;
            std::printf(
                "%10d %7d | %8.3f %8.3f %8.3f %8.3f | %10.2f %10.2f | %7.3f | %7.3f %7.3f%s\n",
                base.n_pairs, n_haps, plain, ship, floor, single, plain / ship, ship / floor,
                median(log_ns), median(check_ns), median(start_ns),
                identical ? "" : "  RESULTS DIFFER");
            std::fflush(stdout);
            if (csv) {
                for (const contender &c : cs)
                    std::fprintf(csv, "%d,%d,%s,%.4f\n", base.n_pairs, n_haps, c.name,
                                 median(c.ns_per_row));
                std::fprintf(csv, "%d,%d,log,%.4f\n", base.n_pairs, n_haps, median(log_ns));
            }
        }
    }
    if (csv)
        std::fclose(csv);
    std::printf("plain, shipped and em_pass: %s\n",
                all_identical ? "identical bits on every table" : "RESULTS DIFFER");
    return all_identical ? 0 : 1;
}
