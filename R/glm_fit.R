# Maximum likelihood over unknown phases. Subject i with trait y_i,
# covariate row z_i and candidate pairs j has likelihood
#   L_i = sum_j pi_j(p) f(y_i | eta_ij),   eta_ij = z_i' gamma + x_ij' beta,
# where pi_j = c_j p_a p_b is the pair's probability in Hardy-Weinberg
# proportions (c_j = 2 for two different haplotypes) and f the family's
# density. EM alternates the posterior weight of every pair,
#   w_ij = pi_j f(y_i | eta_ij) / L_i,
# with the maximisation of the expected complete-data log-likelihood, which
# splits into a weighted GLM on the expanded pairs (stats::glm.fit) and the
# frequencies' counting update p_h = sum_ij w_ij n_ijh / (2 n).
fit_haplotype_glm <- function(y, covariates, design, family, control) {
  d <- cbind(covariates[design$subject, , drop = FALSE], design$x)
  check_haplotype_columns(d, ncol(covariates))
  yy <- y[design$subject]
  n <- length(y)
  # The weighted M-step: binomial and poisson without their checks of
  # integer counts, which posterior weights would trip; the same IRLS.
  m_family <- switch(family$family,
    binomial = stats::quasibinomial(link = family$link),
    poisson = stats::quasipoisson(link = family$link),
    family)
  p <- design$freq
  w <- pair_prior(p, design) / rowsum_by(pair_prior(p, design), design$subject, n)[design$subject]
  beta <- weighted_glm(d, yy, w, NULL, m_family)
  phi <- ml_dispersion(yy, d, beta, w, family, n)
  loglik <- -Inf
  converged <- FALSE
  for (iter in seq_len(control$max_iter)) {
    e <- glm_e_step(yy, d, beta, phi, p, design, family, n)
    change <- e$loglik - loglik
    loglik <- e$loglik
    # The tolerance is per subject, as in estimate_haplotypes().
    if (abs(change) < control$tolerance * n) {
      converged <- TRUE
      break
    }
    w <- e$w
    # Without haplotype columns every subject's rows are alike and their
    # weights add up to 1, so the regression does not move.
    if (ncol(design$x)) {
      beta <- weighted_glm(d, yy, w, beta, m_family)
      phi <- ml_dispersion(yy, d, beta, w, family, n)
    }
    p <- haplotype_mass(w, design) / (2 * n)
  }
  if (!converged) e <- glm_e_step(yy, d, beta, phi, p, design, family, n)
  fit_data <- list(yy = yy, d = d, design = design, family = family, n = n, covariates = covariates, y = y)
  polished <- polish_glm(list(beta = beta, phi = phi, p = p, e = e), fit_data)
  beta <- polished$beta
  phi <- polished$phi
  p <- polished$p
  e <- polished$e
  loglik <- e$loglik
  w <- e$w
  names(beta) <- colnames(d)
  rank <- ncol(d)
  dispersion <- if (family$family == "gaussian") phi * n / (n - rank) else 1
  model <- list(
    coefficients = beta, dispersion = dispersion, ml_dispersion = phi, freq = stats::setNames(p, design$labels),
    loglik = loglik, iter = iter, newton_steps = polished$steps, converged = converged, family = family, n = n, rank = rank,
    df_residual = n - rank, control = control, y = y, covariates = covariates, design = design, weights = w
  )
  model$information <- glm_information(model, dispersion)
  model$vcov <- glm_vcov(model$information, rank, colnames(d))
  warn_runaway(model, colnames(design$x))
  if (!converged) {
    warning(warningCondition(sprintf("haplotype_glm() did not converge in %d iterations (tolerance %s per subject)",
                                     control$max_iter, format(control$tolerance)),
                             class = "tolvane_convergence_warning"))
  }
  model
}

check_haplotype_columns <- function(d, n_covariates) {
  q <- qr(d)
  if (q$rank < ncol(d)) {
    aliased <- colnames(d)[q$pivot[(q$rank + 1L):ncol(d)]]
    input_error("the haplotype effect%s %s cannot be told apart from the covariates and the other haplotypes in these data",
                if (length(aliased) > 1L) "s" else "", paste0("'", aliased, "'", collapse = ", "))
  }
}

