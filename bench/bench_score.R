# haplotype_score() and compare_haplotypes() under the null and under
# alternatives, and their speed.
#  1. Level: the share of p-values below 0.05 over 1,000 simulated data
#     sets (4 markers, 8 haplotypes, 400 subjects, 10% of genotypes
#     missing; trait independent of the genotypes): gaussian and binomial,
#     with and without a covariate, global and per haplotype; and the
#     comparison of two random groups. Beside it the power when the
#     second most frequent haplotype raises the trait by 0.3 SD per copy,
#     or has an odds ratio of 1.8 per copy (cases against controls for
#     the comparison).
#  2. haplotype_score() on 10^5 subjects x 6 markers beside
#     estimate_haplotypes() on the same genotypes (medians of 3 runs).
#  3. n_perm = 1000 on 10^4 subjects x 6 markers on a multisession plan of
#     BENCH_WORKERS workers (4 by default) beside a sequential plan, and
#     whether they give the same bits.
#  4. Small samples: the level of the chi-squared p-values of ld(), of
#     the gaussian and binomial global score tests, of anova() of a
#     gaussian haplotype_glm() and of compare_haplotypes() at 50, 100 and
#     200 subjects, over 2,000 data sets each.
#  5. An association scan of width 5 (a quantitative trait, no
#     permutations) beside the plain scan of the same genotypes, 2,000
#     subjects x 2,000 markers (mosaics of 20 founders), the two timed in
#     turn, least of 3 each; sequential and on BENCH_WORKERS workers.
#   Rscript bench/bench_score.R [--quick]
# With --quick, 100 data sets, 10^4 subjects, 100 permutations on 2
# workers, 50 data sets of the small samples, and a scan of 500 subjects x
# 200 markers timed once on 2 workers. The package comes from ./lib (make install), or from the
# library named by TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(Sys.getenv("TOLVANE_LIB", "lib")), .libPaths())) # multisession workers start with these
library(tolvane)
source("bench/helpers.R")
n_sets <- if (quick) 100L else 1000L

# Eight haplotypes of 4 markers.
haps <- as.matrix(expand.grid(rep(list(0:1), 4)))[c(1, 16, 6, 11, 4, 13, 7, 10), ]
freq <- c(0.30, 0.20, 0.15, 0.10, 0.08, 0.07, 0.05, 0.05)
effect_hap <- 2L

draw <- function(n, missing) {
  a <- sample.int(nrow(haps), n, TRUE, freq)
  b <- sample.int(nrow(haps), n, TRUE, freq)
  g <- haps[a, ] + haps[b, ]
  g[runif(length(g)) < missing] <- NA
  list(g = g, dose = (a == effect_hap) + (b == effect_hap))
}

set.seed(20261224)
settings <- expand.grid(family = c("gaussian", "binomial"), covariate = c(FALSE, TRUE), stringsAsFactors = FALSE)
below <- function(p) mean(p < 0.05)
rows <- list()
for (i in seq_len(nrow(settings))) {
  s <- settings[i, ]
  out <- replicate(n_sets, {
    d <- draw(400L, 0.10)
    z <- rnorm(400)
    lp0 <- if (s$covariate) 0.5 * z else 0
    y0 <- if (s$family == "gaussian") lp0 + rnorm(400) else rbinom(400, 1, plogis(lp0))
    y1 <- if (s$family == "gaussian") lp0 + 0.3 * d$dose + rnorm(400) else rbinom(400, 1, plogis(lp0 + log(1.8) * d$dose))
    cov <- if (s$covariate) z
    null <- haplotype_score(d$g, y0, covariates = cov, family = s$family)
    alt <- haplotype_score(d$g, y1, covariates = cov, family = s$family)
    target <- alt$haplotypes$label == paste(haps[effect_hap, ], collapse = "")
    c(global = null$global$p_value < 0.05, per = below(null$haplotypes$p_value),
      power = alt$global$p_value < 0.05, power_hap = any(alt$haplotypes$p_value[target] < 0.05))
  })
  rows[[i]] <- data.frame(test = "haplotype_score", family = s$family, covariate = s$covariate,
                          global_level = mean(out["global", ]), per_haplotype_level = mean(out["per", ]),
                          global_power = mean(out["power", ]), haplotype_power = mean(out["power_hap", ]))
}
out <- replicate(n_sets, {
  d <- draw(400L, 0.10)
  case <- rbinom(400, 1, plogis(-0.5 + log(1.8) * d$dose))
  c(level = compare_haplotypes(d$g, sample(case))$test$p_value < 0.05,
    power = compare_haplotypes(d$g, case)$test$p_value < 0.05)
})
rows[[length(rows) + 1L]] <- data.frame(test = "compare_haplotypes", family = "groups", covariate = FALSE,
                                        global_level = mean(out["level", ]), per_haplotype_level = NA,
                                        global_power = mean(out["power", ]), haplotype_power = NA)
