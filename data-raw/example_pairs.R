# Writes inst/extdata/example_pairs.csv: the candidate haplotype pairs of 60
# subjects genotyped at three biallelic sites. Run from the package root:
#   Rscript data-raw/example_pairs.R

set.seed(20261222)
alleles <- rbind(c("A", "G"), c("C", "T"), c("G", "T"))
haplotypes <- c("ACG", "ACT", "ATG", "GCG", "GTT", "ATT", "GCT", "GTG")
true_freq <- c(0.40, 0.20, 0.15, 0.10, 0.08, 0.04, 0.02, 0.01)

# A subject's genotype is the unordered pair of its two haplotypes; every
# ordering of its heterozygous sites gives a candidate pair.
candidate_pairs <- function(h1, h2) {
  a <- strsplit(h1, "")[[1]]
  b <- strsplit(h2, "")[[1]]
  het <- which(a != b)
  if (length(het) <= 1L) return(data.frame(hap1 = h1, hap2 = h2))
  # Fix the first heterozygous site to break the symmetry of the pair.
  flips <- as.matrix(expand.grid(rep(list(c(FALSE, TRUE)), length(het) - 1L)))
  pairs <- lapply(seq_len(nrow(flips)), function(i) {
    x <- a
    y <- b
    swap <- het[-1L][flips[i, ]]
    x[swap] <- b[swap]
    y[swap] <- a[swap]
    c(paste(x, collapse = ""), paste(y, collapse = ""))
  })
  data.frame(hap1 = vapply(pairs, `[`, "", 1L), hap2 = vapply(pairs, `[`, "", 2L))
}

rows <- lapply(sprintf("s%02d", 1:60), function(id) {
  drawn <- sample(haplotypes, 2L, replace = TRUE, prob = true_freq)
  cbind(subject = id, candidate_pairs(drawn[1], drawn[2]))
})
pairs <- do.call(rbind, rows)
stopifnot(all(unlist(strsplit(c(pairs$hap1, pairs$hap2), "")) %in% alleles))
write.csv(pairs, "inst/extdata/example_pairs.csv", row.names = FALSE, quote = FALSE)
