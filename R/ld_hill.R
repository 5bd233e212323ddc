# Two-marker haplotype frequencies by maximum likelihood, vectorised over
# pairs of markers. Alleles are coded 1 (the counted allele) and 0; the
# haplotype "11" carries the counted allele at both markers.
#
# Of a pair's subjects typed at both markers, all but the double
# heterozygotes show their two haplotypes: with x11, x10, x01, x00 the
# haplotypes so known and h the double heterozygotes (11/00 or 10/01),
# the allele frequencies p and q are the sample ones, and given x = p11,
#   p10 = p - x,  p01 = q - x,  p00 = 1 - p - q + x,
#   loglik(x) = sum x_ab log p_ab + h log(p11 p00 + p10 p01).
# An EM step splits the double heterozygotes into the phases with the
# posterior w = p11 p00 / (p11 p00 + p10 p01) and sets x <- (x11 + h w) / 2n;
# its fixed points are the roots of Hill's cubic (in frequencies, with
# a = x11 / 2n and e = h / 2n)
#   (x - a) (2 x^2 + (1 - 2p - 2q) x + p q) - e x (1 - p - q + x) = 0.
# The maximum of the likelihood on the admissible interval
# max(0, p + q - 1) <= x <= min(p, q) is one of them. Linkage equilibrium
# x = p q is a root whenever a + e / 2 = p q, even when it is a minimum, so
# an EM started there would stay; the estimate here is instead the root of
# highest likelihood among all roots of the cubic.

# Pairwise D, D' and r^2 from, per pair: the subjects typed at both markers
# (n), the counted alleles of each marker among them (count1, count2), the
# sum over them of the product of the two genotypes (product) and the
# number of double heterozygotes (h). NA where n is 0 or either marker is
# monomorphic among those subjects. With them the likelihood-ratio
# statistic of linkage equilibrium (lrt) and its p-value: with the allele
# frequencies at their sample values (their maximum-likelihood estimates
# with or without LD), lrt = 2 (l(p11) - l(p q)), 1 degree of freedom.
#
# The estimate is made with each marker's minor allele counted (the counted
# one when p = 1/2): counting the other allele of marker 1 turns its
# genotypes g1 into 2 - g1, so count1 into 2n - count1 and product into
# 2 count2 - product, and negates D and D'. Swapping the counted allele of
# a marker then gives the same computation, D and D' negated to the bit and
# the same r^2.
ld_from_counts <- function(n, count1, count2, product, h) {
  flip1 <- count1 > n
  count1 <- ifelse(flip1, 2 * n - count1, count1)
  product <- ifelse(flip1, 2 * count2 - product, product)
  flip2 <- count2 > n
  count2 <- ifelse(flip2, 2 * n - count2, count2)
  product <- ifelse(flip2, 2 * count1 - product, product)
  sign <- ifelse(flip1 == flip2, 1, -1)

  two_n <- 2 * n
  p <- count1 / two_n
  q <- count2 / two_n
  ok <- n > 0 & p > 0 & p < 1 & q > 0 & q < 1
  p <- p[ok]
  q <- q[ok]
  sign <- sign[ok]
  # Haplotypes of known phase: a subject of genotypes (g1, g2) other than
  # (1, 1) carries min(g1, g2) haplotypes "11", and the product g1 g2 counts
  # 4, 2, 2 and 1 for the genotypes (2, 2), (2, 1), (1, 2) and (1, 1).
  h <- h[ok]
  x11 <- (product[ok] - h) / 2
  known <- cbind(
    x11, count1[ok] - h - x11, count2[ok] - h - x11,
    two_n[ok] - count1[ok] - count2[ok] + x11
  ) / two_n[ok]
  p11 <- hill_p11(known, h / two_n[ok], p, q, sign)

  # ld_pair_loglik() is divided by 2n.
  at_max <- ld_pair_loglik(p11, known, h / two_n[ok], p, q)
  at_null <- ld_pair_loglik(p * q, known, h / two_n[ok], p, q)

  d <- p11 - p * q
  d_max <- ifelse(d > 0, pmin(p * (1 - q), (1 - p) * q), pmin(p * q, (1 - p) * (1 - q)))
  out <- list(D = rep(NA_real_, length(n)), Dprime = rep(NA_real_, length(n)),
              r2 = rep(NA_real_, length(n)), lrt = rep(NA_real_, length(n)))
  out$D[ok] <- sign * d
  out$Dprime[ok] <- sign * pmin(pmax(d / d_max, -1), 1)
  out$r2[ok] <- pmin(d^2 / (p * (1 - p) * q * (1 - q)), 1)
  out$lrt[ok] <- pmax(2 * two_n[ok] * (at_max - at_null), 0)
  # P(chi^2_1 > x) = 2 Phi(-sqrt(x)): pchisq()'s value, six times as fast.
  out$p_value <- 2 * stats::pnorm(-sqrt(out$lrt))
  out
}

