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
#
# `nested` marks the model without haplotypes fitted for the comparison:
# converged, only its log-likelihood and degrees of freedom are read, and
# its information (whose warnings the model's own would repeat) is not
# taken.
fit_haplotype_glm <- function(y, covariates, design, family, control, nested = FALSE) {
  d <- cbind(covariates[design$subject, , drop = FALSE], design$x)
  # (The nested model's columns are the covariates', already checked.)
  if (!nested) check_haplotype_columns(d, ncol(covariates))
  yy <- y[design$subject]
  n <- length(y)
  # A gaussian model with as many coefficients as subjects fits them
  # exactly: its variance at the maximum is 0 (rounding, in practice) and
  # its likelihood unbounded.
  if (family$family == "gaussian" && n <= ncol(d)) {
    fit_error(paste("a gaussian model of %d subjects has %d coefficients, which leaves no residual degrees of",
                    "freedom: its variance and likelihood cannot be estimated; use more subjects or fewer",
                    "terms (a larger 'min_freq' pools rare haplotypes)"), n, ncol(d))
  }
  # The weighted M-step: binomial and poisson without their checks of
  # integer counts, which posterior weights would trip; the same IRLS.
  m_family <- switch(family$family,
    binomial = stats::quasibinomial(link = family$link),
    poisson = stats::quasipoisson(link = family$link),
    family)
  k <- ncol(design$x)
  null <- NULL
  if (k) {
    # The model without haplotypes is nested in this one: EM starts at its
    # maximum (haplotype effects 0) and only climbs, so the fit never ends
    # below it.
    null_design <- design
    null_design$x <- design$x[, 0L, drop = FALSE]
    null <- fit_haplotype_glm(y, covariates, null_design, family, control, nested = TRUE)
    beta <- c(null$coefficients, numeric(k))
    phi <- null$ml_dispersion
    p <- unname(null$freq)
  } else {
    p <- design$freq
  }
  # A haplotype of frequency 0 keeps it: EM's update is proportional to
  # the frequency, and Newton's steps move only the free frequencies, never
  # from 0. Its pairs have weight 0 from here on; the fit runs over the
  # others (the live pairs), and the weights are put back in place at the
  # end.
  all_pairs <- list(design = design, d = d)
  live <- p[design$hap1] > 0 & p[design$hap2] > 0
  if (!all(live)) {
    design <- design_pairs(design, live)
    d <- d[live, , drop = FALSE]
    yy <- yy[live]
  }
  if (!k) {
    # Every pair of a subject has the subject's row and the weights of its
    # pairs add up to 1: the regression is that of the subjects.
    w <- pair_prior(p, design) / rowsum_by(pair_prior(p, design), design$subject, n)[design$subject]
    beta <- weighted_glm(covariates, y, rep.int(1, n), NULL, m_family)$coefficients
    phi <- ml_dispersion(yy, d, beta, w, family, n)
  }
  loglik <- -Inf
  converged <- FALSE
  diverged <- FALSE
  e <- glm_e_step(yy, d, beta, phi, p, design, family, n)
  for (iter in seq_len(control$max_iter)) {
    change <- e$loglik - loglik
    # The tolerance is per subject, as in estimate_haplotypes().
    if (abs(change) < control$tolerance * n) {
      converged <- TRUE
      break
    }
    loglik <- e$loglik
    # Without haplotype columns every subject's rows are alike and their
    # weights add up to 1, so the regression does not move.
    if (k) {
      m_step <- weighted_glm(d, yy, e$w, beta, m_family)
      next_beta <- m_step$coefficients
      next_eta <- drop(d %*% next_beta)
      next_phi <- ml_dispersion(yy, d, next_beta, e$w, family, n, next_eta)
    } else {
      m_step <- list(boundary = FALSE)
      next_beta <- beta
      next_phi <- phi
      next_eta <- NULL
    }
    next_p <- haplotype_mass(e$w, design) / (2 * n)
    next_e <- glm_e_step(yy, d, next_beta, next_phi, next_p, design, family, n, next_eta)
    # EM never lowers the likelihood; a step that does, or that reaches
    # fitted means on the boundary (probabilities of 0 or 1, rates of 0),
    # is a coefficient running off to infinity: the fit stops at the last
    # point it reached and is not a maximum.
    if (!is.finite(next_e$loglik) || next_e$loglik < loglik - 1e-10 * n) {
      diverged <- TRUE
      break
    }
    beta <- next_beta
    phi <- next_phi
    p <- next_p
    e <- next_e
    if (m_step$boundary) {
      diverged <- TRUE
      break
    }
  }
  if (diverged) converged <- FALSE
  fit_data <- list(yy = yy, d = d, design = design, family = family, n = n, covariates = covariates, y = y)
  if (!diverged) {
    polished <- polish_glm(list(beta = beta, phi = phi, p = p, e = e), fit_data)
    beta <- polished$beta
    phi <- polished$phi
    p <- polished$p
    e <- polished$e
    steps <- polished$steps
    information <- polished$information
  } else {
    steps <- 0L
    information <- NULL
  }
  loglik <- e$loglik
  w <- numeric(length(live))
  w[live] <- e$w
  names(beta) <- colnames(d)
  rank <- ncol(d)
  dispersion <- if (family$family == "gaussian") phi * n / (n - rank) else 1
  model <- list(
    coefficients = beta, dispersion = dispersion, ml_dispersion = phi, freq = stats::setNames(p, design$labels),
    loglik = loglik, iter = iter, newton_steps = steps, converged = converged, diverged = diverged,
    family = family, n = n, rank = rank,
    df_residual = n - rank, control = control, y = y, covariates = covariates, design = all_pairs$design, weights = w,
    null = if (!is.null(null)) list(loglik = null$loglik, df = null_df(null), converged = null$converged)
  )
  if (nested && converged && !diverged) return(model)
  # The observed information at the maximum (the dispersion at its maximum
  # likelihood value); for a gaussian trait the coefficients' covariance
  # then takes glm()'s residual degrees of freedom, n / (n - rank).
  live_model <- model
  live_model$design <- design
  live_model$weights <- e$w
  if (is.null(information)) {
    model$information <- glm_information(live_model, phi, d)
  } else {
    attr(information, "gradient")[] <- glm_gradient(live_model, phi, d)
    model$information <- information
  }
  model$vcov <- glm_vcov(model$information, rank, colnames(d))
  if (family$family == "gaussian") model$vcov <- model$vcov * (n / (n - rank))
  model$unidentified <- attr(model$vcov, "unidentified")
  attr(model$vcov, "unidentified") <- NULL
  # Coefficients on their way to infinity: the fit has not converged,
  # whatever the change of its log-likelihood. Either large with a larger
  # standard error, or not identified where the means of pairs of weight
  # have stopped responding to the linear predictor (probabilities at 0 or
  # 1, a log mean at 0): the likelihood still rises towards its supremum.
  if (length(model$unidentified) && flat_link(model, all_pairs$d)) model$diverged <- diverged <- TRUE
  if (warn_runaway(model, colnames(design$x))) {
    model$converged <- converged <- FALSE
    model$diverged <- diverged <- TRUE
  }
  if (!converged && !diverged) {
    warning(warningCondition(sprintf("haplotype_glm() did not converge in %d iterations (tolerance %s per subject)",
                                     control$max_iter, format(control$tolerance)),
                             class = "tolvane_convergence_warning"))
  }
  model
}

