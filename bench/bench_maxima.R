# How often the default genotype fit stops short of the maximum. First, on seeded
# random small data sets (2 to 5 markers, 1 to 60 subjects drawn from 2 to
# 8 founder haplotypes, up to 20% of genotypes missing) it prints the share
# of fits whose log-likelihood falls more than 1e-6 below the best of
# twenty random starts, for EM from the uniform start alone (the checks of
# maxima turned off) and for the default fit, and, for the default, the
# largest change of log-likelihood when the markers are reversed or one
# marker's other allele is counted, and the share of fits whose maximum is
# not verified. Times are totals over the data sets.
# Then, on the designs of more markers of bench/maxima_designs.R, per
# design: the share of default fits that stop short of the maximum of
# their basin (EM run on from their point for 5,000 passes climbs more
# than 1e-6), the share of those labelled verified whose EM ratios are off
# their bounds by more than 1e-6, and the share more than 1e-3 below the
# best of 20 random starts and of progressive insertion; the same for the
# library named by TOLVANE_BEFORE (the package as it was before a change)
# when given; and the seconds of the default fit on windows of 5, 8 and 12
# markers and of a scan in windows of 5, for both.
#   Rscript bench/bench_maxima.R [--quick]
# 1,000 small data sets and 20 to 100 per design; with --quick, 100 and 2
# to 10. The package comes from ./lib (make install), or from the library
# named by TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
ns <- asNamespace("tolvane")
source("bench/maxima_designs.R")
# A child run for the library before a change: the default fits of the
# designs and the timings of the second half only, saved for the parent.
child <- sub("^--designs-only=", "", grep("^--designs-only=", commandArgs(trailingOnly = TRUE), value = TRUE))
if (length(child)) {
  saveRDS(list(judged = judge_designs(quick)), child)
  quit(save = "no")
}
# A child run that only times the default fits, in a fresh process, so
# that both libraries are timed alike (a process that has run the
# designs has a larger heap, which slows R's allocations).
timer <- sub("^--times-only=", "", grep("^--times-only=", commandArgs(trailingOnly = TRUE), value = TRUE))
if (length(timer)) {
  saveRDS(default_times(quick), timer)
  quit(save = "no")
}

n_sets <- if (quick) 100L else 1000L

draw_genotypes <- function(seed) {
  set.seed(seed)
  m <- sample(2:5, 1L)
  n <- sample.int(60L, 1L)
  k <- sample(2:8, 1L)
  founders <- matrix(stats::rbinom(k * m, 1L, 0.5), k)
  f <- stats::rgamma(k, 1)
  g <- founders[sample.int(k, n, TRUE, f), , drop = FALSE] + founders[sample.int(k, n, TRUE, f), , drop = FALSE]
  g[stats::runif(length(g)) < stats::runif(1L, 0, 0.2)] <- NA
  if (all(is.na(g))) g[1L, 1L] <- 0L
  g
}

fit <- function(g, check = TRUE, n_starts = 1L) {
  settings <- ns$haplotype_settings("auto", 4096L, 0.001, 4L, n_starts, 1e-8, 1000L, 1e-8, "stop")
  settings$check_maxima <- check
  suppressWarnings(ns$fit_genotypes(ns$read_genotypes(g), settings))
}

short <- c(uniform = 0, default = 0)
seconds <- c(uniform = 0, default = 0, random = 0)
worst <- c(reversed = 0, flipped = 0)
unverified <- 0
escaped <- 0
for (i in seq_len(n_sets)) {
  g <- draw_genotypes(20261224L + i)
  t0 <- proc.time()[[3L]]
  plain <- fit(g, check = FALSE)
  t1 <- proc.time()[[3L]]
  default <- fit(g)
  t2 <- proc.time()[[3L]]
  set.seed(i)
  random <- fit(g, check = FALSE, n_starts = 21L)
  t3 <- proc.time()[[3L]]
  seconds <- seconds + c(t1 - t0, t2 - t1, t3 - t2)
  best <- max(random$starts[-1L])
  short <- short + c(plain$loglik < best - 1e-6, default$loglik < best - 1e-6)
  unverified <- unverified + (default$maximum != "verified")
  escaped <- escaped + (default$escapes > 0)
  flip <- sample.int(ncol(g), 1L)
  flipped <- g
  flipped[, flip] <- 2L - flipped[, flip]
  worst <- pmax(worst, abs(c(fit(g[, ncol(g):1L, drop = FALSE])$loglik, fit(flipped)$loglik) - default$loglik))
}

cat(sprintf("%d random data sets (2-5 markers, 1-60 subjects, up to 20%% missing)\n", n_sets))
cat(sprintf("short of the best of 20 random starts by more than 1e-6: uniform start %.1f%%, default %.1f%%\n",
            100 * short[["uniform"]] / n_sets, 100 * short[["default"]] / n_sets))
cat(sprintf("default fits that escaped a stationary point: %.1f%%; not verified as a maximum: %.1f%%\n",
            100 * escaped / n_sets, 100 * unverified / n_sets))
cat(sprintf("largest change of log-likelihood, markers reversed %.2g, one allele flipped %.2g\n",
            worst[["reversed"]], worst[["flipped"]]))
cat(sprintf("seconds in all: uniform start %.2f, default %.2f (ratio %.2f), 21 starts %.2f\n",
            seconds[["uniform"]], seconds[["default"]], seconds[["default"]] / seconds[["uniform"]],
            seconds[["random"]]))

