# The observed information of the joint model by Louis's method: with the
# phase as missing data, subject i's observed information is the expected
# complete-data information less the variance of the complete-data score,
# both under the posterior weights of its candidate pairs:
#   I = sum_i ( E_i[B_ij] - E_i[S_ij S_ij'] + E_i[S_ij] E_i[S_ij]' ).
# The parameters are the regression coefficients, the variance of a gaussian
# trait, and the free frequencies of the estimated haplotypes: the most
# frequent one is 1 less the others, and haplotypes below the estimation
# threshold are held at their values (the boundary).
#
# Complete-data pieces for pair j of subject i, with eta = d'beta, mu its
# mean, mu' = d mu / d eta, V the variance function and phi the dispersion:
#   score of beta        d (y - mu) mu' / (phi V)
#   information of beta  d d' [mu'^2 / (phi V) - (y - mu) (mu'/V)' / phi]
# where (mu'/V)' = d(mu'/V)/d eta is 0 for the canonical links; and of the
# free frequency q_k, with n_jk copies of haplotype k in the pair and r the
# dependent haplotype,
#   score  n_jk / p_k - n_jr / p_r,   information  n_jk / p_k^2 [k = l] + n_jr / p_r^2.
glm_information <- function(model, dispersion) {
  design <- model$design
  family <- model$family
  w <- model$weights
  subject <- design$subject
  d <- cbind(model$covariates[subject, , drop = FALSE], design$x)
  y <- model$y[subject]
  eta <- drop(d %*% model$coefficients)
  mu <- family$linkinv(eta)
  slope <- family$mu.eta(eta)
  v <- family$variance(mu)
  resid <- y - mu
  score_beta <- d * (resid * slope / (dispersion * v))
  curvature <- slope^2 / (dispersion * v) - resid * link_curvature(eta, family) / dispersion
  info_beta <- crossprod(d, d * (w * curvature))

  gaussian <- family$family == "gaussian"
  score_phi <- if (gaussian) -1 / (2 * dispersion) + resid^2 / (2 * dispersion^2)
  freq <- free_frequencies(model$freq)
  copies <- function(k) (design$hap1 == k) + (design$hap2 == k)
  ref <- copies(freq$reference)
  n_free <- length(freq$free)
  score_q <- matrix(0, length(w), n_free)
  info_q <- matrix(sum(w * ref) / model$freq[freq$reference]^2, n_free, n_free)
  for (k in seq_len(n_free)) {
    nk <- copies(freq$free[k])
    pk <- model$freq[freq$free[k]]
    score_q[, k] <- nk / pk - ref / model$freq[freq$reference]
    info_q[k, k] <- info_q[k, k] + sum(w * nk) / pk^2
  }

  score <- cbind(score_beta, score_phi, score_q)
  p_beta <- ncol(d)
  n_par <- ncol(score)
  expected <- matrix(0, n_par, n_par)
  expected[seq_len(p_beta), seq_len(p_beta)] <- info_beta
  if (gaussian) {
    at <- p_beta + 1L
    cross <- colSums(d * (w * resid * slope)) / dispersion^2
    expected[seq_len(p_beta), at] <- expected[at, seq_len(p_beta)] <- cross
    expected[at, at] <- sum(w * (-1 / (2 * dispersion^2) + resid^2 / dispersion^3))
  }
  q_at <- p_beta + gaussian + seq_len(n_free)
  expected[q_at, q_at] <- info_q
  by_subject <- rowsum(score * w, subject, reorder = FALSE)
  info <- expected - crossprod(score, score * w) + crossprod(by_subject)
  names_par <- c(colnames(d), if (gaussian) "(dispersion)", model_freq_names(model$freq, freq$free))
  dimnames(info) <- list(names_par, names_par)
  # The gradient of the log-likelihood: the sum of the subjects' posterior
  # expected scores.
  attr(info, "gradient") <- stats::setNames(colSums(by_subject), names_par)
  info
}

model_freq_names <- function(freq, free) if (length(free)) paste0("freq:", names(freq)[free]) else character()

# The reference haplotype (the most frequent) and the free ones: the other
# haplotypes at or above the estimation threshold.
free_frequencies <- function(freq) {
  estimated <- which(freq >= estimation_threshold)
  reference <- estimated[which.max(freq[estimated])]
  list(reference = reference, free = setdiff(estimated, reference))
}

