# The score statistics of Schaid et al. (2002) for haplotype effects beta
# in a GLM whose haplotype design X is unknown through the phase: the
# linear predictor is eta0_i + X_i beta, with eta0_i = Z_i gamma (the
# intercept and covariates), and the haplotype frequencies theta are
# nuisance parameters too. At beta = 0 the posteriors of the candidate
# pairs depend on the genotypes alone, so with r_i = (y_i - mu_i) / a and
# w_i = V(mu_i) / a (canonical links; a the dispersion) the score is
#   U = sum_i r_i E[X_i | G_i].
#
# Its variance is the information of the joint model given the genotypes
# and covariates: the expectation over the trait, at the null fit, of the
# negative Hessian of the observed-data log-likelihood in (beta, gamma,
# theta). By Louis's method that Hessian has the blocks
#   I_bb = sum_i w_i E[X_i X_i' | G_i] - sum_i r_i^2 Var[X_i | G_i]
#   I_bg = sum_i w_i E[X_i | G_i] Z_i'          I_gg = sum_i w_i Z_i Z_i'
#   I_bt = -sum_i r_i Cov[X_i, S_i | G_i]       I_gt = 0,
# S_i the complete-data score of theta. Over the trait E[r_i] = 0 and
# E[r_i^2] = w_i, so the r-terms go: I_bb = sum_i w_i E[X_i] E[X_i]', the
# frequencies decouple from beta (their estimate is a function of the
# genotypes alone, so given them the E[X_i | G_i] are constants), and the
# efficient information is
#   V = sum_i w_i E_i E_i' - I_bg I_gg^-1 I_gb,     E_i = E[X_i | G_i],
# the Schur complement of a positive semidefinite matrix, so positive
# semidefinite itself, and exactly the variance of U given the genotypes
# when gamma is known. The observed information (the r-terms kept) is not:
# at beta = 0 the likelihood is not at its maximum in beta, and in a
# direction of the effects that moves the pairs' dosages but hardly the
# expected ones, r_i^2 - w_i, a sum of mean 0, outweighs the rest; on 300
# subjects of 5 markers and 20 columns its smallest eigenvalue reaches -4
# and permuted statistics hundreds.
#
# Everything on the genotype side is a sum over patterns of the pattern's
# E[X | G], so the subjects enter only through sums of r, w and w Z by
# pattern: a permutation of the trait changes only those sums.

# The genotype side of the score: E[X | G] per pattern (patterns x K).
score_terms <- function(fit, design) {
  list(EX = pattern_expectation(fit, design$pairs), K = ncol(design$pairs))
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
# of sum_i w_i E_i E_i' count as 0: the generalised inverse and the
# degrees of freedom leave them out, whatever the arrangement of the
# subjects. A variance that small gives no z.
score_tolerance <- 1e-8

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
# Columns r, w, then w Z (one per column of the null design).
trait_sums <- function(null, x, pattern, order = seq_along(pattern)) {
  r <- null$r[order]
  w <- null$w[order]
  rowsum(cbind(r, w, w * x[order, , drop = FALSE]), pattern, reorder = TRUE)
}

# Statistics from the sums of one arrangement or more (a list of matrices
# from trait_sums(), each patterns x (2 + p0), all of the patterns in
# order): the global statistic U' V^- U and its df (the rank of V), and per
# column the signed statistic z = U_k / sqrt(V_kk).
score_statistics <- function(terms, sums, gg_root) {
  EX <- terms$EX
  lapply(sums, function(s) {
    u <- drop(crossprod(EX, s[, 1L]))
    complete <- crossprod(EX * s[, 2L], EX)
    bg <- crossprod(EX, s[, -(1:2), drop = FALSE]) %*% gg_root
    V <- complete - tcrossprod(bg)
    V <- (V + t(V)) / 2
    statistic_of(u, V, max(diag(complete), 0))
  })
}

# The global statistic over V's eigenvalues above score_tolerance times
# `scale`, its df, and the z of each column.
statistic_of <- function(u, V, scale) {
  e <- eigen(V, symmetric = TRUE)
  keep <- e$values > score_tolerance * scale
  projected <- crossprod(e$vectors[, keep, drop = FALSE], u)
  d <- diag(V)
  # A haplotype whose variance is 0 (or of rounding size) has no z.
  z <- ifelse(d > score_tolerance * scale, u / sqrt(pmax(d, 0)), NA_real_)
  list(statistic = sum(projected^2 / e$values[keep]), df = sum(keep), z = z, score = u, variance = V)
}

# The global statistic and its df alone, as statistic_of() gives them.
global_statistic <- function(u, V, scale) {
  e <- eigen(V, symmetric = TRUE)
  keep <- e$values > score_tolerance * scale
  projected <- crossprod(e$vectors[, keep, drop = FALSE], u)
  c(sum(projected^2 / e$values[keep]), sum(keep))
}