pair_prior <- function(p, design) {
  (2 - (design$hap1 == design$hap2)) * p[design$hap1] * p[design$hap2]
}

rowsum_by <- function(x, group, n) {
  total <- numeric(n)
  s <- rowsum(x, group, reorder = TRUE)
  total[as.integer(rownames(s))] <- s
  total
}

# The mass of each haplotype: both copies of every pair, by weight.
haplotype_mass <- function(w, design) {
  rowsum_by(c(w, w), c(design$hap1, design$hap2), length(design$freq))
}

# glm.fit()'s own warnings (no convergence, fitted probabilities of 0 or
# 1) come from coefficients that run off to infinity, which the fit warns of
# once at its end, by name.
weighted_glm <- function(d, y, w, start, family) {
  fit <- withCallingHandlers(
    stats::glm.fit(d, y, weights = w, start = start, family = family,
                   control = stats::glm.control(epsilon = 1e-14, maxit = 100L)),
    warning = function(w) if (startsWith(conditionMessage(w), "glm.fit:")) invokeRestart("muffleWarning"))
  # A column nonzero only in pairs of weight 0 (a haplotype no subject is
  # likely to carry) has no estimate: glm.fit() gives NA.
  lost <- is.na(fit$coefficients)
  if (any(lost)) {
    input_error(paste("the haplotype effect%s %s cannot be estimated: no subject is likely to carry",
                      "the haplotype; raise 'min_freq' to pool it with the rare ones"),
                if (sum(lost) > 1L) "s" else "", quoted_names(colnames(d)[lost]))
  }
  fit$coefficients
}

# The maximum likelihood variance of a gaussian trait (n in the
# denominator, as the likelihood has it); 1 for the other families.
ml_dispersion <- function(y, d, beta, w, family, n) {
  if (family$family != "gaussian") return(1)
  mu <- family$linkinv(drop(d %*% beta))
  sum(w * (y - mu)^2) / n
}

log_density <- function(y, mu, phi, family) {
  switch(family$family,
    gaussian = stats::dnorm(y, mu, sqrt(phi), log = TRUE),
    binomial = stats::dbinom(y, 1, mu, log = TRUE),
    poisson = stats::dpois(y, mu, log = TRUE))
}

# Posterior weights of every pair and the log-likelihood, by subject, with
# the largest term of each subject factored out.
glm_e_step <- function(y, d, beta, phi, p, design, family, n) {
  mu <- family$linkinv(drop(d %*% beta))
  a <- log(pair_prior(p, design)) + log_density(y, mu, phi, family)
  top <- rep(-Inf, n)
  top_by <- tapply(a, design$subject, max)
  top[as.integer(names(top_by))] <- top_by
  shifted <- exp(a - top[design$subject])
  total <- rowsum_by(shifted, design$subject, n)
  list(w = shifted / total[design$subject], loglik = sum(top + log(total)))
}

# A coefficient on its way to infinity, as with a haplotype carried only by
# cases or only by controls: large, with a standard error larger still
# (glm() warns of the same with its fitted probabilities of 0 or 1).
warn_runaway <- function(model, haplotype_columns) {
  if (model$family$family == "gaussian") return(invisible())
  est <- model$coefficients[haplotype_columns]
  se <- sqrt(pmax(diag(model$vcov)[haplotype_columns], 0))
  runaway <- abs(est) > 10 & (is.na(se) | se > abs(est))
  if (!any(runaway)) return(invisible())
  warning(warningCondition(sprintf(
    "the coefficient%s of %s run%s off to infinity (a haplotype carried only by cases or only by controls?): %s",
    if (sum(runaway) > 1L) "s" else "", quoted_names(names(est)[runaway]),
    if (sum(runaway) > 1L) "" else "s", "its estimate and standard error mean nothing but the direction"),
    class = "tolvane_separation_warning"))
}

# 'a', 'b', 'c', 'd', 'e' and 3 more.
quoted_names <- function(x, most = 5L) {
  shown <- paste0("'", utils::head(x, most), "'", collapse = ", ")
  if (length(x) > most) sprintf("%s and %d more", shown, length(x) - most) else shown
}
