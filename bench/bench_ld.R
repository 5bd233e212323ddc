# Times ld() on all 124,750 pairs of 500 markers typed in 2,000 subjects
# (1% of the genotypes missing), whole and in its two parts: the five
# cross-products of indicator matrices that give every pair's table, and
# the estimate from Hill's cubic for all pairs at once; and the call with
# the likelihood intervals of D'. Medians of 3 runs.
#   Rscript bench/bench_ld.R [--quick]
# With --quick, 100 markers in 500 subjects, once. The package comes from
# ./lib (make install), or from the library named by TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))

n_subjects <- if (quick) 500L else 2000L
n_markers <- if (quick) 100L else 500L
runs <- if (quick) 1L else 3L

# Genotypes with LD between neighbours: each marker copies the previous
# one in a random half of the subjects.
set.seed(20261222)
p <- runif(n_markers, 0.05, 0.95)
counts <- matrix(rbinom(n_subjects * n_markers, 2L, rep(p, each = n_subjects)), n_subjects, n_markers)
for (k in seq_len(n_markers)[-1L]) {
  copy <- runif(n_subjects) < 0.5
  counts[copy, k] <- counts[copy, k - 1L]
}
counts[runif(length(counts)) < 0.01] <- NA
storage.mode(counts) <- "integer"
dimnames(counts) <- list(sprintf("s%d", seq_len(n_subjects)), sprintf("m%d", seq_len(n_markers)))

median_time <- function(expr) {
  expr <- substitute(expr)
  frame <- parent.frame()
  stats::median(vapply(seq_len(runs), function(r) system.time(eval(expr, frame))[["elapsed"]], 0))
}

ns <- asNamespace("tolvane")
pairs <- n_markers * (n_markers - 1) / 2
whole <- median_time(fit <- ld(counts))
with_intervals <- median_time(ld(counts, intervals = TRUE))
ind <- ns$ld_indicators(counts)
products <- median_time({
  alleles <- crossprod(ind$g, ind$typed)
  n <- crossprod(ind$typed)
  product <- crossprod(ind$g)
  h <- crossprod(ind$het)
})
upper <- which(upper.tri(n))
estimate <- median_time(ns$ld_from_counts(n[upper], alleles[upper], t(alleles)[upper],
                                          product[upper], h[upper]))

cat(sprintf("ld(): %d subjects x %d markers, %s pairs\n", n_subjects, n_markers,
            format(pairs, big.mark = ",")))
cat(sprintf("  whole call        %7.2f s  (%s pairs per second)\n", whole,
            format(round(pairs / whole), big.mark = ",")))
cat(sprintf("  with intervals    %7.2f s  (%.1f times the call without)\n", with_intervals,
            with_intervals / whole))
cat(sprintf("  cross-products    %7.2f s\n", products))
cat(sprintf("  Hill's estimate   %7.2f s\n", estimate))
cat(sprintf("  BLAS: %s\n", sessionInfo()$BLAS))
stopifnot(nrow(fit) == pairs)
