# Covariance of the estimated haplotype frequencies of a genotype fit, from
# the observed information of the likelihood of its patterns.
#
# Pattern s (count n_s) has probability P_s = sum_k c_k p_a p_b over its
# candidate pairs k = (a, b), with c_k = 2 for a != b and 1 for a == b, and
# the log-likelihood is L = sum_s n_s log P_s. Its derivatives are sums over
# the pairs:
#   dP_s / dp_j          = sum_k c_k (p_b [a = j] + p_a [b = j]) = g_sj,
#   d2P_s / dp_i dp_j    = sum_k c_k ([a = i][b = j] + [a = j][b = i]),
#   -d2L / dp_i dp_j     = sum_s n_s (g_si g_sj / P_s^2 - (d2P_s / dp_i dp_j) / P_s).
# The estimated frequencies are free but for the last, which is 1 less the
# others (and less the frequencies held at the boundary): with the
# Jacobian J = [I; -1'] of that map, the information of the free ones is
# J' I J, and the covariance of all estimated ones J (J' I J)^-1 J', whose
# rows sum to 0. Which frequency is taken as dependent does not matter.
vcov.tolvane_haplotypes <- function(object, ...) {
  check_no_dots(list(...))
  if (object$approximate) {
    warning(warningCondition(paste("the fit is approximate: the covariance covers the haplotypes and pairs that",
                                   "progressive insertion retained"),
                             class = "tolvane_approximate_warning"))
  }
  estimated <- estimated_haplotypes(object)
  labels <- names(object$freq)[estimated]
  k <- length(labels)
  if (k == 1L) {
    # One haplotype: its frequency is 1, with no uncertainty.
    return(structure(matrix(0, 1L, 1L, dimnames = list(labels, labels)),
                     left_out = names(object$freq)[!estimated]))
  }
  info <- frequency_information(object, estimated)
  jacobian <- rbind(diag(1, k - 1L), rep(-1, k - 1L))
  free_info <- crossprod(jacobian, info %*% jacobian)
  free_cov <- equilibrated_inverse(free_info)
  if (is.null(free_cov)) {
    stop(errorCondition(sprintf(paste("the observed information of the %d estimated frequencies is singular:",
                                      "the genotypes do not identify them all"), k),
                        class = "tolvane_information_error", call = NULL))
  }
  v <- jacobian %*% free_cov %*% t(jacobian)
  v <- (v + t(v)) / 2
  dimnames(v) <- list(labels, labels)
  attr(v, "left_out") <- names(object$freq)[!estimated]
  v
}

# The observed information -d2L/dp dp' over the haplotypes marked in
# 'estimated' (logical over fit$freq), the others held at their values.
frequency_information <- function(fit, estimated) {
  pairs <- fit$pairs
  freq <- unname(fit$freq)
  a <- as.integer(pairs$hap1)
  b <- as.integer(pairs$hap2)
  s <- pairs$pattern
  c_pair <- ifelse(a == b, 1, 2)
  n_patterns <- length(fit$patterns$count)
  prob <- sum_by(c_pair * freq[a] * freq[b], s, n_patterns)
  weight <- as.double(fit$patterns$count) / prob

  # Haplotype codes among the estimated ones; 0 for the others, whose
  # derivatives are not wanted.
  k <- sum(estimated)
  code <- integer(length(freq))
  code[estimated] <- seq_len(k)
  ea <- code[a]
  eb <- code[b]

  # Gradient rows g_s: each pair adds c p_b to column a and c p_a to column b.
  keep_a <- ea > 0L
  keep_b <- eb > 0L
  cell <- c(s[keep_a] + (ea[keep_a] - 1) * n_patterns, s[keep_b] + (eb[keep_b] - 1) * n_patterns)
  value <- c((c_pair * freq[b])[keep_a], (c_pair * freq[a])[keep_b])
  grad <- matrix(sum_by(value, cell, n_patterns * k), n_patterns, k)
  outer_part <- crossprod(grad, grad * (weight / prob))

  # Second derivatives of P_s: c at (a, b) and at (b, a), weighted n_s / P_s.
  both <- keep_a & keep_b
  pair_cell <- c(ea[both] + (eb[both] - 1) * k, eb[both] + (ea[both] - 1) * k)
  pair_value <- rep((c_pair * weight[s])[both], 2L)
  outer_part - matrix(sum_by(pair_value, pair_cell, k * k), k, k)
}

# Sums of 'value' by 'index' (whole numbers in 1..n), as a vector of length n.
sum_by <- function(value, index, n) {
  out <- double(n)
  if (!length(value)) return(out)
  summed <- rowsum(value, index)
  out[as.double(rownames(summed))] <- summed[, 1L]
  out
}
