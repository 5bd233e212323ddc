# Progressive insertion against full enumeration on every 12-marker window
# of the shipped chromosome (every sixth start), where full enumeration is
# feasible: the log-likelihood gap (exact less progressive; both are the
# genotype log-likelihood over every candidate pair, so a negative gap means
# progressive insertion found the higher maximum), the share of subjects
# with the same most likely pair, the posterior mass that pruning dropped,
# the largest relative score of a haplotype outside the final table, and
# the time of the progressive fit over that of the exact one. The full run
# adds the best of twenty random starts of the exact fit (seeded).
#   Rscript bench/bench_progressive.R [--quick]
# The package is loaded from ./lib (make install), or from TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
source("bench/helpers.R")

g <- chromosome$genotypes
starts <- seq(1, ncol(g) - 11, by = 6)
if (quick) starts <- starts[1:3]
same_pairs <- function(a, b) {
  mean(paste(a$subjects$hap1, a$subjects$hap2) == paste(b$subjects$hap1, b$subjects$hap2))
}
cat(sprintf("%7s %12s %12s %8s %8s %9s %8s %8s%s\n", "markers", "exact", "progressive", "gap", "same pair",
            "dropped", "score", "time", if (quick) "" else sprintf(" %12s %8s %9s", "exact x20", "gap x20", "same x20")))
gaps <- same <- numeric()
for (s in starts) {
  w <- g[, s:(s + 11)]
  exact <- estimate_haplotypes(w, method = "exact", max_pairs = 1e6)
  fit <- estimate_haplotypes(w, method = "progressive")
  ratio <- median_time(function() estimate_haplotypes(w, method = "progressive")) /
    median_time(function() estimate_haplotypes(w, method = "exact", max_pairs = 1e6))
  gaps <- c(gaps, exact$loglik - fit$loglik)
  same <- c(same, same_pairs(exact, fit))
  extra <- ""
  if (!quick) {
    set.seed(s)
    best <- estimate_haplotypes(w, method = "exact", max_pairs = 1e6, n_starts = 20)
    extra <- sprintf(" %12.4f %8.4f %9.4f", best$loglik, best$loglik - fit$loglik, same_pairs(best, fit))
  }
  cat(sprintf("%3d..%-3d %12.4f %12.4f %8.4f %9.4f %9.2g %8.3g %7.2fx%s\n", s, s + 11, exact$loglik, fit$loglik,
              gaps[length(gaps)], same[length(same)], fit$dropped_mass, fit$refined$score, ratio, extra))
}
cat(sprintf("largest gap %.4f (target below 0.5); least share of the same pair %.4f (target 0.99 or more)\n",
            max(gaps), min(same)))
