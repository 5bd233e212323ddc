// The largest pass limit, run to its end: an empty table with tolerance 0
// never converges, so `em` runs every pass up to max_pass = INT_MAX. The
// counter must stop at INT_MAX, the last value an int holds; without the
// clamp of the limit to INT_MAX - 1 the loop condition `pass <= INT_MAX`
// would hold for ever (or the counter overflow). About 2^31 empty passes:
// seconds in a release build, far too long under the sanitizers, so this
// test has a program of its own, built with the flags R CMD INSTALL uses.
//
// The call runs in a child process that the test kills after a deadline,
// so that a loop that never ends fails the test instead of hanging it.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "em_call.h"
#include "r_alloc_recorder.h"

namespace {

// Far beyond the seconds the run takes, short of a hang.
constexpr int deadline_seconds = 300;

struct outcome {
    int pass_count;
    int converged;
    double loglik;
    bool four_empty_requests;
};

outcome run_empty_table_to_the_largest_limit() {
    em_call c;
    c.tolerance = 0;
    c.max_pass = INT_MAX;
    c.converged = 0;
    c.loglik = 0;
    r_alloc_recorder::reset();
    run_em(c);
    const std::vector<r_alloc_recorder::request> four{{0, 8}, {0, 8}, {0, 8}, {0, 8}};
    return {c.pass_count, c.converged, c.loglik, r_alloc_recorder::requests() == four};
}

// Waits for the child's outcome on `fd` until the deadline; false when the
// deadline passes first or the child dies without writing it.
bool read_outcome(int fd, outcome &out) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_seconds);
    auto *bytes = reinterpret_cast<char *>(&out);
    std::size_t got = 0;
    while (got < sizeof out) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = read(fd, bytes + got, sizeof out - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

TEST(LargestPassLimit, AnEmptyTableRunsEveryPassAndStopsAtIntMax) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0) << std::strerror(errno);
    const pid_t child = fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        close(fds[0]);
        const outcome out = run_empty_table_to_the_largest_limit();
        const bool written = write(fds[1], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    const auto start = std::chrono::steady_clock::now();
    outcome out{};
    const bool returned = read_outcome(fds[0], out);
    close(fds[0]);
    if (!returned)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(returned) << "em with max_pass = INT_MAX gave no result within " << deadline_seconds
                          << " s (wait status " << status << ")";
    std::printf("em ran passes 2 to INT_MAX - 1 of an empty table in %.1f s\n", seconds);

    EXPECT_EQ(out.pass_count, INT_MAX);
    EXPECT_EQ(out.converged, 0);
    EXPECT_EQ(out.loglik, 0.0);
    EXPECT_TRUE(out.four_empty_requests);
}

} // namespace
