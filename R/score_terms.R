# The score statistics of Schaid et al. (2002) for haplotype effects beta
# in a GLM whose haplotype design X is unknown through the phase: the
# linear predictor is eta0_i + X_i beta, with eta0_i = Z_i gamma (the
# intercept and covariates), and the haplotype frequencies theta are
# nuisance parameters too. At beta = 0 the posteriors of the candidate
# pairs depend on the genotypes alone, so with r_i = (y_i - mu_i) / a and
# w_i = V(mu_i) / a (canonical links; a the dispersion) the score is
#   U = sum_i r_i E[X_i | G_i],
# and the information by Louis's method (the expected complete information
# less the conditional variance of the complete score) has the blocks
#   I_bb = sum_i w_i E[X_i X_i' | G_i] - sum_i r_i^2 Var[X_i | G_i]
#   I_bg = sum_i w_i E[X_i | G_i] Z_i'          I_gg = sum_i w_i Z_i Z_i'
#   I_bt = -sum_i r_i Cov[X_i, S_i | G_i]       I_tt = the observed
#          information of the genotype likelihood in theta, I_gt = 0,
# S_i the complete-data score of theta (log f_a + log f_b of the pair). The
# statistic uses the efficient information
#   V = I_bb - I_bg I_gg^-1 I_gb - I_bt I_tt^-1 I_tb.
# Everything on the genotype side is a sum over patterns of the pattern's
# expectations, so the subjects enter only through sums of r, r^2, w and
# w Z by pattern: a permutation of the trait changes only those sums.

# The complete-data scores of theta in every candidate pair, in the free
# parameters: the frequencies of the estimated haplotypes but the most
# frequent (the reference, whose frequency is 1 less the others): for a
# pair of copies n_k, S_j = n_j / f_j - n_1 / f_1. Haplotypes below the
# estimation threshold lie on the boundary and stay fixed. Also the
# observed information I_tt by Louis's method, which is exact:
# E[-d2 log f | G] is diag(n_j / f_j^2) + n_1 / f_1^2, summed.
frequency_scores <- function(fit) {
  freq <- unname(fit$freq)
  a <- as.integer(fit$pairs$hap1)
  b <- as.integer(fit$pairs$hap2)
  free <- which(estimated_haplotypes(fit))[-1L]
  index <- integer(length(freq))
  index[free] <- seq_along(free)
  S <- matrix(0, length(a), length(free))
  rows <- seq_along(a)
  for (code in list(a, b)) {
    at <- index[code] > 0L
    cells <- cbind(rows[at], index[code][at])
    S[cells] <- S[cells] + 1 / freq[code][at]
  }
  S <- S - ((a == 1L) + (b == 1L)) / freq[1L]
  mass <- fit$pairs$posterior * fit$patterns$count[fit$pairs$pattern]
  copies <- sum_by_code(c(mass, mass), c(a, b), length(freq))
  complete <- diag(copies[free] / freq[free]^2, length(free)) + copies[1L] / freq[1L]^2
  expected <- pattern_expectation(fit, S)
  variance <- crossprod(S * mass, S) - crossprod(expected * fit$patterns$count, expected)
  list(pairs = S, information = complete - variance)
}

# A root of the generalised inverse of a symmetric matrix: L with
# L L' = M^-, over the eigenvalues above `tol` times the largest.
inverse_root <- function(M, tol = score_tolerance) {
  if (!length(M)) return(matrix(0, 0, 0))
  e <- eigen(M, symmetric = TRUE)
  keep <- e$values > tol * max(e$values, 0)
  e$vectors[, keep, drop = FALSE] %*% diag(1 / sqrt(e$values[keep]), sum(keep))
}

# Eigenvalues of V at or below this share of the largest diagonal element
# of the complete-data information count as 0: the generalised inverse and
# the degrees of freedom leave them out, whatever the arrangement of the
# subjects. A variance that small gives no z.
score_tolerance <- 1e-8

# The genotype side of the score, per pattern (one row each):
#   EX   E[X | G], patterns x K
#   VX   Var[X | G] as K x K matrices flattened, patterns x K^2
#   CX   Cov[X, S | G] L, L a root of I_tt^-, flattened K x T, patterns x K T
# With `by_pattern` FALSE, VX and CX are not formed: the statistics of an
# arrangement then take their sums over the pairs directly (one pass
# instead of one per product), which costs less where few arrangements are
# tested, as in each window of a scan.
score_terms <- function(fit, design, by_pattern = TRUE) {
  X <- design$pairs
  K <- ncol(X)
  EX <- pattern_expectation(fit, X)
  theta <- frequency_scores(fit)
  L <- inverse_root(theta$information)
  St <- theta$pairs %*% L
  ESt <- pattern_expectation(fit, St)
  n_theta <- ncol(St)
  if (!by_pattern) {
    return(list(EX = EX, ESt = ESt, X = X, St = St, posterior = fit$pairs$posterior,
                pattern = as.integer(fit$pairs$pattern), K = K, n_theta = n_theta))
  }
  # Column (k - 1) K + j of VX is of X_j X_k, column (t - 1) K + j of CX of
  # X_j St_t: the expectations of all the products in a few passes over the
  # pairs (each column's sums are those of its own pass).
  j <- rep(seq_len(K), K)
  k <- rep(seq_len(K), each = K)
  VX <- product_expectation(fit, X, X, j, k) - EX[, j, drop = FALSE] * EX[, k, drop = FALSE]
  j <- rep(seq_len(K), n_theta)
  t <- rep(seq_len(n_theta), each = K)
  CX <- product_expectation(fit, X, St, j, t) - EX[, j, drop = FALSE] * ESt[, t, drop = FALSE]
  list(EX = EX, VX = VX, CX = CX, K = K, n_theta = n_theta)
}