# Whether the mean of a pair of some weight has stopped responding to its
# linear predictor (d mu / d eta below 1e-8): a fit at the edge of the
# link's range.
flat_link <- function(model, d) {
  slope <- model$family$mu.eta(drop(d %*% model$coefficients))
  any(model$weights > 1e-8 & !(abs(slope) >= 1e-8))
}

# The degrees of freedom of a fit's log-likelihood: the coefficients, the
# variance of a gaussian trait and the free frequencies of the estimated
# haplotypes.
null_df <- function(model) {
  model$rank + (model$family$family == "gaussian") + length(free_frequencies(model$freq)$free)
}

# The rank and aliased columns are those of qr(d), found from the square
# triangle R of a blocked decomposition d P = Q R: qr()'s pivoting and
# tolerance read the columns' norms and their reduction by Householder
# reflections, which the orthogonal Q leaves as they are, so qr() of R (its
# columns back in their order) decides as qr() of d does, at a cost of
# the few columns instead of every pair row.
check_haplotype_columns <- function(d, n_covariates) {
  q <- if (nrow(d) > 4L * ncol(d)) {
    blocked <- qr(d, LAPACK = TRUE)
    triangle <- qr.R(blocked)[, order(blocked$pivot), drop = FALSE]
    qr(triangle)
  } else qr(d)
  if (q$rank < ncol(d)) {
    aliased <- colnames(d)[q$pivot[(q$rank + 1L):ncol(d)]]
    input_error("the haplotype effect%s %s cannot be told apart from the covariates and the other haplotypes in these data",
                if (length(aliased) > 1L) "s" else "", paste0("'", aliased, "'", collapse = ", "))
  }
}