# Maximum-likelihood p11 per pair. The candidates: the roots of the cubic
# (the real parts the closed form gives), each held to the admissible
# interval and polished by Newton's method to full precision, and the two
# ends of the interval. The one of highest likelihood wins; of equally
# likely ones (+D and -D, say, for a pair seen only in double heterozygotes
# with p = q = 1/2) the first whose reported D, sign * (p11 - p q), is
# positive, if any, else the first (candidates an ulp apart can tie too, and
# must not be chosen by the orientation). 'known' holds the known haplotype frequencies x11, x10, x01, x00
# (divided by 2n), 'e' the double heterozygotes divided by 2n.
hill_p11 <- function(known, e, p, q, sign = rep(1, length(p))) {
  a <- known[, 1L]
  lower <- pmax(0, p + q - 1)
  upper <- pmin(p, q)
  # 2 x^3 + c2 x^2 + c1 x + c0
  c2 <- 1 - 2 * p - 2 * q - 2 * a - e
  c1 <- p * q - a * (1 - 2 * p - 2 * q) - e * (1 - p - q)
  c0 <- -a * p * q
  roots <- pmin(pmax(ld_cubic_roots(c2 / 2, c1 / 2, c0 / 2), lower), upper)
  candidates <- cbind(ld_polish(roots, c2, c1, c0, lower, upper), lower, upper)
  loglik <- ld_pair_loglik(candidates, known, e, p, q)
  # The columns in turn, as the native code takes them.
  best <- candidates[, 1L]
  best_loglik <- loglik[, 1L]
  for (k in seq_len(ncol(candidates))[-1L]) {
    x <- candidates[, k]
    better <- loglik[, k] > best_loglik |
      (loglik[, k] == best_loglik & sign * (x - p * q) > 0 & sign * (best - p * q) <= 0)
    better <- !is.na(better) & better
    best[better] <- x[better]
    best_loglik[better] <- loglik[better, k]
  }
  best[rowSums(is.na(loglik)) > 0] <- NA_real_
  best
}

# Newton's method on the cubic from each start, a step kept only where it
# stays in the interval and brings the cubic closer to 0, until no step is
# kept (at most 100: near a double root the error only halves per step).
ld_polish <- function(x, c2, c1, c0, lower, upper) {
  c2 <- rep_len(c2, length(x))
  c1 <- rep_len(c1, length(x))
  c0 <- rep_len(c0, length(x))
  lower <- rep_len(lower, length(x))
  upper <- rep_len(upper, length(x))
  active <- which(!is.na(x))
  for (step in seq_len(100L)) {
    if (!length(active)) break
    next_x <- ld_newton_step(x[active], c2[active], c1[active], c0[active],
                             lower[active], upper[active])
    moved <- next_x != x[active]
    x[active] <- next_x
    active <- active[moved]
  }
  x
}

# Real parts of the three roots of x^3 + b2 x^2 + b1 x + b0, one row per
# cubic: the trigonometric form where all three are real, Cardano's
# otherwise (the real root, then the real part of the complex pair twice).
ld_cubic_roots <- function(b2, b1, b0) {
  qq <- (b2^2 - 3 * b1) / 9
  # Cubes as products (the native code's, at the same bits).
  rr <- (2 * (b2 * b2 * b2) - 9 * b2 * b1 + 27 * b0) / 54
  shift <- b2 / 3
  roots <- matrix(NA_real_, length(b2), 3L)
  qq3 <- qq * qq * qq
  three <- rr^2 < qq3
  if (any(three)) {
    s <- sqrt(qq[three])
    theta <- acos(pmin(pmax(rr[three] / (s * s * s), -1), 1))
    roots[three, ] <- -2 * s * cos(outer(theta, c(0, 2 * pi, -2 * pi), "+") / 3) - shift[three]
  }
  one <- !three
  if (any(one)) {
    r1 <- rr[one]
    big <- -sign(r1) * (abs(r1) + sqrt(r1^2 - qq3[one]))^(1 / 3)
    small <- ifelse(big == 0, 0, qq[one] / big)
    roots[one, 1L] <- big + small - shift[one]
    roots[one, 2:3] <- -(big + small) / 2 - shift[one]
  }
  roots
}

# One Newton step on the cubic for each candidate, kept only where it stays
# in the interval and brings the cubic closer to 0.
ld_newton_step <- function(x, c2, c1, c0, lower, upper) {
  f <- ((2 * x + c2) * x + c1) * x + c0
  slope <- (6 * x + 2 * c2) * x + c1
  x_new <- x - f / slope
  f_new <- ((2 * x_new + c2) * x_new + c1) * x_new + c0
  keep <- is.finite(x_new) & x_new >= lower & x_new <= upper & abs(f_new) < abs(f)
  x[keep] <- x_new[keep]
  x
}

# Log-likelihood (divided by 2n, without its constant) of each candidate
# p11, a matrix with one row per pair; 0 log 0 counts as 0. At D' = +-1 a
# frequency is 0 up to rounding: it is taken as 0, not as a tiny negative.
ld_pair_loglik <- function(x, known, e, p, q) {
  p10 <- pmax(p - x, 0)
  p01 <- pmax(q - x, 0)
  p00 <- pmax(1 - p - q + x, 0)
  term <- function(count, freq) {
    count <- rep_len(count, length(freq))
    t <- array(0, dim(freq) %||% length(freq))
    used <- count != 0
    t[used] <- count[used] * log(freq[used])
    t
  }
  term(known[, 1L], x) + term(known[, 2L], p10) + term(known[, 3L], p01) +
    term(known[, 4L], p00) + term(e, x * p00 + p10 * p01)
}
