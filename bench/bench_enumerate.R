# Times the enumeration of candidate pairs after collapsing: count_pairs()
# (the formula, before any pair is built), enumerate_pairs() and the labels
# of the haplotypes, on count-form genotypes with 1% missing. Medians of 3
# runs, in seconds.
#   Rscript bench/bench_enumerate.R [--quick]
# The package is loaded from ./lib (make install), or from TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
read_genotypes <- tolvane:::read_genotypes
collapse_patterns <- tolvane:::collapse_patterns
count_pairs <- tolvane:::count_pairs
enumerate_pairs <- tolvane:::enumerate_pairs
label_haplotypes <- tolvane:::label_haplotypes
source("bench/helpers.R")

shapes <- if (quick) list(c(1e4, 8), c(200, 12)) else list(c(1e6, 8), c(2000, 12))
cat(sprintf("%9s %7s %8s %9s %6s %9s %11s %9s %12s\n", "subjects", "markers", "patterns", "pairs",
            "haps", "count (s)", "enumerate (s)", "labels (s)", "ns per pair"))
for (shape in shapes) {
  g <- read_genotypes(simulate_counts(shape[1], shape[2]))
  p <- collapse_patterns(g)
  count_s <- median_time(function() count_pairs(p$allele1, p$allele2, p$n_alleles))
  enumerate_s <- median_time(function() enumerate_pairs(p$allele1, p$allele2, p$n_alleles))
  e <- enumerate_pairs(p$allele1, p$allele2, p$n_alleles)
  labels_s <- median_time(function() label_haplotypes(e$haplotypes, g$alleles))
  n_pairs <- length(e$pattern)
  cat(sprintf("%9.0f %7.0f %8d %9d %6d %9.4f %13.3f %10.4f %12.0f\n", shape[1], shape[2], length(p$count),
              n_pairs, nrow(e$haplotypes), count_s, enumerate_s, labels_s, 1e9 * enumerate_s / n_pairs))
}
