# The haplotype design of a genotype fit: which haplotypes get a column of
# their own, the value of each column for every candidate pair, and its
# expectation over a pattern's pairs given the genotypes (the posterior
# expected dosage). Haplotype codes index fit$freq (most frequent first),
# the levels of fit$pairs$hap1 and hap2.

# What a column counts in a pair of haplotypes (a, b): copies of the
# haplotype (additive: 0, 1, 2), carrying it at all (dominant) or carrying
# two copies (recessive). A pooled column counts the haplotypes it pools as
# one.
effect_of_copies <- function(copies, effect) {
  switch(effect,
    additive = copies,
    dominant = (copies >= 1) + 0,
    recessive = (copies == 2) + 0
  )
}

# Sums of `values` by code 1..n (haplotypes, cells of a table).
sum_by_code <- function(values, codes, n) {
  out <- numeric(n)
  if (!length(codes)) return(out)
  s <- rowsum(values, codes, reorder = TRUE)
  out[as.integer(rownames(s))] <- s
  out
}

# The columns: every estimated haplotype whose expected count over the
# fit's subjects reaches `min_count` in order of frequency, and one column pooling
# the rest when an estimated haplotype is among them. The count is that of
# the column's own variable, summed over the subjects' posteriors: copies
# (additive), carriers (dominant) or homozygous carriers (recessive).
#   column  per haplotype code: its column, 0 for none
#   labels, freq, count  per column
design_columns <- function(fit, effect, min_count) {
  n_haps <- length(fit$freq)
  a <- as.integer(fit$pairs$hap1)
  b <- as.integer(fit$pairs$hap2)
  mass <- fit$pairs$posterior * fit$patterns$count[fit$pairs$pattern]
  count <- switch(effect,
    additive = sum_by_code(c(mass, mass), c(a, b), n_haps),
    dominant = sum_by_code(c(mass, mass[a != b]), c(a, b[a != b]), n_haps),
    recessive = sum_by_code(mass[a == b], a[a == b], n_haps)
  )
  # Haplotypes below the estimation threshold never get a column of their
  # own, whatever min_count: the data say nothing of them.
  common <- which(count >= min_count & estimated_haplotypes(fit))
  rare <- setdiff(seq_len(n_haps), common)
  pooled <- any(estimated_haplotypes(fit)[rare])
  column <- integer(n_haps)
  column[common] <- seq_along(common)
  if (pooled) column[rare] <- length(common) + 1L
  labels <- names(fit$freq)[common]
  freq <- unname(fit$freq[common])
  if (pooled) {
    labels <- c(labels, "rare")
    freq <- c(freq, sum(fit$freq[rare]))
  }
  copies <- pair_copies(a, b, column, length(labels))
  X <- effect_of_copies(copies, effect)
  list(column = column, labels = labels, freq = freq, pooled = pooled,
       count = colSums(X * mass), pairs = X, effect = effect)
}

# Copies of each column's haplotypes in every candidate pair: a matrix of
# pairs x columns.
pair_copies <- function(a, b, column, n_columns) {
  copies <- matrix(0, length(a), n_columns)
  rows <- seq_along(a)
  for (code in list(a, b)) {
    at <- cbind(rows, column[code])[column[code] > 0L, , drop = FALSE]
    copies[at] <- copies[at] + 1
  }
  copies
}

# Sums over each pattern's pairs of the posterior times `values` (a matrix
# of pairs x columns): the expectation given the pattern's genotypes.
pattern_expectation <- function(fit, values) {
  n_patterns <- length(fit$patterns$count)
  out <- rowsum(values * fit$pairs$posterior, fit$pairs$pattern, reorder = TRUE)
  if (nrow(out) == n_patterns) return(unname(out))
  full <- matrix(0, n_patterns, ncol(values))
  full[as.integer(rownames(out)), ] <- out
  full
}

# Each subject's expected dosages E[X | genotypes] of the design's columns,
# one row per subject of `pattern` (the subjects' patterns; NA gives NA).
subject_dosages <- function(fit, design, pattern) {
  expected <- pattern_expectation(fit, design$pairs)
  dosage <- expected[pattern, , drop = FALSE]
  colnames(dosage) <- design$labels
  dosage
}