# The pairs `rows` (logical) of a design.
design_pairs <- function(design, rows) {
  for (name in c("subject", "hap1", "hap2", "twice")) design[[name]] <- design[[name]][rows]
  design$x <- design$x[rows, , drop = FALSE]
  design
}

# pi_j = c_j p_a p_b; c_j (2 for two different haplotypes, 1 for a
# homozygote) is kept by the design.
pair_prior <- function(p, design) {
  (design$twice %||% (2 - (design$hap1 == design$hap2))) * p[design$hap1] * p[design$hap2]
}

rowsum_by <- function(x, group, n) group_sums(x, group, n)

# The mass of each haplotype: both copies of every pair, by weight.
haplotype_mass <- function(w, design) {
  rowsum_by(c(w, w), c(design$hap1, design$hap2), length(design$freq))
}

# One weighted fit by glm.fit(). Its own warnings (no convergence, fitted
# probabilities of 0 or 1, step size truncated) are not passed on: fitted
# means on the boundary are returned as `boundary`, and the fit says at its
# end what they mean, by name. Without a start, glm.fit()'s own starting
# values are tried first; a link that they leave outside its domain (a log
# link on a gaussian trait, an identity link for rates) starts from the
# link of the mean trait in the intercept, or a least-squares fit of it.
weighted_glm <- function(d, y, w, start, family) {
  boundary <- FALSE
  run <- function(start) {
    withCallingHandlers(
      stats::glm.fit(d, y, weights = w, start = start, family = family,
                     control = stats::glm.control(epsilon = 1e-14, maxit = 100L)),
      warning = function(cond) {
        if (grepl("numerically 0|fitted rates", conditionMessage(cond))) boundary <<- TRUE
        invokeRestart("muffleWarning")
      })
  }
  if (!is.null(start)) {
    fit <- irls_fit(d, y, w, start, family)
    if (!is.null(fit)) {
      return(list(coefficients = fit$coefficients, boundary = at_boundary(fit$fitted, fit$weights, family)))
    }
  }
  fit <- tryCatch(run(start), error = function(e) e)
  if (inherits(fit, "error") && is.null(start)) {
    boundary <- FALSE
    fit <- tryCatch(run(mean_start(d, y, w, family)), error = function(e) e)
  }
  if (inherits(fit, "error")) {
    fit_error(paste("the %s family with the %s link has no valid fit to these data (%s); a link whose means",
                    "cover the trait's values, such as the canonical one, may fit"),
              family$family, family$link, sub("^glm.fit: ", "", conditionMessage(fit)))
  }
  # A column nonzero only in pairs of weight 0 (a haplotype no subject is
  # likely to carry) has no estimate: glm.fit() gives NA.
  lost <- is.na(fit$coefficients)
  if (any(lost)) {
    input_error(paste("the haplotype effect%s %s cannot be estimated: no subject is likely to carry",
                      "the haplotype; raise 'min_freq' to pool it with the rare ones"),
                if (sum(lost) > 1L) "s" else "", quoted_names(colnames(d)[lost]))
  }
  list(coefficients = fit$coefficients, boundary = boundary || at_boundary(fit$fitted.values, w, family))
}

