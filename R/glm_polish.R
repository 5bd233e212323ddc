# EM crawls along the ridges that unknown phases leave in the likelihood:
# where it stops by its tolerance, the estimate can still lie far enough
# from the maximum that the observed information there is not positive
# definite, and standard errors come out NaN. Damped Newton steps
# (Levenberg-Marquardt) on the coefficients, the gaussian dispersion and
# the free frequencies finish the climb: the step solves
#   (I + lambda diag|I|) delta = gradient,
# with I Louis's observed information and the gradient the sum of the
# subjects' posterior expected scores, taken where it keeps the dependent
# frequency positive and raises the log-likelihood, lambda shrinking after
# each success and growing after each failure.
# Near the maximum lambda reaches 0 and the steps are Newton's, which
# converge quadratically.
polish_glm <- function(state, fit_data, max_steps = 50L) {
  gaussian <- fit_data$family$family == "gaussian"
  lambda <- 0
  steps <- 0L
  for (step in seq_len(max_steps)) {
    info <- glm_information(state_model(state, fit_data), state$phi, fit_data$d)
    gradient <- attr(info, "gradient")
    free <- free_frequencies(state$p)
    repeat {
      candidate <- newton_move(state, info, gradient, lambda, free, gaussian, fit_data)
      if (!is.null(candidate) && (candidate$e$loglik >= state$e$loglik || within_rounding(candidate, state))) break
      lambda <- if (lambda == 0) 1e-6 else 10 * lambda
      if (lambda > 1e10) return(c(state, list(steps = steps)))
    }
    gain <- candidate$e$loglik - state$e$loglik
    moved <- max(abs(c(candidate$beta - state$beta, candidate$phi - state$phi, candidate$p - state$p)) /
                   pmax(1, abs(c(state$beta, state$phi, state$p))))
    state <- candidate
    steps <- steps + 1L
    # A Newton step that moved no parameter by more than 1e-9 of its size
    # (or 1e-9 where smaller) ends the climb: the next would be smaller
    # still, and the information taken before it stands for the point's,
    # to that relative size.
    if (lambda == 0 && moved <= 1e-9) return(c(state, list(steps = steps, information = info)))
    lambda <- if (lambda <= 1e-6) 0 else lambda / 10
    if (lambda == 0 && gain < 1e-12 * fit_data$n) break
  }
  c(state, list(steps = steps))
}

# Near the maximum the change of the log-likelihood over a step falls to
# the rounding of its sum: a step that moves no parameter by more than
# 1e-6 of its size (or 1e-6 where smaller) and lowers the log-likelihood by
# no more than 1e-14 of it is a step within that noise, and is taken
# (refusing it on a lost last bit would stall the climb short of the
# maximum, with damping that grows for nothing).
within_rounding <- function(candidate, state) {
  moved <- max(abs(c(candidate$beta - state$beta, candidate$phi - state$phi, candidate$p - state$p)) /
                 pmax(1, abs(c(state$beta, state$phi, state$p))))
  moved <= 1e-6 && candidate$e$loglik >= state$e$loglik - 1e-14 * max(1, abs(state$e$loglik))
}

newton_move <- function(state, info, gradient, lambda, free, gaussian, fit_data) {
  a <- info + lambda * diag(abs(diag(info)), nrow(info))
  s <- 1 / sqrt(abs(diag(a)))
  if (any(!is.finite(s))) return(NULL)
  delta <- tryCatch(solve(a * outer(s, s), gradient * s) * s, error = function(e) NULL)
  if (is.null(delta) || any(!is.finite(delta))) return(NULL)
  k <- length(state$beta)
  beta <- state$beta + delta[seq_len(k)]
  phi <- if (gaussian) state$phi + delta[k + 1L] else state$phi
  dq <- delta[k + gaussian + seq_along(free$free)]
  # A frequency whose maximum lies on the boundary is stepped past 0: it is
  # set to 0 there, where it stays, held like the haplotypes below the
  # estimation threshold.
  p <- state$p
  p[free$free] <- pmax(p[free$free] + dq, 0)
  p[free$reference] <- 0
  p[free$reference] <- 1 - sum(p)
  if (!(p[free$reference] > 0) || !(phi > 0)) return(NULL)
  e <- glm_e_step(fit_data$yy, fit_data$d, beta, phi, p, fit_data$design, fit_data$family, fit_data$n)
  if (!is.finite(e$loglik)) return(NULL)
  list(beta = beta, phi = phi, p = p, e = e)
}

# What glm_information() reads of a model, at the state's parameters.
state_model <- function(state, fit_data) {
  list(design = fit_data$design, family = fit_data$family, weights = state$e$w,
       covariates = fit_data$covariates, y = fit_data$y, coefficients = state$beta,
       freq = stats::setNames(state$p, fit_data$design$labels))
}
