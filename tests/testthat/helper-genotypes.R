# Genotypes drawn from known haplotype frequencies: each subject's two
# haplotypes independently (Hardy-Weinberg), summed marker by marker into
# counts of allele 1, with a share of the genotypes set missing.
draw_genotypes <- function(haplotypes, freq, n, missing = 0, seed = 1) {
  set.seed(seed)
  h1 <- haplotypes[sample.int(nrow(haplotypes), n, replace = TRUE, prob = freq), , drop = FALSE]
  h2 <- haplotypes[sample.int(nrow(haplotypes), n, replace = TRUE, prob = freq), , drop = FALSE]
  g <- h1 + h2
  g[stats::runif(length(g)) < missing] <- NA
  dimnames(g) <- list(NULL, paste0("M", seq_len(ncol(g))))
  g
}

# Every haplotype of m biallelic markers, as rows of 0 and 1, in the
# lexicographic order of their labels.
all_haplotypes <- function(m) as.matrix(rev(expand.grid(rep(list(0:1), m))))

# The likelihood of count genotypes under haplotype frequencies f (one per
# row of all_haplotypes(m)), written directly: P(G) is the sum over all
# ordered pairs of haplotypes that add up to G at its typed markers.
genotype_loglik <- function(g, f) {
  h <- all_haplotypes(ncol(g))
  k <- nrow(h)
  pair_sum <- h[rep(seq_len(k), k), , drop = FALSE] + h[rep(seq_len(k), each = k), , drop = FALSE]
  pair_prob <- f[rep(seq_len(k), k)] * f[rep(seq_len(k), each = k)]
  sum(apply(g, 1, function(row) {
    typed <- !is.na(row)
    fits <- colSums(t(pair_sum[, typed, drop = FALSE]) == row[typed]) == sum(typed)
    log(sum(pair_prob[fits]))
  }))
}

# Hill's (1974) maximum-likelihood estimate for two biallelic markers of
# complete count genotypes: the frequency x of the haplotype carrying both
# counted alleles is a root of a cubic fixed by the double heterozygotes,
# the admissible real root of highest likelihood. Returns the four
# haplotype frequencies in the order 00, 01, 10, 11.
hill_estimate <- function(a, b) {
  n <- length(a)
  tab <- table(factor(a, 0:2), factor(b, 0:2))
  p <- (2 * sum(tab[3, ]) + sum(tab[2, ])) / (2 * n)
  q <- (2 * sum(tab[, 3]) + sum(tab[, 2])) / (2 * n)
  known <- 2 * tab[3, 3] + tab[3, 2] + tab[2, 3] # copies of 11 outside the double heterozygotes
  dh <- tab[2, 2]
  # Fixed point of EM: 2n x D(x) = known D(x) + dh x (1 - p - q + x), with
  # D(x) = x (1 - p - q + x) + (p - x)(q - x), the double heterozygote's
  # probability over two.
  mul <- function(u, v) {
    out <- numeric(length(u) + length(v) - 1)
    for (i in seq_along(u)) out[i - 1 + seq_along(v)] <- out[i - 1 + seq_along(v)] + u[i] * v
    out
  }
  pad <- function(u) c(u, numeric(4 - length(u)))
  D <- mul(c(0, 1), c(1 - p - q, 1)) + mul(c(p, -1), c(q, -1))
  cubic <- pad(mul(c(-known, 2 * n), D)) - pad(dh * mul(c(0, 1), c(1 - p - q, 1)))
  roots <- polyroot(cubic)
  x <- Re(roots)[abs(Im(roots)) < 1e-9]
  x <- x[x >= max(0, p + q - 1) - 1e-12 & x <= min(p, q) + 1e-12]
  freqs <- lapply(x, function(x) pmax(c(1 - p - q + x, q - x, p - x, x), 0))
  loglik <- vapply(freqs, function(f) genotype_loglik(cbind(a, b), f), 0)
  freqs[[which.max(loglik)]]
}

# Genotypes of the allele form, read: n subjects with alleles drawn
# uniformly at markers of n_alleles alleles, a share of them missing.
random_alleles <- function(n, n_alleles, missing = 0.05, seed = 1) {
  set.seed(seed)
  cols <- unlist(lapply(n_alleles, function(A) {
    x <- matrix(sample.int(A, 2 * n, replace = TRUE), n)
    x[runif(n) < missing, 1] <- NA
    list(x[, 1], x[, 2])
  }), recursive = FALSE)
  m <- do.call(cbind, cols)
  colnames(m) <- paste0("m", rep(seq_along(n_alleles), each = 2), c("a", "b"))
  tolvane:::read_genotypes(m, format = "alleles")
}

# A count matrix of n subjects drawn from a few founders (so that patterns
# repeat), with a share missing.
founder_counts <- function(n, m, missing = 0.1, founders = 6, seed = 1) {
  set.seed(seed)
  h <- matrix(stats::rbinom(founders * m, 1, 0.5), founders)
  g <- h[sample.int(founders, n, TRUE), , drop = FALSE] + h[sample.int(founders, n, TRUE), , drop = FALSE]
  g[stats::runif(length(g)) < missing] <- NA
  storage.mode(g) <- "integer"
  g
}
