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
#
# Only the coefficients' and the dispersion's complete-data scores differ
# from pair to pair in a way that needs the pair rows: a frequency's score
# is a function of the pair's two haplotypes alone, s_q(a, b) = v_a + v_b
# with v_k = e_k / p_k for a free haplotype k, v_r = -1 / p_r for the
# dependent one and 0 for those held. So, with w the posterior weights, T
# the pair rows' scores of the coefficients and dispersion and V the
# matrix of the v_h,
#   sum_ij w_ij S_ij S_ij'  has blocks  T'WT,  G'V  and  V'(diag(m) + C + C')V,
# G the haplotypes' sums of the weighted rows of T over both copies, m the
# haplotypes' masses and C the table of weights by ordered pair (hap1,
# hap2); and each subject's expected score is its own sum of wT beside its
# expected copies of every haplotype times V. Every product then runs over
# pairs x coefficients, haplotypes or subjects, never pairs x frequencies.
glm_information <- function(model, dispersion, d = NULL) {
  design <- model$design
  family <- model$family
  w <- model$weights
  subject <- design$subject
  n <- length(model$y)
  if (is.null(d)) d <- cbind(model$covariates[subject, , drop = FALSE], design$x)
  y <- model$y[subject]
  eta <- drop(d %*% model$coefficients)
  mu <- family$linkinv(eta)
  slope <- family$mu.eta(eta)
  v <- family$variance(mu)
  resid <- y - mu
  # The coefficients' score of a pair is d r; their block of the expected
  # information less the score variance is d d' w (curvature - r^2), summed.
  r <- resid * slope / (dispersion * v)
  wr <- w * r
  curvature <- slope^2 / (dispersion * v) - resid * link_curvature(eta, family) / dispersion
  p_beta <- ncol(d)
  gaussian <- family$family == "gaussian"
  n_t <- p_beta + gaussian
  freq <- free_frequencies(model$freq)
  n_free <- length(freq$free)
  n_par <- n_t + n_free
  beta_at <- seq_len(p_beta)
  q_at <- n_t + seq_len(n_free)
  info <- matrix(0, n_par, n_par)
  pair_curvature <- w * (curvature - r * r)
  if (gaussian) {
    at <- p_beta + 1L
    score_phi <- -1 / (2 * dispersion) + resid^2 / (2 * dispersion^2)
    w_phi <- w * score_phi
    cross <- drop(crossprod(d, w * resid * slope / dispersion^2 - wr * score_phi))
    info[beta_at, at] <- info[at, beta_at] <- cross
    info[at, at] <- sum(w * (-1 / (2 * dispersion^2) + resid^2 / dispersion^3)) - sum(w_phi * score_phi)
  }

  n_haps <- length(model$freq)
  p_ref <- model$freq[freq$reference]
  hap1 <- design$hap1
  hap2 <- design$hap2
  mass <- group_sums(c(w, w), c(hap1, hap2), n_haps)
  # The frequencies' expected information.
  info_q <- matrix(mass[freq$reference] / p_ref^2, n_free, n_free)
  diag(info_q) <- diag(info_q) + mass[freq$free] / model$freq[freq$free]^2

  # The frequencies' scores v_h of the free haplotypes and the dependent
  # one (rows; the others' are 0 and drop out), and each pair's copies'
  # place among them (0 for none).
  kept <- c(freq$free, freq$reference)
  n_kept <- length(kept)
  v_hap <- matrix(0, n_kept, n_free)
  v_hap[cbind(seq_len(n_free), seq_len(n_free))] <- 1 / model$freq[freq$free]
  v_hap[n_kept, ] <- -1 / p_ref
  column <- integer(n_haps)
  column[kept] <- seq_len(n_kept)
  c1 <- column[hap1]
  c2 <- column[hap2]
  both <- which(c1 > 0L & c2 > 0L)
  # In one pass over the pair rows: the coefficients' block, and the rows
  # times their score by copy of a kept haplotype and by subject.
  if (!is.double(d)) storage.mode(d) <- "double"
  sums <- .Call(C_tolvane_fast_pair_score_sums$address, d, as.double(pair_curvature), as.double(wr),
                as.integer(c1), as.integer(c2), as.integer(subject), as.integer(n_kept), as.integer(n))
  info[beta_at, beta_at] <- sums$xwx
  by_hap <- sums$by_hap
  if (gaussian) by_hap <- cbind(by_hap, group_column_sums(cbind(w_phi), c1, n_kept) +
                                  group_column_sums(cbind(w_phi), c2, n_kept))
  pair_table <- matrix(group_sums(w[both], c1[both] + (c2[both] - 1L) * n_kept, n_kept * n_kept), n_kept, n_kept)
  pair_table <- pair_table + t(pair_table)
  diag(pair_table) <- diag(pair_table) + mass[kept]
  tq <- crossprod(by_hap, v_hap)
  info[seq_len(n_t), q_at] <- -tq
  info[q_at, seq_len(n_t)] <- -t(tq)
  info[q_at, q_at] <- info_q - crossprod(v_hap, pair_table %*% v_hap)

  # Each subject's expected score: its sums of the weighted scores of the
  # coefficients and dispersion (rows of t), and its expected copies C of
  # the kept haplotypes through V, C_f P^-1 - C_r 1' / p_r (f the free, r
  # the dependent one), whose cross products come from C'C and t'C, taken
  # over the few haplotypes of each subject.
  t_subject <- sums$by_subject
  if (gaussian) t_subject <- cbind(t_subject, group_sums(w_phi, subject, n))
  cross <- .Call(C_tolvane_fast_subject_copies_cross$address, subject, c1, c2, as.double(w), t_subject,
                 as.integer(n_kept))
  f <- seq_len(n_free)
  p_free <- model$freq[freq$free]
  to_ref <- cross$cc[f, n_kept] / p_free / p_ref
  outer_q <- cross$cc[f, f, drop = FALSE] / outer(p_free, p_free) - outer(to_ref, rep(1, n_free)) -
    outer(rep(1, n_free), to_ref) + cross$cc[n_kept, n_kept] / p_ref^2
  outer_tq <- cross$tc[, f, drop = FALSE] / rep(p_free, each = n_t) - cross$tc[, n_kept] / p_ref
  info[seq_len(n_t), seq_len(n_t)] <- info[seq_len(n_t), seq_len(n_t)] + weighted_crossprod(t_subject, rep.int(1, n))
  info[seq_len(n_t), q_at] <- info[seq_len(n_t), q_at] + outer_tq
  info[q_at, seq_len(n_t)] <- info[q_at, seq_len(n_t)] + t(outer_tq)
  info[q_at, q_at] <- info[q_at, q_at] + outer_q
  gradient <- c(colSums(t_subject), mass[freq$free] / p_free - mass[freq$reference] / p_ref)
  names_par <- c(colnames(d), if (gaussian) "(dispersion)", model_freq_names(model$freq, freq$free))
  dimnames(info) <- list(names_par, names_par)
  # The gradient of the log-likelihood: the sum of the subjects' posterior
  # expected scores.
  attr(info, "gradient") <- stats::setNames(gradient, names_par)
  info
}

# The gradient of the log-likelihood alone, as glm_information() gives it:
# each parameter's complete-data score summed over the pairs by weight.
glm_gradient <- function(model, dispersion, d) {
  design <- model$design
  family <- model$family
  w <- model$weights
  eta <- drop(d %*% model$coefficients)
  mu <- family$linkinv(eta)
  resid <- model$y[design$subject] - mu
  wr <- w * resid * family$mu.eta(eta) / (dispersion * family$variance(mu))
  gaussian <- family$family == "gaussian"
  freq <- free_frequencies(model$freq)
  mass <- group_sums(c(w, w), c(design$hap1, design$hap2), length(model$freq))
  c(drop(crossprod(d, wr)), if (gaussian) sum(w * (-1 / (2 * dispersion) + resid^2 / (2 * dispersion^2))),
    mass[freq$free] / model$freq[freq$free] - mass[freq$reference] / model$freq[freq$reference])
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
