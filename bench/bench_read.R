# Reading genotypes in each form against the floor of the count form,
# measured in the same run: the same genotypes (2,000 subjects x 500
# markers, 1% missing) as counts, counts held as text, VCF calls ("0/1"),
# allele pairs ("A/G" and "AG") and two allele columns per marker. Prints
# each form's seconds and its ratio to the count form. Medians of 3 runs.
#   Rscript bench/bench_read.R [--quick]
# With --quick, 500 x 100, once. The package comes from ./lib (make
# install), or from the library named by TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
read_genotypes <- tolvane:::read_genotypes
source("bench/helpers.R")
runs <- if (quick) 1L else 3L
shape <- if (quick) c(500, 100) else c(2000, 500)

counts <- simulate_counts(shape[1], shape[2])
dimnames(counts) <- list(NULL, sprintf("rs%d", seq_len(ncol(counts))))
as_strings <- function(codes, missing) {
  x <- array(codes[counts + 1], dim(counts), dimnames(counts))
  x[is.na(counts)] <- missing
  x
}
first <- ifelse(counts == 2, "G", "A")
second <- ifelse(counts >= 1, "G", "A")
columns <- matrix(rbind(first, second), nrow(counts))
colnames(columns) <- paste0(rep(colnames(counts), each = 2), c(".1", ".2"))
forms <- list(
  "counts" = list(counts),
  "counts as text" = list(array(as.character(counts), dim(counts), dimnames(counts))),
  "VCF calls 0/1" = list(as_strings(c("0/0", "0/1", "1/1"), "./.")),
  "allele pairs A/G" = list(as_strings(c("A/A", "A/G", "G/G"), "./.")),
  "allele pairs AG" = list(as_strings(c("AA", "AG", "GG"), "--")),
  "two allele columns" = list(columns, format = "alleles")
)
cat(sprintf("Reading %d subjects x %d markers:\n", nrow(counts), ncol(counts)))
cat(sprintf("%-20s %10s %10s\n", "form", "seconds", "ratio"))
floor_s <- NA
for (what in names(forms)) {
  args <- forms[[what]]
  s <- median_time(function() suppressWarnings(do.call(read_genotypes, args)), runs)
  if (is.na(floor_s)) floor_s <- s
  cat(sprintf("%-20s %10.3f %10.1f\n", what, s, s / floor_s))
}
