// The Linux side of the Windows test. `write` writes the cases that the
// Windows host runs through tolvane.dll: the worked example over the
// outcomes of a call, tables that break an invariant, and random valid
// tables with the tolerance at 0, so that the number of passes cannot
// depend on the last bit of a logarithm. `compare` runs the same cases
// through the Linux build and compares: pass counters, flags, frequencies,
// posteriors and R_alloc requests must be identical (any NaN matching any
// NaN); log-likelihoods must agree within a few units in the last place,
// since the two platforms' logarithms may differ there.
//
//   win32_cases write CASES
//   win32_cases compare CASES RESULTS
//
// The file formats are described in host.c.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "em_call.h"
#include "r_alloc_recorder.h"

namespace {

// Builds a fixed list of EM calls and either writes it to a file or checks another platform's
// results against a fresh run of the same list. The comparison does not read the case file back:
// it generates the list again and pairs results with cases by position alone, so the list must
// come out identical, in content and order, in both modes. For each case it reads one result,
// clears the allocation recorder, runs the call here and compares the two, with the recorder still
// holding the requests of that run.
constexpr int max_ulps = 4;

// What one call left behind on Windows, as read from the results file. The requests are gathered
// one by one, to be compared as a whole with those recorded here.
struct windows_result {
    std::int32_t pass_count = 0;
    std::int32_t converged = 0;
    double loglik = 0;
    std::vector<double> hap_freq;
    std::vector<double> pair_post;
    std::vector<r_alloc_recorder::request> requests;
};

// Any change to the settings, the seed or the order of the cases makes existing case and result
// files stale; only a change in the number of cases is noticed by compare().
std::vector<em_call> cases() {
    std::vector<em_call> all;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct setting {
        double tolerance;
        int max_pass;
        double loglik;
    };
    // The settings reach the different ways a call can end. A change is never strictly below a
    // tolerance of 0, -1 or NaN, so those runs go to the pass limit; a starting loglik of -inf
    // keeps even 1e9 from being met in pass 2; a limit of 1 allows no pass at all; and 2147483647
    // is the limit that em() lowers by one to keep its counter from overflowing.
    for (const setting &s : std::vector<setting>{{1e9, 2, 0},
                                                 {0, 2, 0},
                                                 {0, 3, 0},
                                                 {1e-6, 100, 0},
                                                 {0, 50, 0},
                                                 {-1, 7, 0},
                                                 {nan, 7, 0},
                                                 {1e9, 100, -inf},
                                                 {1, 1, 0.5},
                                                 {1e-6, 2147483647, 0}}) {
        em_call c = worked_example();
        c.tolerance = s.tolerance;
        c.max_pass = s.max_pass;
        c.loglik = s.loglik;
        all.push_back(c);
        // With row 4 at weight 0 the run never converges; it is run to
        // small pass limits only.
        if (s.max_pass <= 100) {
            c.pair_weight[3] = 0;
            all.push_back(c);
        }
    }
    // Invalid tables: counter 0, nothing else changed, no requests.
    for (int k = 0; k < 4; ++k) {
        em_call c = worked_example();
        if (k == 0)
            c.pair_hap2[3] = 5;
        if (k == 1)
            c.n_pairs = -1;
        if (k == 2)
            c.pair_subject[2] = 3;
        // These counts add up to 2^32, which a 32-bit sum would wrap to 0; the table check must
        // reject them through its 64-bit cursor.
        if (k == 3)
            c.subject_npairs = {2147483647, 2147483647, 2};
        all.push_back(c);
    }
    std::mt19937_64 rng(20261222);
    for (int i = 0; i < 2000; ++i) {
        em_call c = random_call(rng);
        c.tolerance = 0;
        all.push_back(c);
    }
    return all;
}

// Values go out as their raw bytes, without padding between fields, so the reader must use the
// same type widths and byte order.
template <typename T> void put(std::FILE *f, const T &x) {
    std::fwrite(&x, sizeof x, 1, f);
}

template <typename T> void put_array(std::FILE *f, const std::vector<T> &v) {
    put(f, static_cast<std::int32_t>(v.size()));
    if (!v.empty())
        std::fwrite(v.data(), sizeof(T), v.size(), f);
}

template <typename T> bool get(std::FILE *f, T &x) {
    return std::fread(&x, sizeof x, 1, f) == 1;
}

// Reads what put_array() lays down: a 32-bit length, then the elements. A negative length is
// refused before it can reach resize(), and an empty array is complete after its length.
template <typename T> bool get_array(std::FILE *f, std::vector<T> &v) {
    std::int32_t n = 0;
    if (!get(f, n) || n < 0)
        return false;
    v.resize(n);
    return n == 0 || std::fread(v.data(), sizeof(T), v.size(), f) == v.size();
}

int write_cases(const char *path) {
    std::FILE *f = std::fopen(path, "wb");
    if (!f) {
        std::perror(path);
        return 2;
    }
    const std::vector<em_call> all = cases();
    put(f, static_cast<std::int32_t>(all.size()));
    for (const em_call &c : all) {
        // The order and types of these fields are the file format; the program that reads the
        // cases must change together with them. pass_count is left out, being purely an output.
        put(f, c.n_pairs);
        put(f, c.n_subjects);
        put(f, c.n_haps);
        put(f, c.max_pass);
        put(f, c.converged);
        put(f, c.tolerance);
        put(f, c.loglik);
        put_array(f, c.hap_freq);
        put_array(f, c.pair_weight);
        put_array(f, c.pair_post);
        put_array(f, c.pair_hap1);
        put_array(f, c.pair_hap2);
        put_array(f, c.pair_subject);
        put_array(f, c.subject_weight);
        put_array(f, c.subject_npairs);
    }
    std::fclose(f);
    std::printf("wrote %zu cases to %s\n", all.size(), path);
    return 0;
}

bool close_loglik(double a, double b) {
    // Stepping between neighbouring doubles means nothing for infinities and NaN, so these go to
    // same_bits() instead.
    if (!std::isfinite(a) || !std::isfinite(b))
        return same_bits(a, b);
    double x = a;
    // nextafter() stays at b once x has reached it, so fewer steps than max_ulps also succeed.
    // From a = 1, a b three doubles higher is reached and held; one five doubles higher is not, as
    // x stops at the fourth.
    for (int k = 0; k < max_ulps; ++k)
        x = std::nextafter(x, b);
    return x == b;
}

// Returns the first difference found, or an empty string when there is none. The recorder must
// still hold the requests of linux_run, so call this after run_em() and before the next reset. The
// pass counter comes first because a different number of passes would explain the differences
// after it.
std::string compare_case(const em_call &linux_run, const windows_result &w) {
    if (w.pass_count != linux_run.pass_count)
        return "pass_count " + std::to_string(w.pass_count) + " vs " +
               std::to_string(linux_run.pass_count);
    if (w.converged != linux_run.converged)
        return "converged differs";
    // Equal lengths are established here because the loops below index both sides by the Windows
    // length.
    if (w.hap_freq.size() != linux_run.hap_freq.size() ||
        w.pair_post.size() != linux_run.pair_post.size())
        return "array lengths differ";
    for (std::size_t k = 0; k < w.hap_freq.size(); ++k)
        if (!same_bits(w.hap_freq[k], linux_run.hap_freq[k]))
            return "hap_freq[" + std::to_string(k) + "] differs";
    for (std::size_t k = 0; k < w.pair_post.size(); ++k)
        if (!same_bits(w.pair_post[k], linux_run.pair_post[k]))
            return "pair_post[" + std::to_string(k) + "] differs";
    if (!close_loglik(w.loglik, linux_run.loglik))
        return "loglik differs by more than " + std::to_string(max_ulps) + " ulps";
    if (!(w.requests == r_alloc_recorder::requests()))
        return "R_alloc requests differ";
    return "";
}

int compare(const char *cases_path, const char *results_path) {
    std::FILE *f = std::fopen(results_path, "rb");
    if (!f) {
        std::perror(results_path);
        return 2;
    }
    std::vector<em_call> all = cases();
    std::int32_t count = 0;
    if (!get(f, count) || count != static_cast<std::int32_t>(all.size())) {
        std::fprintf(stderr, "%s: expected %zu results\n", results_path, all.size());
        return 1;
    }
    int failures = 0, loglik_exact = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        windows_result w;
        std::int32_t n_requests = 0;
        bool ok = get(f, w.pass_count) && get(f, w.converged) && get(f, w.loglik) &&
                  get_array(f, w.hap_freq) && get_array(f, w.pair_post) && get(f, n_requests);
        // The test of ok ends the loop at the first failed read, so a request count larger than
        // the file can supply does not keep it running.
        for (std::int32_t k = 0; ok && k < n_requests; ++k) {
            std::uint64_t nelem = 0;
            std::int32_t eltsize = 0;
            ok = get(f, nelem) && get(f, eltsize);
            w.requests.push_back({static_cast<std::size_t>(nelem), eltsize});
        }
        if (!ok) {
            std::fprintf(stderr, "%s: truncated at case %zu\n", results_path, i);
            return 1;
        }
        // Clears the requests of the previous case, which would otherwise be compared as part of
        // this one.
        r_alloc_recorder::reset();
        em_call &c = all[i];
        // No outcome of em() sets the counter to -1, so a run that failed to write it would show
        // up as a difference.
        c.pass_count = -1;
        run_em(c);
        const std::string difference = compare_case(c, w);
        // Every differing case is counted, since the increment runs whenever the text is not
        // empty, but just the first ten are printed.
        if (!difference.empty() && ++failures <= 10)
            std::fprintf(stderr, "case %zu: %s\n", i, difference.c_str());
        loglik_exact += same_bits(w.loglik, c.loglik);
    }
    r_alloc_recorder::reset();
    std::fclose(f);
    std::printf("%zu cases from %s: %d differ; log-likelihoods bit-identical in %d, the rest "
                "within %d ulps\n",
                all.size(), cases_path, failures, loglik_exact, max_ulps);
    // Exit status 0 means full agreement and 1 a difference or an incomplete results file; 2 is
    // kept for a file that cannot be opened and for wrong usage.
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && !std::strcmp(argv[1], "write"))
        return write_cases(argv[2]);
    if (argc == 4 && !std::strcmp(argv[1], "compare"))
        return compare(argv[2], argv[3]);
    std::fprintf(stderr, "usage: win32_cases write CASES | compare CASES RESULTS\n");
    return 2;
}
