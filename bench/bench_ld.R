# ld() against the floor of counting bits, measured in the same run: all
# pairs of 2,000 markers x 2,000 subjects, and max_lag = 50 on 10,000
# markers x 2,500 subjects (1% of the genotypes missing, LD between
# neighbours). The floor packs the genotypes and counts every pair's 3 x 3
# table by popcounts, keeping only their sum. Targets: ld() within 5 times
# the floor; the peak memory of the call (R's heap and the packed
# genotypes) within 2 times the size of the returned table. Medians of 3
# runs. Beside them ld() on two threads (the floor stays on one), and the
# call with the likelihood intervals of D' (outside the targets) beside the
# call without, on all pairs of 500 markers x 2,000 subjects.
#   Rscript bench/bench_ld.R [--quick]
# With --quick, 300 markers x 500 subjects and 2,000 x 500 (intervals: 100
# x 500), once. The package comes from ./lib (make install), or from the
# library named by TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
ns <- asNamespace("tolvane")
runs <- if (quick) 1L else 3L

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
  dimnames(x) <- list(sprintf("s%d", seq_len(n)), sprintf("m%d", seq_len(m)))
  x
}

median_time <- function(f) {
  stats::median(vapply(seq_len(runs), function(r) system.time(f())[["elapsed"]], 0))
}

# The peak of R's heap during the call beyond what was in use before it
# (gc()'s "max used" after a reset), plus the packed genotypes the second
# library holds outside R's heap: three bit sets of n bits per marker.
peak_growth <- function(f, n, m) {
  in_use <- function(g) sum(g[, 2L])   # MB, Ncells and Vcells
  before <- in_use(gc(reset = TRUE))
  result <- f()
  peak <- sum(gc()[, 6L])
  (peak - before) * 2^20 + 3 * ceiling(n / 64) * 8 * m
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
  floor_time <- median_time(function() ns$ld_total_native(x, last))
  ld_time <- median_time(function() ld(x, max_lag = case$max_lag))
  fit <- ld(x, max_lag = case$max_lag)
  stopifnot(nrow(fit) == n_pairs, sum(as.double(fit$n)) == ns$ld_total_native(x, last))
  size <- as.double(utils::object.size(fit))
  rm(fit)
  peak <- peak_growth(function() ld(x, max_lag = case$max_lag), case$n, case$m)
  cat(sprintf("  %s markers x %s subjects, %s, %s pairs\n",
              format(case$m, big.mark = ","), format(case$n, big.mark = ","),
              if (is.null(case$max_lag)) "all pairs" else sprintf("max_lag = %d", case$max_lag),
              format(n_pairs, big.mark = ",")))
  cat(sprintf("    floor (pack and count the tables)  %7.3f s\n", floor_time))
  cat(sprintf("    ld()                               %7.3f s   ratio %5.2f (target <= 5)\n",
              ld_time, ld_time / floor_time))
  cat(sprintf("    result %6.1f MB, peak growth %6.1f MB   ratio %5.2f (target <= 2)\n",
              size / 2^20, peak / 2^20, peak / size))
  two <- median_time(function() ld(x, max_lag = case$max_lag, threads = 2))
  cat(sprintf("    ld(threads = 2)                    %7.3f s   ratio %5.2f, %.2f times as fast\n",
              two, two / floor_time, ld_time / two))
}

x <- if (quick) simulate_ld_counts(500L, 100L, seed = 1) else simulate_ld_counts(2000L, 500L, seed = 1)
without <- median_time(function() ld(x))
with_intervals <- median_time(function() ld(x, intervals = TRUE))
cat(sprintf("  with D' intervals, %s pairs: %.2f s, %.1f times the call without (%.3f s)\n",
            format(ncol(x) * (ncol(x) - 1) / 2, big.mark = ","), with_intervals,
            with_intervals / without, without))
