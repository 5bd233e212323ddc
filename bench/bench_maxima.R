# How often the default genotype fit stops short of the maximum: on seeded
# random small data sets (2 to 5 markers, 1 to 60 subjects drawn from 2 to
# 8 founder haplotypes, up to 20% of genotypes missing) it prints the share
# of fits whose log-likelihood falls more than 1e-6 below the best of
# twenty random starts, for EM from the uniform start alone (the checks of
# maxima turned off) and for the default fit, and, for the default, the
# largest change of log-likelihood when the markers are reversed or one
# marker's other allele is counted, and the share of fits whose maximum is
# not verified. Times are totals over the data sets.
#   Rscript bench/bench_maxima.R [--quick]
# 1,000 data sets; with --quick, 100. The package comes from ./lib (make
# install), or from the library named by TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
ns <- asNamespace("tolvane")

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
