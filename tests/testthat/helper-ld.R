# Genotype fixtures of the LD tests (test-ld.R, test-ld-native.R).

# Two markers from a 3 x 3 table of genotype counts; rows are the genotype
# (0, 1, 2) of the first marker, columns that of the second.
genotypes_from_table <- function(table) {
  g <- expand.grid(first = 0:2, second = 0:2)
  x <- cbind(A = rep(g$first, c(table)), B = rep(g$second, c(table)))
  storage.mode(x) <- "integer"
  rownames(x) <- sprintf("s%d", seq_len(nrow(x)))
  x
}

# Random counts of n subjects at m markers, some missing.
random_counts <- function(n, m, missing = 0.05, seed = 1) {
  set.seed(seed)
  p <- runif(m, 0.1, 0.9)
  x <- matrix(rbinom(n * m, 2L, rep(p, each = n)), n, m)
  # Neighbouring markers share some subjects' genotypes, for some LD.
  copy <- matrix(runif(n * m) < 0.5, n, m)
  copy[, 1L] <- FALSE
  for (k in 2:m) x[copy[, k], k] <- x[copy[, k], k - 1L]
  x[runif(n * m) < missing] <- NA
  storage.mode(x) <- "integer"
  dimnames(x) <- list(sprintf("s%d", seq_len(n)), sprintf("m%d", seq_len(m)))
  x
}