# The weighted fit of a start inside the link's domain (the M-step's, from
# the last coefficients) by iteratively reweighted least squares on the
# rows of positive weight, glm.fit()'s iteration and stopping rule on the
# deviance, solved by the normal equations of the few columns (a Cholesky
# factor) where glm.fit() takes a QR decomposition of all the rows. Each
# step solves
#   (D' W D) beta = D' W z,   W = w mu'^2 / V,   W z = W eta + w mu' (y - mu) / V,
# so that rows whose mean no longer responds (mu' = 0) drop out without a
# division by 0. It also stops once the coefficients no longer move (a
# deviance whose rounding stays above glm.fit()'s relative 1e-14); the
# identity link of a gaussian trait is one solve (no fitted means: none
# are at a boundary). NULL where a step leaves
# the link's domain, the equations are singular or anything is not finite:
# glm.fit() then fits, with its own remedies and messages.
irls_fit <- function(d, y, w, start, family, max_iter = 100L) {
  if (family$family == "gaussian" && family$link == "identity") {
    # Least squares: rows of weight 0 add exact zeros to the equations.
    r <- tryCatch(chol(weighted_crossprod(d, w)), error = function(e) NULL)
    if (is.null(r)) return(NULL)
    beta <- drop(backsolve(r, backsolve(r, crossprod(d, w * y), transpose = TRUE)))
    if (!all(is.finite(beta))) return(NULL)
    return(list(coefficients = stats::setNames(beta, colnames(d)), fitted = NULL, weights = w))
  }
  good <- w > 0
  zero <- NULL
  if (sum(good) < 0.75 * length(w)) {
    d <- d[good, , drop = FALSE]
    y <- y[good]
    w <- w[good]
  } else if (!all(good)) {
    # Few rows of weight 0: kept, with exact zeros in the equations.
    zero <- which(!good)
  }
  beta <- unname(start)
  eta <- drop(d %*% beta)
  mu <- family$linkinv(eta)
  if (!family$valideta(eta) || !family$validmu(mu)) return(NULL)
  dev <- sum(family$dev.resids(y, mu, w))
  for (iter in seq_len(max_iter)) {
    slope <- family$mu.eta(eta)
    v <- family$variance(mu)
    ww <- w * slope^2 / v
    z <- ww * eta + w * slope * (y - mu) / v
    if (length(zero)) ww[zero] <- z[zero] <- 0
    a <- weighted_crossprod(d, ww)
    rhs <- crossprod(d, z)
    r <- tryCatch(chol(a), error = function(e) NULL)
    if (is.null(r)) return(NULL)
    next_beta <- drop(backsolve(r, backsolve(r, rhs, transpose = TRUE)))
    if (!all(is.finite(next_beta))) return(NULL)
    eta <- drop(d %*% next_beta)
    mu <- family$linkinv(eta)
    if (!family$valideta(eta) || !family$validmu(mu)) return(NULL)
    next_dev <- sum(family$dev.resids(y, mu, w))
    if (!is.finite(next_dev)) return(NULL)
    still <- all(abs(next_beta - beta) <= 1e-13 * pmax(abs(next_beta), 1))
    done <- abs(next_dev - dev) / (abs(next_dev) + 0.1) < 1e-14 || still
    beta <- next_beta
    dev <- next_dev
    if (done) break
  }
  list(coefficients = stats::setNames(beta, colnames(d)), fitted = mu, weights = w)
}

# Fitted means of pairs of any weight at the edge of the family's range:
# probabilities within 10 epsilon of 0 or 1, rates below it (glm.fit()
# warns of these for its binomial and poisson families, not for the quasi
# ones of the M-step).
at_boundary <- function(mu, w, family) {
  eps <- 10 * .Machine$double.eps
  mu <- mu[w > 0]
  if (family$family %in% c("binomial", "quasibinomial")) return(any(mu < eps | mu > 1 - eps))
  if (family$family %in% c("poisson", "quasipoisson")) return(any(mu < eps))
  FALSE
}

# Starting coefficients whose means the link can take: the link of the
# weighted mean trait as the intercept, the rest 0 (or, without an
# intercept column, the least-squares coefficients of that constant).
mean_start <- function(d, y, w, family) {
  # The mean trait, or where the link cannot take it (a log link on a trait
  # of negative mean) the mean of its absolute values, or of its positive
  # ones: any mean inside the link's domain is a valid start.
  means <- c(sum(w * y) / sum(w), sum(w * abs(y)) / sum(w), sum((w * y)[y > 0]) / sum(w[y > 0]))
  etas <- suppressWarnings(family$linkfun(means))
  ok <- vapply(seq_along(etas), function(i) is.finite(etas[i]) && family$valideta(etas[i]) &&
                 family$validmu(family$linkinv(etas[i])), NA)
  if (!any(ok)) {
    fit_error("the %s link cannot take the mean trait, %s: no starting values lie in its domain",
              family$link, format(means[1L]))
  }
  eta <- etas[which(ok)[1L]]
  ones <- which(apply(d, 2L, function(col) all(col == 1)))
  if (length(ones)) return(replace(numeric(ncol(d)), ones[1L], eta))
  unname(qr.coef(qr(d), rep.int(eta, nrow(d))))
}