# The check itself, in the second library and in R (its reference, the
# same bits), at the end point of EM from the uniform start on every data
# set: totals, the fastest of three.
models <- lapply(seq_len(n_sets), function(i) {
  g <- draw_genotypes(20261224L + i)
  patterns <- ns$collapse_patterns(ns$read_genotypes(g))
  pairs <- ns$enumerate_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles)
  npairs <- tabulate(pairs$pattern, length(patterns$count))
  table <- list(n_pairs = length(pairs$pattern), pair_weight = as.double(patterns$count[pairs$pattern]),
                pair_post = 1 / npairs[pairs$pattern], pair_hap1 = pairs$hap1, pair_hap2 = pairs$hap2,
                pair_subject = pairs$pattern, subject_weight = patterns$count, subject_npairs = npairs,
                n_subjects = length(patterns$count), n_haps = nrow(pairs$haplotypes))
  model <- ns$likelihood_model(table)
  model$escape_gain <- 10 * 1e-8 * sum(patterns$count)
  list(model = model, p = ns$run_em(table, 1e-8 * sum(patterns$count), 1000L)$hap_freq)
})
check_seconds <- function(native) {
  min(replicate(3L, system.time(for (x in models) ns$second_order_check(x$model, x$p, native = native))[["elapsed"]]))
}
in_r <- check_seconds(FALSE)
in_native <- check_seconds(TRUE)
cat(sprintf("the check at EM's end points: R %.3f s, second library %.3f s (%.1f times as fast), %.0f us a fit\n",
            in_r, in_native, in_r / in_native, 1e6 * in_native / n_sets))

# The designs of more markers: the default fit of this library and, with
# TOLVANE_BEFORE, of the one before, judged against references fitted
# here.
judged <- judge_designs(quick)
before_lib <- Sys.getenv("TOLVANE_BEFORE")
this_lib <- Sys.getenv("TOLVANE_LIB", "lib")
before <- NULL
child_run <- function(lib, flag) {
  out <- tempfile(fileext = ".rds")
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c("bench/bench_maxima.R", if (quick) "--quick", paste0(flag, out)),
                    env = paste0("TOLVANE_LIB=", lib))
  if (status == 0L) readRDS(out)
}
if (nzchar(before_lib)) before <- child_run(before_lib, "--designs-only=")
# The timings: each library twice in fresh processes, in turn, the lower
# of the two medians kept.
libs <- c(now = this_lib, if (nzchar(before_lib)) c(before = before_lib))
timed <- lapply(libs, function(l) NULL)
for (round in 1:2) for (k in names(libs)) {
  t <- child_run(libs[[k]], "--times-only=")
  timed[[k]] <- if (is.null(timed[[k]])) t else pmin(timed[[k]], t)
}
times <- timed$now
if (!is.null(before)) before$times <- timed$before
best <- unlist(lapply(maxima_designs(quick), function(d) {
  vapply(seq_along(d$sets), function(i) {
    g <- d$sets[[i]]()
    set.seed(i)
    random <- suppressWarnings(estimate_haplotypes(g, n_starts = 20L))$loglik
    progressive <- suppressWarnings(estimate_haplotypes(g, method = "progressive"))$loglik
    max(random, progressive)
  }, 0)
}))
best <- pmax(best, judged$loglik, if (!is.null(before)) before$judged$loglik)
shares <- function(j) {
  by <- split(seq_len(nrow(j)), factor(j$design, unique(j$design)))
  t(vapply(by, function(k) {
    v <- j$verified[k] == 1
    c(n = length(k), short = 100 * mean(j$short[k] > 1e-6), worst_short = max(j$short[k]),
      not_stationary = 100 * mean(j$violation[k][v] > 1e-6), worst_ratio = max(c(0, j$violation[k][v])),
      below_best = 100 * mean(j$loglik[k] < best[k] - 1e-3), worst_below = max(best[k] - j$loglik[k]),
      seconds = sum(j$seconds[k]))
  }, numeric(8L)))
}
show <- function(label, j) {
  cat(sprintf("\n%s: per design, %% of fits short of their basin's maximum by > 1e-6 (largest),\n", label))
  cat("% of verified fits off the first-order conditions by > 1e-6 (largest), % more than 1e-3 below\n")
  cat("the best of 20 random starts and progressive insertion (largest), seconds of the default fits\n")
  s <- shares(j)
  for (d in rownames(s)) {
    x <- s[d, ]
    cat(sprintf("  %-13s n=%3d  short %5.1f%% (%.2g)  not stationary %5.1f%% (%.2g)  below best %5.1f%% (%.3g)  %.2f s\n",
                d, x[["n"]], x[["short"]], x[["worst_short"]], x[["not_stationary"]], x[["worst_ratio"]],
                x[["below_best"]], x[["worst_below"]], x[["seconds"]]))
  }
}
if (!is.null(before)) show("before", before$judged)
show("this library", judged)
cat("\nseconds of the default fit, windows of the shipped chromosome (the lower of two medians of 3 runs, fresh processes)")
cat(if (!is.null(before)) ", before / now / ratio\n" else "\n")
for (w in names(times)) {
  if (is.null(before)) cat(sprintf("  %s: %.3f\n", w, times[[w]])) else
    cat(sprintf("  %-22s %.3f  %.3f  %.2f\n", w, before$times[[w]], times[[w]], times[[w]] / before$times[[w]]))
}
