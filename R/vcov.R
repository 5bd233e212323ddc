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
# rows sum to 0. Which frequency is taken as dependent does not matter:
# B (B' I B)^-1 B' is the same for every basis B of the directions that
# keep the sum, and the one used below is chosen for the check of I.
#
# The information is checked on the tangent space of the estimated set
# before it is inverted, in coordinates y_j = x_j / sqrt(p_j), in which data
# of known phase give about 2n times the identity: with Q an orthonormal
# basis of the directions y with sum_j sqrt(p_j) y_j = 0, M = Q' D I D Q
# (D = diag(sqrt(p))) has eigenvalues lambda. An eigenvalue below
# -vcov_tolerance * max(lambda) means the fit is not at a maximum of the
# likelihood: the covariance would be meaningless and is refused. One within
# vcov_tolerance * max(lambda) of 0 is a direction the genotypes do not
# identify: the haplotypes it moves are left out, and the covariance of the
# others (each identified: orthogonal to every such direction) is that of
# the pseudo-inverse, the same for any generalised inverse.
vcov_tolerance <- 1e-6

vcov.tolvane_haplotypes <- function(object, ...) {
  check_no_dots(list(...))
  if (object$approximate) {
    warning(warningCondition(paste("the fit is approximate: the covariance covers the haplotypes and pairs that",
                                   "progressive insertion retained"),
                             class = "tolvane_approximate_warning"))
  }
  estimated <- estimated_haplotypes(object)
  labels <- names(object$freq)[estimated]
  boundary <- names(object$freq)[!estimated]
  k <- length(labels)
  if (k == 1L) {
    # One haplotype: with the others held at 0 its frequency is 1.
    return(structure(matrix(0, 1L, 1L, dimnames = list(labels, labels)),
                     left_out = boundary, unidentified = character(0)))
  }
  info <- frequency_information(object, estimated)
  parts <- tangent_covariance(info, unname(object$freq[estimated]))
  if (parts$negative < 0) {
    stop(errorCondition(sprintf(paste(
      "the fit is not at a maximum of the likelihood: the observed information of its %d estimated",
      "frequencies has a negative eigenvalue (%s relative to the largest), so it gives no covariance;",
      "fit again with a smaller 'tolerance' or more 'max_passes'"), k, format(parts$negative, digits = 3)),
      class = c("tolvane_not_maximum_error", "tolvane_information_error"), call = NULL))
  }
  identified <- parts$identified
  if (!any(identified)) {
    stop(errorCondition(sprintf(paste("the observed information of the %d estimated frequencies is singular",
                                      "in every direction: the genotypes identify none of them"), k),
                        class = "tolvane_information_error", call = NULL))
  }
  unidentified <- labels[!identified]
  if (length(unidentified)) {
    warning(warningCondition(sprintf(paste(
      "the genotypes do not identify the frequencies of %s %s (only sums of them): they are left out",
      "of the covariance, which covers the other %d"),
      ngettext(length(unidentified), "haplotype", "haplotypes"), paste(unidentified, collapse = ", "),
      sum(identified)), class = "tolvane_unidentified_warning"))
  }
  v <- parts$covariance[identified, identified, drop = FALSE]
  v <- (v + t(v)) / 2
  dimnames(v) <- list(labels[identified], labels[identified])
  attr(v, "left_out") <- names(object$freq)[!(names(object$freq) %in% labels[identified])]
  attr(v, "unidentified") <- unidentified
  v
}

# The covariance J M^+ J' of the k frequencies p from their information
# 'info', with J = D Q (see above), which of them are identified, and the
# most negative eigenvalue of M relative to its largest (0 when none is
# below -vcov_tolerance).
tangent_covariance <- function(info, p) {
  k <- length(p)
  d <- sqrt(p)
  basis <- qr.Q(qr(matrix(d, k, 1L)), complete = TRUE)[, -1L, drop = FALSE]
  scaled <- info * outer(d, d)
  m <- crossprod(basis, scaled %*% basis)
  e <- eigen((m + t(m)) / 2, symmetric = TRUE)
  top <- max(e$values)
  if (!is.finite(top) || top <= 0) {
    return(list(negative = if (is.finite(top) && top < 0) -1 else 0, identified = logical(k),
                covariance = matrix(NA_real_, k, k)))
  }
  relative <- e$values / top
  negative <- min(relative)
  if (negative >= -vcov_tolerance) negative <- 0
  kept <- relative > vcov_tolerance
  # A haplotype is identified when no flat direction moves it: its row of
  # the flat eigenvectors (orthonormal, in y) is 0 up to rounding.
  flat <- basis %*% e$vectors[, !kept, drop = FALSE]
  identified <- sqrt(rowSums(flat^2)) <= sqrt(vcov_tolerance)
  tangent <- d * (basis %*% e$vectors[, kept, drop = FALSE])
  covariance <- tangent %*% (t(tangent) / e$values[kept])
  list(negative = negative, identified = identified, covariance = covariance)
}

# The observed information -d2L/dp dp' over the haplotypes marked in
# 'estimated' (logical over fit$freq), the others held at their values.
frequency_information <- function(fit, estimated) {
  if (!is.null(fit$ploidy)) return(fit_ploidy_information(fit, estimated))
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
