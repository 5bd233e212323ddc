// Writes the committed seed inputs of the fuzz target: the worked example
// under several settings, and a table of each invalid kind.
//   write_seeds DIR

#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "em_call.h"
#include "em_codec.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_seeds DIR\n");
        return 2;
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct seed {
        const char *name;
        std::function<void(em_call &)> change;
    };
    const std::vector<seed> seeds{
        {"worked-converges",
         [](em_call &c) {
             c.tolerance = 1e-6;
             c.max_pass = 100;
         }},
        {"worked-one-pass",
         [](em_call &c) {
             c.tolerance = 0;
             c.max_pass = 2;
         }},
        {"worked-first-pass-met",
         [](em_call &c) {
             c.tolerance = 1e9;
             c.max_pass = 2;
         }},
        {"worked-no-pass",
         [](em_call &c) {
             c.max_pass = 0;
             c.converged = 7;
         }},
        {"worked-weight-zero",
         [](em_call &c) {
             c.pair_weight[3] = 0;
             c.tolerance = 0;
             c.max_pass = 5;
         }},
        {"worked-nan-start",
         [=](em_call &c) {
             c.loglik = nan;
             c.tolerance = 1e9;
             c.max_pass = 9;
         }},
        {"worked-inf-values",
         [=](em_call &c) {
             c.pair_weight[1] = inf;
             c.pair_post[2] = nan;
             c.max_pass = 4;
         }},
        {"empty-subject",
         [](em_call &c) {
             c.n_subjects = 4;
             c.subject_npairs = {1, 0, 2, 1};
             c.subject_weight = {1, 2, 1, 1};
             c.pair_subject = {1, 3, 3, 4};
             c.max_pass = 6;
         }},
        {"no-subjects",
         [](em_call &c) {
             c = em_call();
             c.n_haps = 2;
             c.hap_freq = {-1, -1};
             c.max_pass = 3;
         }},
        {"invalid-code-high", [](em_call &c) { c.pair_hap2[3] = 5; }},
        {"invalid-code-zero", [](em_call &c) { c.pair_hap1[0] = 0; }},
        {"invalid-wrong-group", [](em_call &c) { c.pair_subject[2] = 3; }},
        {"invalid-groups-short",
         [](em_call &c) {
             c.subject_npairs = {1, 1, 1};
         }},
        {"invalid-groups-long",
         [](em_call &c) {
             c.subject_npairs = {1, 2, 2};
         }},
        {"invalid-negative-group",
         [](em_call &c) {
             c.subject_npairs = {-1, 4, 1};
         }},
        {"invalid-negative-count",
         [](em_call &c) {
             c.n_haps = -2;
             c.hap_freq.clear();
         }},
        {"invalid-wrapping-groups",
         [](em_call &c) {
             c = em_call();
             c.n_subjects = 3;
             c.subject_npairs = {2147483647, 2147483647, 2};
             c.subject_weight = {1, 1, 1};
         }},
    };
    for (const seed &s : seeds) {
        em_call c = worked_example();
        s.change(c);
        const std::vector<std::uint8_t> bytes = encode_call(c);
        const em_call decoded = decode_call(bytes.data(), bytes.size());
        if (!bit_difference(decoded, c).empty()) {
            std::fprintf(stderr, "%s does not survive encoding: %s\n", s.name,
                         bit_difference(decoded, c).c_str());
            return 1;
        }
        const std::string path = std::string(argv[1]) + "/" + s.name;
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) {
            std::perror(path.c_str());
            return 1;
        }
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::printf("wrote %zu seeds to %s\n", seeds.size(), argv[1]);
    return 0;
}