cat(sprintf("Level (share of p < 0.05, trait independent of genotypes) and power over %d data sets:\n", n_sets))
cat("4 markers, 8 haplotypes, 400 subjects, 10% missing; alternative 0.3 SD or odds ratio 1.8 per copy\n")
cat(sprintf("of the second most frequent haplotype (binomial sd of a level of 0.05: %.4f)\n",
            sqrt(0.05 * 0.95 / n_sets)))
print(do.call(rbind, rows), row.names = FALSE, digits = 3)

# Speed beside the genotype fit.
n <- if (quick) 10000L else 100000L
runs <- if (quick) 1L else 3L
subjects <- segment_subjects(n)
g <- subjects$g
y <- 0.3 * ((subjects$a == 2) + (subjects$b == 2)) + rnorm(n)
floor_time <- median_time(function() estimate_haplotypes(g), runs)
score_time <- median_time(function() haplotype_score(g, y), runs)
binomial_time <- median_time(function() haplotype_score(g, as.numeric(y > 0), family = "binomial"), runs)
cat(sprintf("\nhaplotype_score(), %s subjects x 6 markers, 1%% missing:\n", format(n, big.mark = ",")))
cat(sprintf("  estimate_haplotypes()     %7.3f s  (floor)\n", floor_time))
cat(sprintf("  haplotype_score gaussian  %7.3f s  %6.2f x the floor\n", score_time, score_time / floor_time))
cat(sprintf("  haplotype_score binomial  %7.3f s  %6.2f x the floor\n", binomial_time, binomial_time / floor_time))

# Permutations on a multisession plan beside a sequential one.
n_perm <- if (quick) 100L else 1000L
workers <- if (quick) 2L else as.integer(Sys.getenv("BENCH_WORKERS", "4"))
m <- 10000L
time_plan <- function() {
  set.seed(7)
  t <- system.time(r <- haplotype_score(g[1:m, ], y[1:m], n_perm = n_perm))[["elapsed"]]
  list(time = t, permutation = r$permutation)
}
future::plan(future::sequential)
sequential <- time_plan()
future::plan(future::multisession, workers = workers)
invisible(future.apply::future_lapply(seq_len(workers), identity)) # workers started before the clock
parallel <- time_plan()
future::plan(future::sequential)
cat(sprintf("\nn_perm = %d, %s subjects x 6 markers:\n", n_perm, format(m, big.mark = ",")))
cat(sprintf("  sequential             %7.3f s\n", sequential$time))
cat(sprintf("  multisession, %d workers %7.3f s  %5.2f x faster; same bits: %s\n", workers, parallel$time,
            sequential$time / parallel$time, identical(sequential$permutation, parallel$permutation)))