# d(mu'/V)/d eta: 0 for the canonical links, a central difference otherwise.
link_curvature <- function(eta, family) {
  canonical <- c(gaussian = "identity", binomial = "logit", poisson = "log")
  if (identical(canonical[[family$family]], family$link)) return(0)
  ratio <- function(e) family$mu.eta(e) / family$variance(family$linkinv(e))
  h <- 1e-5 * pmax(1, abs(eta))
  (ratio(eta + h) - ratio(eta - h)) / (2 * h)
}

# Covariance of the coefficients: the leading block of the inverse of the
# whole information, so that the uncertainty of the frequencies and of the
# phases is carried into it.
# Where the information is singular, the parameters it cannot identify get
# no variance and the others the inverse of their block: a haplotype carried
# only by controls has a coefficient that runs off towards -Inf, its
# information towards 0, and it should not take the other standard errors
# with it (glm() reports such a coefficient with a huge standard error).
# The parameters not identified are those that move along a flat direction
# of the likelihood: the eigenvectors of the information scaled to unit
# diagonal whose eigenvalues are below `identification_tolerance` times the
# largest, and a parameter whose own curvature is not positive.
partial_inverse <- function(info, rank, names) {
  d <- diag(info)
  positive <- is.finite(d) & d > 0
  flat <- !positive
  if (any(positive)) {
    s <- 1 / sqrt(d[positive])
    e <- eigen(info[positive, positive, drop = FALSE] * outer(s, s), symmetric = TRUE)
    null <- e$values <= identification_tolerance * max(abs(e$values))
    if (any(null)) {
      moves <- rowSums(abs(e$vectors[, null, drop = FALSE]) > 1e-6) > 0
      flat[which(positive)[moves]] <- TRUE
    }
  }
  kept <- which(!flat)
  inverse <- matrix(NA_real_, nrow(info), ncol(info))
  block <- if (length(kept)) equilibrated_inverse(info[kept, kept, drop = FALSE])
  if (!is.null(block)) inverse[kept, kept] <- block else flat[] <- TRUE
  lost <- names[flat[seq_len(rank)]]
  warning(warningCondition(sprintf(
    "the information matrix of the model is singular%s",
    if (length(lost)) sprintf(paste(": %s not identified by these data (a flat likelihood along them, or a",
                                    "haplotype carried only by cases or only by controls), and without standard errors"),
                              quoted_names(lost))
    else " in the haplotype frequencies; the coefficients' standard errors hold them fixed"),
    class = "tolvane_information_warning"))
  structure(inverse, unidentified = lost)
}

# Eigenvalues of the scaled information at or below this share of the
# largest are zeros: directions in which the likelihood is flat.
identification_tolerance <- 1e-10

# The inverse of a positive definite matrix through its scaling to unit
# diagonal, A^-1 = S (S A S)^-1 S with S = diag(A)^-1/2: the parameters'
# scales differ by many orders (a frequency of 1e-5 against a coefficient
# seen in few subjects), which alone would make solve() call it singular.
# NULL where it is singular all the same, or not positive definite (a
# flat direction, or a point that is not a maximum).
equilibrated_inverse <- function(a) {
  d <- diag(a)
  if (any(!is.finite(d) | d <= 0)) return(NULL)
  s <- 1 / sqrt(d)
  scaled <- a * outer(s, s)
  values <- eigen(scaled, symmetric = TRUE, only.values = TRUE)$values
  if (!all(is.finite(values)) || min(values) <= identification_tolerance * max(values)) return(NULL)
  inverse <- tryCatch(chol2inv(chol(scaled)), error = function(e) NULL)
  if (is.null(inverse)) return(NULL)
  inverse * outer(s, s)
}

glm_vcov <- function(info, rank, names) {
  inverse <- equilibrated_inverse(info)
  unidentified <- character()
  if (is.null(inverse)) {
    inverse <- partial_inverse(info, rank, names)
    unidentified <- attr(inverse, "unidentified")
  }
  v <- inverse[seq_len(rank), seq_len(rank), drop = FALSE]
  v <- (v + t(v)) / 2
  dimnames(v) <- list(names, names)
  structure(v, unidentified = unidentified)
}
