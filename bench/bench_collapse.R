# Times collapse_patterns(): keying identical genotypes and counting each
# pattern's subjects, on count-form genotypes with 1% missing, apart from
# read_genotypes() before it. Medians of 3 runs, in seconds.
#   Rscript bench/bench_collapse.R [--quick]
# The package is loaded from ./lib (make install), or from TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
read_genotypes <- tolvane:::read_genotypes
collapse_patterns <- tolvane:::collapse_patterns
source("bench/helpers.R")

shapes <- if (quick) list(c(1e4, 8), c(1e3, 40)) else list(c(1e6, 8), c(1e5, 40))
cat(sprintf("%10s %8s %10s %10s %12s\n", "subjects", "markers", "patterns", "read (s)", "collapse (s)"))
for (shape in shapes) {
  x <- simulate_counts(shape[1], shape[2])
  g <- read_genotypes(x)
  read_s <- median_time(function() read_genotypes(x))
  collapse_s <- median_time(function() collapse_patterns(g))
  p <- collapse_patterns(g)
  cat(sprintf("%10.0f %8.0f %10d %10.3f %12.3f\n", shape[1], shape[2], length(p$count), read_s, collapse_s))
}