# 4. Small samples: the level of the chi-squared p-values at 50, 100 and
#    200 subjects (the eight haplotypes above, 5% of genotypes missing,
#    trait and groups independent of the genotypes; for ld() two markers
#    drawn independently, allele frequencies 0.3 and 0.4). The share of
#    p-values below 0.05 and 0.01, and each over its level.
n_small <- if (quick) 50L else 2000L
set.seed(20270102)
small <- list()
for (n in c(50L, 100L, 200L)) {
  out <- replicate(n_small, {
    d <- draw(n, 0.05)
    y <- rnorm(n)
    case <- rbinom(n, 1, 0.5)
    if (length(unique(case)) < 2L) case[1:2] <- c(0, 1)
    pair <- cbind(rbinom(n, 2, 0.3), rbinom(n, 2, 0.4))
    model <- suppressWarnings(haplotype_glm(y ~ 1, genotypes = d$g, min_freq = 0.05))
    c(ld = ld(pair)$p_value[1L],
      score_gaussian = haplotype_score(d$g, y)$global$p_value,
      score_binomial = haplotype_score(d$g, case, family = "binomial")$global$p_value,
      anova_gaussian = anova(model)[["Pr(>Chi)"]][2L],
      compare = compare_haplotypes(d$g, case)$test$p_value)
  })
  small[[length(small) + 1L]] <- data.frame(
    subjects = n, test = rownames(out),
    below_05 = rowMeans(out < 0.05, na.rm = TRUE), ratio_05 = rowMeans(out < 0.05, na.rm = TRUE) / 0.05,
    below_01 = rowMeans(out < 0.01, na.rm = TRUE), ratio_01 = rowMeans(out < 0.01, na.rm = TRUE) / 0.01,
    row.names = NULL)
}
cat(sprintf("\nSmall samples: share of chi-squared p-values below 0.05 and 0.01 under the null, %d data sets each\n",
            n_small))
cat(sprintf("(binomial sd of a share of 0.05: %.4f; of 0.01: %.4f)\n", sqrt(0.05 * 0.95 / n_small),
            sqrt(0.01 * 0.99 / n_small)))
print(do.call(rbind, small), row.names = FALSE, digits = 3)

# 5. The association scan beside the plain scan.
mosaic <- function(n, m) {
  founders <- matrix(rbinom(20 * m, 1, rep(runif(m, 0.05, 0.5), each = 20)), 20)
  state <- sample.int(20, 2 * n, TRUE)
  g <- matrix(0L, n, m)
  for (j in seq_len(m)) {
    switched <- runif(2 * n) < 0.02
    state[switched] <- sample.int(20, sum(switched), TRUE)
    a <- founders[cbind(state, j)]
    g[, j] <- a[seq(1, 2 * n, 2)] + a[seq(2, 2 * n, 2)]
  }
  g[runif(length(g)) < 0.005] <- NA
  g
}
set.seed(20270103)
n_scan <- if (quick) 500L else 2000L
m_scan <- if (quick) 200L else 2000L
g <- mosaic(n_scan, m_scan)
trait <- rnorm(n_scan)
scan_runs <- if (quick) 1L else 3L
interleaved <- function() {
  times <- matrix(NA_real_, scan_runs, 2L, dimnames = list(NULL, c("plain", "association")))
  for (k in seq_len(scan_runs)) {
    times[k, "plain"] <- system.time(scan_haplotypes(g, width = 5))[["elapsed"]]
    times[k, "association"] <- system.time(scan_haplotypes(g, width = 5, trait = trait))[["elapsed"]]
  }
  apply(times, 2L, min)
}
future::plan(future::sequential)
alone <- interleaved()
future::plan(future::multisession, workers = workers)
invisible(future.apply::future_lapply(seq_len(workers), identity))
spread <- interleaved()
future::plan(future::sequential)
cat(sprintf("\nAssociation scan, width 5, %s subjects x %s markers (least of %d, in turn with the plain scan):\n",
            format(n_scan, big.mark = ","), format(m_scan, big.mark = ","), scan_runs))
for (run in list(list("sequential", alone), list(sprintf("multisession, %d workers", workers), spread))) {
  t <- run[[2L]]
  cat(sprintf("  %-24s plain %6.2f s  association %6.2f s  %5.2f x the plain scan\n", run[[1L]],
              t[["plain"]], t[["association"]], t[["association"]] / t[["plain"]]))
}
