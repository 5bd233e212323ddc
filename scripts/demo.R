# Fits the shipped example: candidate haplotype pairs of 60 subjects typed
# at three sites.
library(tolvane, lib.loc = "lib")

pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
cat(sprintf("%d candidate pairs of %d subjects; the first rows:\n",
            nrow(pairs), length(unique(pairs$subject))))
print(head(pairs))
cat("\n")
fit <- haplotype_em(pairs)
print(fit)
