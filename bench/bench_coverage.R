# Coverage of confint() on genotype fits: the share of 95% intervals that
# cover the true frequency over 1,000 simulated data sets, per haplotype
# and overall, in two settings: 3 markers whose 8 haplotypes are all
# common (300 subjects, 5% of genotypes missing), and 5 markers with 6
# haplotypes of frequencies down to 0.03 (500 subjects, 5% missing), where
# the logit scale matters. Then the time of vcov() beside that of the fit
# it is taken from, at 10^5 subjects x 8 markers drawn from 60 haplotypes.
#   Rscript bench/bench_coverage.R [--quick]
# With --quick, 100 data sets per setting and 10^4 subjects.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
n_sets <- if (quick) 100L else 1000L

draw <- function(h, f, n, missing) {
  g <- h[sample.int(nrow(h), n, TRUE, f), , drop = FALSE] + h[sample.int(nrow(h), n, TRUE, f), , drop = FALSE]
  g[runif(length(g)) < missing] <- NA
  storage.mode(g) <- "integer"
  g
}

coverage <- function(name, h, f, n, missing, seed) {
  set.seed(seed)
  labels <- apply(h, 1, paste, collapse = "")
  truth <- stats::setNames(f, labels)
  hits <- matrix(NA, n_sets, length(f), dimnames = list(NULL, labels))
  for (s in seq_len(n_sets)) {
    ci <- confint(estimate_haplotypes(draw(h, f, n, missing), tolerance = 1e-10))
    at <- intersect(labels, rownames(ci))
    hits[s, at] <- ci[at, 1] <= truth[at] & truth[at] <= ci[at, 2]
  }
  cat(sprintf("%s: %d data sets of %d subjects, %.0f%% missing\n", name, n_sets, n, 100 * missing))
  per <- colMeans(hits, na.rm = TRUE)
  print(data.frame(haplotype = labels, freq = f, coverage = round(per, 3),
                   not_estimated = colSums(is.na(hits))), row.names = FALSE)
  all <- mean(hits, na.rm = TRUE)
  cat(sprintf("  overall coverage of 95%% intervals %.4f (binomial sd %.4f)\n\n", all,
              sqrt(0.95 * 0.05 / sum(!is.na(hits)))))
  all
}

common <- coverage("3 markers, all 8 haplotypes common", as.matrix(rev(expand.grid(rep(list(0:1), 3)))),
                   c(0.2, 0.1, 0.15, 0.08, 0.12, 0.1, 0.13, 0.12), n = 300L, missing = 0.05, seed = 1)
rare_h <- rbind(c(0, 0, 0, 0, 0), c(1, 1, 0, 0, 1), c(0, 1, 1, 0, 0), c(1, 0, 1, 1, 0),
                c(0, 0, 1, 1, 1), c(1, 1, 1, 1, 1))
rare <- coverage("5 markers, 6 haplotypes down to 0.03", rare_h, c(0.4, 0.25, 0.17, 0.1, 0.05, 0.03),
                 n = 500L, missing = 0.05, seed = 2)

# Time of vcov() beside the fit.
set.seed(3)
h8 <- unique(matrix(rbinom(60 * 8, 1, 0.5), 60))
g <- draw(h8, rexp(nrow(h8)), if (quick) 1e4 else 1e5, 0.01)
fit_time <- system.time(fit <- estimate_haplotypes(g))[["elapsed"]]
v <- vcov(fit)
vcov_time <- median(vapply(1:3, function(i) system.time(vcov(fit))[["elapsed"]], 0))
cat(sprintf(paste0("vcov() of a fit of %s subjects x 8 markers (%d distinct genotypes, %d pairs, %d estimated",
                   " haplotypes): %.3f s, %.3f of the %.2f s of the fit\n"),
            format(nrow(g), big.mark = ","), fit$n_patterns, fit$n_pairs, nrow(v), vcov_time,
            vcov_time / fit_time, fit_time))
if (!quick) stopifnot(common > 0.93, common < 0.97, rare > 0.93, rare < 0.97)
