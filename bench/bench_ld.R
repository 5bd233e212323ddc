# ld() against the floor of counting bits, measured in the same run: all
# pairs of 2,000 markers x 2,000 subjects, and max_lag = 50 on 10,000
# markers x 2,500 subjects (1% of the genotypes missing, LD between
# neighbours), each a matrix without dimnames. The floor is written on its
# own in bench/ld_floor.cpp, compiled here by R CMD SHLIB with R's flags
# and the popcount instruction as the package's counting is: it packs the
# genotypes into three bit sets per marker and counts every pair's 3 x 3
# table by nine popcounts a word, keeping only their sum. Beside it the
# package's own counting alone (its tables' sum), and the call without its
# R side (the native columns).
#
# Targets: ld() within 2.5 times the floor; R's peak memory during the call
# (gc()'s "max used" after a reset, beyond what was in use before it) within
# 1.5 times the returned table, so no copy of the caller's matrix. The runs
# are interleaved (floor, counting, columns, ld(), in turn) and the least of
# 5 is kept: the machine is shared. Beside them ld() on two threads (the
# floor stays on one), and the call with the likelihood intervals of D'
# (outside the targets) beside the call without, on all pairs of 500
# markers x 2,000 subjects.
#   Rscript bench/bench_ld.R [--quick]
# With --quick, 300 markers x 500 subjects and 2,000 x 500 (intervals: 100
# x 500), once. The package comes from ./lib (make install), or from the
# library named by TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
ns <- asNamespace("tolvane")
runs <- if (quick) 1L else 5L

# The floor, built in a directory of its own.
floor_dir <- tempfile("ld_floor")
dir.create(floor_dir)
invisible(file.copy("bench/ld_floor.cpp", floor_dir))
built <- local({
  old <- setwd(floor_dir)
  on.exit(setwd(old))
  system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "-o", "ld_floor.so", "ld_floor.cpp"),
          stdout = FALSE, stderr = FALSE)
})
if (built != 0L) stop("bench_ld.R: R CMD SHLIB could not build bench/ld_floor.cpp")
floor_lib <- dyn.load(file.path(floor_dir, paste0("ld_floor", .Platform$dynlib.ext)))
count_floor <- function(x, last) .Call(floor_lib$ld_floor, x, last)

# Each marker copies the previous one in a random half of the subjects.
simulate_ld_counts <- function(n, m, seed) {
  set.seed(seed)
  p <- runif(m, 0.05, 0.95)
  x <- matrix(rbinom(n * m, 2L, rep(p, each = n)), n, m)
  for (k in seq_len(m)[-1L]) {
    copy <- runif(n) < 0.5
    x[copy, k] <- x[copy, k - 1L]
  }
  x[runif(length(x)) < 0.01] <- NA
  storage.mode(x) <- "integer"
  x
}

# The least elapsed time of each function over 'runs' interleaved rounds.
least_times <- function(fs) {
  times <- matrix(NA_real_, runs, length(fs), dimnames = list(NULL, names(fs)))
  for (r in seq_len(runs)) {
    for (k in seq_along(fs)) times[r, k] <- system.time(fs[[k]]())[["elapsed"]]
  }
  apply(times, 2L, min)
}

# A ratio, or "-" where the clock saw no time (the quick mode's small cases).
ratio <- function(a, b) if (b > 0) sprintf("%5.2f", a / b) else "    -"

# The peak of R's heap during the call beyond what was in use before it.
peak_growth <- function(f) {
  in_use <- function(g) sum(g[, 2L]) # MB, Ncells and Vcells
  before <- in_use(gc(reset = TRUE))
  result <- f()
  (sum(gc()[, 6L]) - before) * 2^20
}

cases <- if (quick) {
  list(list(n = 500L, m = 300L, max_lag = NULL), list(n = 500L, m = 2000L, max_lag = 50))
} else {
  list(list(n = 2000L, m = 2000L, max_lag = NULL), list(n = 2500L, m = 10000L, max_lag = 50))
}

cat(sprintf("ld() against counting bits (popcount instruction: %s)\n",
            if (.Call(ns$C_tolvane_fast_popcount$address)) "yes" else "no"))
for (case in cases) {
  x <- simulate_ld_counts(case$n, case$m, seed = 20261224)
  last <- ns$ld_partners(case$m, case$max_lag, NULL, NULL)
  n_pairs <- sum(as.double(last - seq_len(case$m)))
  fit <- ld(x, max_lag = case$max_lag)
  # The same tables: the floor's subjects are the table's, and any number
  # of threads gives the same table to the bit.
  stopifnot(nrow(fit) == n_pairs, sum(as.double(fit$n)) == count_floor(x, last),
            ns$ld_total_native(x, last) == count_floor(x, last),
            identical(ld(x, max_lag = case$max_lag, threads = 2), fit))
  size <- as.double(utils::object.size(fit))
  rm(fit)
  t <- least_times(list(
    floor = function() count_floor(x, last),
    counting = function() ns$ld_total_native(x, last),
    columns = function() ns$ld_pairs_native(x, last),
    ld = function() ld(x, max_lag = case$max_lag),
    two = function() ld(x, max_lag = case$max_lag, threads = 2)
  ))
  peak <- peak_growth(function() ld(x, max_lag = case$max_lag))
  packed <- 3 * ceiling(case$n / 64) * 8 * case$m
  cat(sprintf("  %s markers x %s subjects, %s, %s pairs\n",
              format(case$m, big.mark = ","), format(case$n, big.mark = ","),
              if (is.null(case$max_lag)) "all pairs" else sprintf("max_lag = %d", case$max_lag),
              format(n_pairs, big.mark = ",")))
  cat(sprintf("    floor (pack and count the tables)  %7.3f s\n", t[["floor"]]))
  cat(sprintf("    the package's counting alone       %7.3f s   ratio %s\n",
              t[["counting"]], ratio(t[["counting"]], t[["floor"]])))
  cat(sprintf("    the native columns (no R side)     %7.3f s   ratio %s, %.3f us a pair beyond counting\n",
              t[["columns"]], ratio(t[["columns"]], t[["floor"]]),
              1e6 * (t[["columns"]] - t[["counting"]]) / n_pairs))
  cat(sprintf("    ld()                               %7.3f s   ratio %s (target <= 2.5)\n",
              t[["ld"]], ratio(t[["ld"]], t[["floor"]])))
  cat(sprintf("    result %6.1f MB, R's peak growth %6.1f MB   ratio %5.2f (target <= 1.5);",
              size / 2^20, peak / 2^20, peak / size))
  cat(sprintf(" with the packed genotypes %.1f MB: %.2f\n", packed / 2^20, (peak + packed) / size))
  cat(sprintf("    ld(threads = 2)                    %7.3f s   ratio %s, %s times as fast\n",
              t[["two"]], ratio(t[["two"]], t[["floor"]]), ratio(t[["ld"]], t[["two"]])))
}

x <- if (quick) simulate_ld_counts(500L, 100L, seed = 1) else simulate_ld_counts(2000L, 500L, seed = 1)
t <- least_times(list(without = function() ld(x), with = function() ld(x, intervals = TRUE)))
cat(sprintf("  with D' intervals, %s pairs: %.2f s, %s times the call without (%.3f s)\n",
            format(ncol(x) * (ncol(x) - 1) / 2, big.mark = ","), t[["with"]],
            ratio(t[["with"]], t[["without"]]), t[["without"]]))