# The expectations of the products A[, a[i]] * B[, b[i]], one column each,
# in blocks of columns of at most product_cells values in all.
product_cells <- 2^22

product_expectation <- function(fit, A, B, a, b) {
  index <- seq_along(a)
  per <- max(1L, as.integer(product_cells %/% max(1, nrow(A))))
  blocks <- split(index, (index - 1L) %/% per)
  do.call(cbind, c(list(matrix(0, length(fit$patterns$count), 0L)), lapply(blocks, function(i) {
    pattern_expectation(fit, A[, a[i], drop = FALSE] * B[, b[i], drop = FALSE])
  })))
}

# The null model: the trait on the intercept and covariates, by glm.fit()
# converged tightly. For "gaussian" the dispersion is the residual sum of
# squares over n - p0 (p0 the columns of the null design); for "binomial"
# it is 1. Returns the per-subject r and w of the score.
null_model <- function(y, x, family) {
  n <- length(y)
  if (n <= ncol(x)) {
    input_error("'trait' has %s kept, too few for the %d parameters of the null model", plural(n, "subject"), ncol(x))
  }
  fam <- if (family == "binomial") stats::binomial() else stats::gaussian()
  fit <- weighted_glm(x, y, rep.int(1, n), NULL, fam)
  fit$converged <- !fit$boundary
  if (fit$boundary) {
    warning(warningCondition(paste(
      "the covariates separate the trait: the model without haplotypes fits probabilities of 0 or 1,",
      "its coefficients run off to infinity, and the score statistics are not to be trusted"),
      class = c("tolvane_separation_warning", "tolvane_warning")))
  }
  mu <- fam$linkinv(drop(x %*% fit$coefficients))
  dispersion <- if (family == "gaussian") sum((y - mu)^2) / (n - ncol(x)) else 1
  if (!(dispersion > 0)) input_error("'trait' is fitted exactly by the covariates: its residual variance is 0")
  list(coefficients = fit$coefficients, mu = mu, dispersion = dispersion,
       r = (y - mu) / dispersion, w = fam$variance(mu) / dispersion, converged = fit$converged)
}

# The per-pattern sums of the trait side for one arrangement of the
# subjects: `order` gives, for each subject, whose trait values it takes.
trait_sums <- function(null, x, pattern, order = seq_along(pattern)) {
  r <- null$r[order]
  w <- null$w[order]
  rowsum(cbind(r, r^2, w * x[order, , drop = FALSE]), pattern, reorder = TRUE)
}

# sum over patterns p of c_p Var[X | p], from the pair rows: the
# posterior-weighted c X X' less sum_p c_p E[X | p] E[X | p]'.
pair_variance_sum <- function(terms, c) {
  crossprod(terms$X * (terms$posterior * c[terms$pattern]), terms$X) - crossprod(terms$EX * c, terms$EX)
}

# Statistics from the sums of one arrangement or more (a list of matrices
# from trait_sums(), each patterns x (2 + p0), all of the patterns in
# order): the global statistic U' V^- U and its df (the rank of V), and per
# column the signed statistic z = U_k / sqrt(V_kk).
score_statistics <- function(terms, sums, gg_root) {
  K <- terms$K
  R <- vapply(sums, function(s) s[, 1L], numeric(nrow(terms$EX)))
  R2 <- vapply(sums, function(s) s[, 2L], numeric(nrow(terms$EX)))
  W <- vapply(sums, function(s) s[, 3L], numeric(nrow(terms$EX)))
  R <- matrix(R, nrow(terms$EX))
  R2 <- matrix(R2, nrow(terms$EX))
  W <- matrix(W, nrow(terms$EX))
  U <- crossprod(terms$EX, R)
  by_pattern <- !is.null(terms$VX)
  if (by_pattern) {
    VW <- crossprod(terms$VX, W)
    VR <- crossprod(terms$VX, R2)
    G <- crossprod(terms$CX, R)
  }
  lapply(seq_along(sums), function(s) {
    wz <- sums[[s]][, -(1:2), drop = FALSE]
    bg <- crossprod(terms$EX, wz) %*% gg_root
    if (by_pattern) {
      g <- matrix(G[, s], K)
      vw <- matrix(VW[, s], K)
      vr <- matrix(VR[, s], K)
    } else {
      # From the pair rows, without the patterns' products; likewise
      # sum_p r_p Cov[X, St | p].
      vw <- pair_variance_sum(terms, W[, s])
      vr <- pair_variance_sum(terms, R2[, s])
      r_pair <- terms$posterior * R[terms$pattern, s]
      g <- crossprod(terms$X * r_pair, terms$St) - crossprod(terms$EX * R[, s], terms$ESt)
    }
    # The complete-data information sum_i w_i E[X_i X_i' | G_i] is the
    # scale of V: the terms subtracted from it cancel down to rounding of
    # its size, so eigenvalues of V within score_tolerance of it are 0.
    complete <- vw + crossprod(terms$EX * wz[, 1L], terms$EX)
    V <- complete - vr - tcrossprod(bg) - tcrossprod(g)
    V <- (V + t(V)) / 2
    scale <- max(diag(complete), 0)
    u <- U[, s]
    e <- eigen(V, symmetric = TRUE)
    keep <- e$values > score_tolerance * scale
    projected <- crossprod(e$vectors[, keep, drop = FALSE], u)
    d <- diag(V)
    # A haplotype whose variance is 0 (or of rounding size) has no z.
    z <- ifelse(d > score_tolerance * scale, u / sqrt(pmax(d, 0)), NA_real_)
    list(statistic = sum(projected^2 / e$values[keep]), df = sum(keep), z = z, score = u, variance = V)
  })
}
