# Tests of linkage disequilibrium per pair of markers, from the same sums
# as the estimate (R/ld_hill.R): the likelihood-ratio statistic of linkage
# equilibrium, computed with the estimate (ld_from_counts()), and a
# likelihood-based interval for D'.
#
# With the allele frequencies p and q at their sample values among the
# pair's subjects (their maximum-likelihood estimates with or without
# LD), the log-likelihood is a function of p11 alone, ld_pair_loglik()
# (divided by 2n). Linkage equilibrium is p11 = p q, so
#   lrt = 2 (l(p11_hat) - l(p q)) = 4 n (ld_pair_loglik(p11_hat) - ld_pair_loglik(p q)),
# on 1 degree of freedom.
#
# The interval for D' holds p and q at their estimates (it is conditional
# on them) and maps D' in [-1, 1] to p11 = p q + D' D_max, D_max that of
# the sign of D'. It runs from the smallest to the largest D' whose
# deviance 2 (l_max - l) is at most qchisq(level, 1). The likelihood can
# have two modes (it is log-concave in p11 but for the double
# heterozygotes' term), so the set of such D' can be two intervals; the
# bounds are its outermost points. Every interval of that set holds a
# local maximum or an end of [-1, 1], and all of these are among the
# candidates evaluated (a grid of D', the estimate, and the stationary
# points, the roots of Hill's cubic), so the candidates bracket each bound:
# the smallest candidate inside, and the largest outside below it. A
# bisection over a fixed number of steps, for all pairs at once, closes
# the bracket.

# What the tests need of each pair, from its five sums (R/ld_pairs.R).
ld_pair_sums <- function(n, count1, count2, product, h) {
  two_n <- 2 * n
  p <- count1 / two_n
  q <- count2 / two_n
  ok <- !is.na(n) & n > 0 & p > 0 & p < 1 & q > 0 & q < 1
  x11 <- (product - h) / 2
  known <- cbind(x11, count1 - h - x11, count2 - h - x11, two_n - count1 - count2 + x11) / two_n
  list(ok = ok, two_n = two_n, p = p, q = q, known = known, e = h / two_n)
}

ld_subset <- function(sums, keep) {
  list(two_n = sums$two_n[keep], p = sums$p[keep], q = sums$q[keep],
       known = sums$known[keep, , drop = FALSE], e = sums$e[keep])
}

# The bounds of the likelihood interval for D' of each pair, given its sums
# and D; NA where D is. The pairs go in blocks of 'block' so that the
# matrices of candidates stay small.
ld_dprime_bounds <- function(sums, D, level, block = 4096L) {
  lower <- upper <- rep(NA_real_, length(D))
  ok <- which(sums$ok & !is.na(D))
  for (start in seq(1L, by = block, length.out = ceiling(length(ok) / block))) {
    rows <- ok[start:min(start + block - 1L, length(ok))]
    bounds <- ld_dprime_block(ld_subset(sums, rows), D[rows], level)
    lower[rows] <- bounds$lower
    upper[rows] <- bounds$upper
  }
  list(Dprime_lower = lower, Dprime_upper = upper)
}

