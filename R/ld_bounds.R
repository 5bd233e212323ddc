# The bounds of |D'| that Gabriel et al. (2002) classify pairs of markers
# by. With the allele frequencies p and q held at their estimates and D'
# of the sign of the estimate of D (+ where D is 0), the likelihood of the
# pair's genotypes is evaluated at |D'| = 0, 0.01, ..., 1 (p11 = p q +
# sign * |D'| * D_max, D_max that of the sign) and, normalised to add up
# to 1, read as a distribution of |D'|. The bounds are its 5% and 95%
# points: the smallest grid value at which the cumulative share reaches
# 0.05, and the smallest at which it reaches 0.95. NA where D is.
ld_gabriel_bounds <- function(sums, D, block = 4096L) {
  lower <- upper <- rep(NA_real_, length(D))
  ok <- which(sums$ok & !is.na(D))
  for (start in seq(1L, by = block, length.out = ceiling(length(ok) / block))) {
    rows <- ok[start:min(start + block - 1L, length(ok))]
    bounds <- ld_gabriel_block(ld_subset(sums, rows), D[rows])
    lower[rows] <- bounds$lower
    upper[rows] <- bounds$upper
  }
  list(Dprime_05 = lower, Dprime_95 = upper)
}

ld_gabriel_grid <- (0:100) / 100

ld_gabriel_block <- function(s, D) {
  grid <- ld_gabriel_grid
  p <- s$p
  q <- s$q
  positive <- D >= 0
  d_max <- ifelse(positive, pmin(p * (1 - q), (1 - p) * q), pmin(p * q, (1 - p) * (1 - q)))
  sign <- ifelse(positive, 1, -1)
  # p11 on the grid (a row per pair), held to its admissible range against
  # rounding.
  x <- p * q + outer(sign * d_max, grid)
  x <- pmin(pmax(x, pmax(0, p + q - 1)), pmin(p, q))
  # ld_pair_loglik() is the log-likelihood divided by 2n.
  loglik <- s$two_n * ld_pair_loglik(x, s$known, s$e, p, q)
  top <- loglik[cbind(seq_along(p), max.col(loglik, ties.method = "first"))]
  weight <- exp(loglik - top)
  # Cumulative shares, summed in grid order.
  cumulative <- weight
  for (k in seq_along(grid)[-1L]) cumulative[, k] <- cumulative[, k - 1L] + weight[, k]
  total <- cumulative[, length(grid)]
  point <- function(share) grid[rowSums(cumulative < share * total) + 1L]
  list(lower = point(0.05), upper = point(0.95))
}
