// Writes the committed seed inputs of the fuzz target: the worked example
// under several settings, and each invalid table of the native tests whose
// values fit the fuzzer's byte format.
//   write_seeds DIR

#include <cctype>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "em_call.h"
#include "em_codec.h"
#include "invalid_tables.h"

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
    };
    // Seed names from the descriptions: "row outside its subject's group"
    // is written as invalid-row-outside-its-subjects-group. A valid call
    // must survive the format unchanged; an invalid one may lose what the
    // format cannot hold (arrays of a negative count, wide counts), but
    // must still be invalid.
    std::vector<std::pair<std::string, em_call>> calls;
    for (const seed &s : seeds) {
        calls.emplace_back(s.name, worked_example());
        s.change(calls.back().second);
    }
    for (const table_change &change : invalid_table_changes()) {
        std::string name = "invalid-";
        for (const char *p = change.what; *p; ++p)
            if (*p == ' ' || *p == '_')
                name += '-';
            else if (std::isalnum(static_cast<unsigned char>(*p)))
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        em_call c = worked_example();
        change.apply(c);
        calls.emplace_back(name, c);
    }

    for (const auto &[name, c] : calls) {
        const std::vector<std::uint8_t> bytes = encode_call(c);
        const em_call decoded = decode_call(bytes.data(), bytes.size());
        const bool kept =
            table_is_valid(c) ? bit_difference(decoded, c).empty() : !table_is_valid(decoded);
        if (!kept) {
            std::fprintf(stderr, "%s does not survive encoding: %s\n", name.c_str(),
                         bit_difference(decoded, c).c_str());
            return 1;
        }
        const std::string path = std::string(argv[1]) + "/" + name;
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) {
            std::perror(path.c_str());
            return 1;
        }
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::printf("wrote %zu seeds to %s\n", calls.size(), argv[1]);
    return 0;
}
