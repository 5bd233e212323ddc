# What the benchmark scripts share: their data and their clock. Sourced
# from the repository's top directory, where make runs them.

# Subjects typed at 0 to 5 ambiguous sites have 1, 1, 2, 4, 8 or 16
# candidate pairs; haplotype codes Zipf-distributed. A pair table as the
# routine takes it.
realistic_table <- function(rows, n_haps, seed = 20261222) {
  set.seed(seed)
  sites <- sample(0:5, ceiling(rows / 2), replace = TRUE, prob = c(30, 20, 20, 15, 10, 5))
  npairs <- as.integer(ifelse(sites <= 1, 1, 2^(sites - 1)))
  npairs <- npairs[seq_len(which(cumsum(npairs) >= rows)[1])]
  n <- sum(npairs)
  zipf <- 1 / seq_len(n_haps)
  list(
    n_pairs = n, pair_weight = rep(1, n), pair_post = rep(1 / npairs, npairs),
    pair_hap1 = sample.int(n_haps, n, replace = TRUE, prob = zipf),
    pair_hap2 = sample.int(n_haps, n, replace = TRUE, prob = zipf),
    pair_subject = rep.int(seq_along(npairs), npairs), subject_weight = rep(1L, length(npairs)),
    subject_npairs = npairs, n_subjects = length(npairs), n_haps = as.integer(n_haps)
  )
}

# Count genotypes of markers in Hardy-Weinberg proportions with allele
# frequencies 0.05..0.5, a share missing.
simulate_counts <- function(n, n_markers, missing = 0.01, seed = 1) {
  set.seed(seed)
  p <- runif(n_markers, 0.05, 0.5)
  x <- matrix(stats::rbinom(n * n_markers, 2, rep(p, each = n)), n, n_markers)
  x[sample.int(length(x), round(missing * length(x)))] <- NA
  x
}

median_time <- function(f, runs = 3L) {
  stats::median(vapply(seq_len(runs), function(i) system.time(f())[["elapsed"]], 0))
}

# n subjects at the first six markers of the shipped segment: two
# haplotypes each, drawn from the haplotypes a fit of the segment estimates
# (Hardy-Weinberg), 1% of the genotypes missing. The haplotype indices a
# and b let a benchmark give a haplotype an effect.
segment_subjects <- function(n) {
  pool <- estimate_haplotypes(chromosome$genotypes[, 1:6])
  six <- as.matrix(pool$haplotypes[, 1:6])
  a <- sample(nrow(six), n, TRUE, pool$haplotypes$freq)
  b <- sample(nrow(six), n, TRUE, pool$haplotypes$freq)
  g <- six[a, ] + six[b, ]
  g[runif(length(g)) < 0.01] <- NA
  list(g = g, a = a, b = b)
}