# The bounds for pairs with estimates: 'grid' D' values bracket them with
# the estimate and the stationary points, 'steps' bisection steps close
# them.
ld_dprime_block <- function(s, D, level, grid = 201L, steps = 48L) {
  p <- s$p
  q <- s$q
  d_pos <- pmin(p * (1 - q), (1 - p) * q)
  d_neg <- pmin(p * q, (1 - p) * (1 - q))
  p11_lower <- pmax(0, p + q - 1)
  p11_upper <- pmin(p, q)
  # p11 at D' (a matrix of one row per pair), held to its admissible range.
  p11_at <- function(dprime) {
    x <- p * q + dprime * ifelse(dprime >= 0, d_pos, d_neg)
    pmin(pmax(x, p11_lower), p11_upper)
  }
  loglik <- function(dprime) ld_pair_loglik(p11_at(dprime), s$known, s$e, p, q)

  # Stationary points: the roots of Hill's cubic (real parts), as D'.
  a <- s$known[, 1L]
  e <- s$e
  c2 <- 1 - 2 * p - 2 * q - 2 * a - e
  c1 <- p * q - a * (1 - 2 * p - 2 * q) - e * (1 - p - q)
  c0 <- -a * p * q
  roots <- ld_cubic_roots(c2 / 2, c1 / 2, c0 / 2) - p * q
  roots <- roots / ifelse(roots >= 0, d_pos, d_neg)
  roots[!is.finite(roots)] <- 0
  estimate <- D / ifelse(D >= 0, d_pos, d_neg)
  candidates <- cbind(matrix(seq(-1, 1, length.out = grid), length(D), grid, byrow = TRUE),
                      pmin(pmax(cbind(estimate, roots), -1), 1))

  values <- loglik(candidates)
  top <- values[cbind(seq_along(p), max.col(values, ties.method = "first"))]
  # Inside the interval where 2 (2n) (top - l) <= qchisq(level, 1), in the
  # units of ld_pair_loglik() (divided by 2n).
  allowed <- stats::qchisq(level, 1) / (2 * s$two_n)
  inside_candidates <- !is.na(values) & top - values <= allowed

  bound <- function(side) {
    # side -1: the smallest D' inside, and the largest candidate below it;
    # side +1: the largest inside, and the smallest candidate above it.
    inner <- ifelse(inside_candidates, side * candidates, -Inf)
    inner <- side * inner[cbind(seq_along(p), max.col(inner, ties.method = "first"))]
    beyond <- ifelse(side * candidates > side * inner, -side * candidates, -Inf)
    outer <- -side * beyond[cbind(seq_along(p), max.col(beyond, ties.method = "first"))]
    # Bisection between 'out' (outside) and 'ins' (inside), where a bound
    # lies strictly inside (-1, 1).
    rows <- which(is.finite(outer))
    out <- outer[rows]
    ins <- inner[rows]
    for (step in seq_len(steps)) {
      mid <- (out + ins) / 2
      x <- p[rows] * q[rows] + mid * ifelse(mid >= 0, d_pos[rows], d_neg[rows])
      x <- pmin(pmax(x, p11_lower[rows]), p11_upper[rows])
      v <- ld_pair_loglik(x, s$known[rows, , drop = FALSE], s$e[rows], p[rows], q[rows])
      now_inside <- !is.na(v) & top[rows] - v <= allowed[rows]
      ins <- ifelse(now_inside, mid, ins)
      out <- ifelse(now_inside, out, mid)
    }
    inner[rows] <- ins
    inner
  }
  list(lower = bound(-1), upper = bound(1))
}

# The tests of every pair of an ld_pairs() result: the statistic always,
# the bounds of D' with 'intervals'.
ld_tests <- function(pairs, intervals, level) {
  # The estimate brings the statistic along (ld_from_counts()).
  c(pairs[c("lrt", "p_value")],
    if (intervals) {
      sums <- ld_pair_sums(pairs$n, pairs$count1, pairs$count2, pairs$product, pairs$h)
      ld_dprime_bounds(sums, pairs$D, level)
    })
}

# D' and its likelihood interval at 'level' for pairs given by their 3 x 3
# tables of genotype counts (rows the genotype 0, 1, 2 of the first marker,
# columns that of the second): a 3 x 3 x N array, a single 3 x 3 matrix, or
# an N x 9 matrix holding each table column by column. The bounds of
# ld_blocks() are other quantities (points of the normalised likelihood on
# a grid, R/ld_bounds.R), not the limits of this interval at level 0.90.
dprime_interval <- function(tables, level = 0.95) {
  level <- check_level(level)
  if (is.matrix(tables) && identical(dim(tables), c(3L, 3L))) tables <- array(tables, c(3L, 3L, 1L))
  if (is.array(tables) && length(dim(tables)) == 3L && all(dim(tables)[1:2] == 3L)) {
    tables <- t(matrix(tables, 9L))
  }
  if (!is.matrix(tables) || ncol(tables) != 9L) {
    input_error("'tables' must be 3 x 3 tables: a 3 x 3 x N array or a matrix of 9 columns")
  }
  tables <- matrix(check_nonnegative(tables, "tables"), ncol = 9L)
  first <- rep(0:2, 3L)
  second <- rep(0:2, each = 3L)
  n <- rowSums(tables)
  count1 <- drop(tables %*% first)
  count2 <- drop(tables %*% second)
  product <- drop(tables %*% (first * second))
  h <- tables[, 5L]
  estimate <- ld_from_counts(n, count1, count2, product, h)
  sums <- ld_pair_sums(n, count1, count2, product, h)
  data.frame(Dprime = estimate$Dprime, ld_dprime_bounds(sums, estimate$D, level))
}