# The maximum likelihood variance of a gaussian trait (n in the
# denominator, as the likelihood has it); 1 for the other families.
ml_dispersion <- function(y, d, beta, w, family, n, eta = drop(d %*% beta)) {
  if (family$family != "gaussian") return(1)
  mu <- family$linkinv(eta)
  sum(w * (y - mu)^2) / n
}

log_density <- function(y, mu, phi, family, eta = NULL) {
  # The logit link's probabilities from the linear predictor, without the
  # clamping of linkinv() to (eps, 1 - eps): far from 0 the log-likelihood
  # is then that of the coefficients reached.
  if (family$family == "binomial" && family$link == "logit" && !is.null(eta)) {
    # log P(y | eta) is log plogis(eta) for a case and log plogis(-eta) for
    # a control (y is 0 or 1): the sign flips exactly.
    return(stats::plogis(eta * (2 * y - 1), log.p = TRUE))
  }
  # A mean outside the family's range (a negative rate of an identity
  # link, a probability above 1 of a log link, reached by a trial step) has
  # density 0 there.
  switch(family$family,
    gaussian = stats::dnorm(y, mu, sqrt(phi), log = TRUE),
    binomial = ifelse(mu >= 0 & mu <= 1, stats::dbinom(y, 1, pmin(pmax(mu, 0), 1), log = TRUE), -Inf),
    poisson = ifelse(mu >= 0, stats::dpois(y, pmax(mu, 0), log = TRUE), -Inf))
}

# Posterior weights of every pair and the log-likelihood, by subject, with
# the largest term of each subject factored out.
# (`eta`, when given, is d beta.)
glm_e_step <- function(y, d, beta, phi, p, design, family, n, eta = NULL) {
  if (is.null(eta)) eta <- drop(d %*% beta)
  mu <- family$linkinv(eta)
  twice <- design$twice %||% (2 - (design$hap1 == design$hap2))
  # In one compiled pass each, operation for operation:
  #   a <- log(pair_prior(p, design)) + log density;  top <- group maxima of a
  #   shifted <- exp(a - top[subject]);  total <- group sums of shifted
  e <- .Call(C_tolvane_fast_posterior_weights$address, as.double(log_density(y, mu, phi, family, eta)),
             as.double(twice), as.integer(design$hap1), as.integer(design$hap2), as.double(p),
             as.integer(design$subject), as.integer(n))
  list(w = e$w, loglik = sum(e$top + log(e$total)))
}

# A coefficient on its way to infinity, as with a haplotype carried only by
# cases or only by controls: large, with a standard error larger still
# (glm() warns of the same with its fitted probabilities of 0 or 1). A fit
# stopped on its way there (`diverged`) names its largest coefficients.
warn_runaway <- function(model, haplotype_columns) {
  if (model$family$family == "gaussian" && !model$diverged) return(invisible(FALSE))
  est <- model$coefficients
  se <- sqrt(pmax(diag(model$vcov), 0))
  runaway <- abs(est) > 10 & (is.na(se) | se > abs(est))
  if (!model$diverged) runaway <- runaway & names(est) %in% haplotype_columns
  if (model$diverged && !any(runaway)) runaway <- abs(est) == max(abs(est))
  if (!any(runaway)) return(invisible(FALSE))
  warning(warningCondition(sprintf(
    "%sthe coefficient%s of %s run%s off to infinity (a haplotype carried only by cases or only by controls?): %s",
    "haplotype_glm() did not converge: ",
    if (sum(runaway) > 1L) "s" else "", quoted_names(names(est)[runaway]),
    if (sum(runaway) > 1L) "" else "s", "its estimate and standard error mean nothing but the direction"),
    class = c("tolvane_separation_warning", "tolvane_convergence_warning")))
  invisible(TRUE)
}

# 'a', 'b', 'c', 'd', 'e' and 3 more.
quoted_names <- function(x, most = 5L) {
  shown <- paste0("'", utils::head(x, most), "'", collapse = ", ")
  if (length(x) > most) sprintf("%s and %d more", shown, length(x) - most) else shown
}
