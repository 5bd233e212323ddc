coef.tolvane_glm <- function(object, ...) {
  check_no_dots(list(...))
  object$coefficients
}

vcov.tolvane_glm <- function(object, ...) {
  check_no_dots(list(...))
  object$vcov
}

nobs.tolvane_glm <- function(object, ...) {
  check_no_dots(list(...))
  object$n
}

# The joint log-likelihood of traits and genotypes. Its degrees of freedom
# count the coefficients, the variance of a gaussian trait and the free
# frequencies of the estimated haplotypes.
logLik.tolvane_glm <- function(object, ...) {
  check_no_dots(list(...))
  df <- object$rank + (object$family$family == "gaussian") +
    length(free_frequencies(object$freq)$free)
  structure(object$loglik, df = df, nobs = object$n, class = "logLik")
}

# Wald statistics: t on the residual degrees of freedom for a gaussian trait
# (whose dispersion is estimated), z otherwise, as summary.glm() has them.
coefficient_table <- function(object) {
  est <- object$coefficients
  se <- standard_errors(object$vcov)
  stat <- est / se
  if (object$family$family == "gaussian") {
    p <- 2 * stats::pt(-abs(stat), object$df_residual)
    names_stat <- c("t value", "Pr(>|t|)")
  } else {
    p <- 2 * stats::pnorm(-abs(stat))
    names_stat <- c("z value", "Pr(>|z|)")
  }
  table <- cbind(est, se, stat, p)
  dimnames(table) <- list(names(est), c("Estimate", "Std. Error", names_stat))
  table
}

# The square roots of the variances; a variance that is NA or not positive
# (a parameter the data do not identify) gives NA.
standard_errors <- function(v) {
  d <- diag(v)
  ifelse(is.finite(d) & d > 0, sqrt(pmax(d, 0)), NA_real_)
}

summary.tolvane_glm <- function(object, ...) {
  check_no_dots(list(...))
  structure(list(model = object, coefficients = coefficient_table(object)), class = "summary.tolvane_glm")
}

print.summary.tolvane_glm <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  digits <- check_digits(digits)
  check_no_dots(list(...))
  print_glm_heading(x$model)
  cat("\nCoefficients:\n")
  stats::printCoefmat(x$coefficients, digits = digits)
  print_glm_footing(x$model, digits)
  invisible(x)
}

print.tolvane_glm <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  digits <- check_digits(digits)
  check_no_dots(list(...))
  print_glm_heading(x)
  cat("\nCoefficients:\n")
  print(format(x$coefficients, digits = digits), quote = FALSE)
  print_glm_footing(x, digits)
  invisible(x)
}

print_glm_heading <- function(x) {
  cat(sprintf("Haplotype GLM (%s, %s link, %s effects) %s\n",
              x$family$family, x$family$link, x$effect, glm_phase_text(x)))
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  if (!ncol(x$design$x)) {
    cat(sprintf("No haplotype terms: %s\n", no_haplotype_text(x$design)))
  } else {
    # Only haplotypes the genotype fit estimates are counted; those below
    # the estimation threshold are in no subject's likely pairs.
    rare <- sum(x$design$freq[match(x$design$rare, x$design$labels)] >= estimation_threshold)
    cat(sprintf("Base haplotype %s; %s pooled as 'rare' (frequency below %s)\n", x$design$base,
                plural(rare, "estimated haplotype"), format(x$min_freq)))
  }
  if (length(x$unidentified)) {
    cat(sprintf("Not identified by these data (no standard errors): %s\n", quoted_names(x$unidentified)))
  }
}

# How the fit treats phase: a subject with more than one candidate pair has
# its phase open, and EM weighs its pairs; with none open (every phase
# known, from phased calls or from genotypes heterozygous at one marker at
# most) the fit is the plain GLM on the haplotype dosages.
glm_phase_text <- function(x) {
  subject <- x$design$subject
  open <- sum(tabulate(subject, max(c(0L, subject))) > 1L)
  known <- identical(x$haplotype_fit$phase, "known")
  if (!open) return(if (known) "on haplotypes of known phase" else "on haplotypes whose phase the genotypes fix")
  sprintf("by EM over the phases the %s leave open (%s)", if (known) "phased calls" else "genotypes",
          plural(open, "subject"))
}

print_glm_footing <- function(x, digits) {
  dropped <- x$n_dropped
  cat(sprintf("\n%s; left out: %d by the model frame (subset, missing values), %d without genotypes\n",
              plural(x$n, "subject"), dropped[["model"]], dropped[["genotypes"]]))
  if (x$family$family == "gaussian") {
    cat(sprintf("Dispersion %s (residual sum of squares over %d residual degrees of freedom)\n",
                format(x$dispersion, digits = digits), x$df_residual))
  }
  cat(sprintf("Log-likelihood %s (df %d); %s after %d EM iterations\n",
              format(x$loglik, digits = digits + 3L), attr(stats::logLik(x), "df"),
              if (x$converged) "converged" else if (isTRUE(x$diverged)) "NOT converged (a coefficient runs off to infinity)"
              else "NOT converged", x$iter))
}

confint.tolvane_glm <- function(object, parm, level = 0.95, ...) {
  check_no_dots(list(...))
  level <- check_fraction(level, "level")
  est <- object$coefficients
  if (missing(parm)) parm <- names(est)
  if (is.numeric(parm)) parm <- names(est)[parm]
  if (!is.character(parm) || anyNA(match(parm, names(est)))) {
    input_error("'parm' must name coefficients of the model (%s)", paste0("'", names(est), "'", collapse = ", "))
  }
  z <- stats::qnorm(1 - (1 - level) / 2)
  se <- standard_errors(object$vcov)[parm]
  ci <- cbind(est[parm] - z * se, est[parm] + z * se)
  pct <- paste(format(100 * c((1 - level) / 2, 1 - (1 - level) / 2), trim = TRUE, scientific = FALSE, digits = 3), "%")
  dimnames(ci) <- list(parm, pct)
  ci
}

# Likelihood-ratio tests. One model is tested against the model without
# haplotype effects on the same subjects (the covariates' GLM, with the
# frequencies estimated from the genotypes alone); several are compared in
# the order given.
anova.tolvane_glm <- function(object, ...) {
  models <- c(list(object), list(...))
  if (!all(vapply(models, inherits, logical(1), "tolvane_glm"))) {
    input_error("anova() compares haplotype_glm() fits only")
  }
  n <- vapply(models, function(m) m$n, numeric(1))
  if (any(n != n[1L])) input_error("the models were fitted to different numbers of subjects (%s)", paste(n, collapse = ", "))
  ll <- vapply(models, function(m) as.double(stats::logLik(m)), numeric(1))
  df <- vapply(models, function(m) attr(stats::logLik(m), "df"), numeric(1))
  if (length(models) == 1L) {
    # The model without haplotypes is the one this fit started from.
    null <- object$null %||% list(loglik = object$loglik, df = df)
    ll <- c(null$loglik, ll)
    df <- c(null$df, df)
  }
  # Each model against the one before, the larger (more degrees of
  # freedom) against the smaller: the statistic is twice the larger's gain.
  ddf <- c(NA, diff(df))
  lrt <- c(NA, 2 * diff(ll)) * c(NA, ifelse(diff(df) < 0, -1, 1))
  # A larger model below a smaller one is no test: the two are not nested,
  # or a fit is short of its maximum. Within rounding of the log-likelihood
  # the statistic is 0.
  rounding <- c(NA, 2e-8 * pmax(abs(ll[-1L]), 1))
  negative <- !is.na(lrt) & lrt < 0
  lrt[negative & -lrt <= rounding] <- 0
  below <- !is.na(lrt) & lrt < 0
  if (any(below)) {
    warning(warningCondition(sprintf(paste(
      "model %s and the one before it: the larger has the lower log-likelihood; not nested, or a fit short of",
      "its maximum; no statistic"), paste(which(below), collapse = ", ")), class = "tolvane_anova_warning"))
    lrt[below] <- NA
  }
  p <- rep(NA_real_, length(lrt))
  tested <- !is.na(lrt) & !is.na(ddf) & ddf != 0
  p[tested] <- stats::pchisq(lrt[tested], abs(ddf[tested]), lower.tail = FALSE)
  table <- data.frame(df = df, logLik = ll, Df = ddf, LRT = lrt, "Pr(>Chi)" = p, check.names = FALSE)
  rownames(table) <- if (...length()) paste("model", seq_along(models)) else c("without haplotypes", "with haplotypes")
  structure(table, heading = "Likelihood-ratio tests of haplotype GLMs\n", class = c("anova", "data.frame"))
}

# Predictions for new covariates and haplotype pairs (columns `hap1` and
# `hap2` of newdata, as labels), or, without newdata, each subject's
# expectation over its candidate pairs under the posterior weights.
predict.tolvane_glm <- function(object, newdata = NULL, type = c("link", "response"), ...) {
  check_no_dots(list(...))
  type <- match_choice(type, "type", c("link", "response"))
  if (is.null(newdata)) {
    d <- cbind(object$covariates[object$design$subject, , drop = FALSE], object$design$x)
    eta <- drop(d %*% object$coefficients)
    value <- if (type == "link") eta else object$family$linkinv(eta)
    out <- rowsum_by(object$weights * value, object$design$subject, object$n)
    names(out) <- object$subjects
    return(out)
  }
  if (!is.data.frame(newdata)) input_error("'newdata' must be a data frame, not %s", class(newdata)[1L])
  if (!all(c("hap1", "hap2") %in% names(newdata))) {
    input_error("'newdata' must have columns 'hap1' and 'hap2' holding haplotype labels")
  }
  terms <- stats::delete.response(object$terms)
  mf <- tryCatch(stats::model.frame(terms, newdata, na.action = stats::na.pass, xlev = object$xlevels),
                 error = function(e) input_error("'newdata' does not fit the model's covariates: %s", conditionMessage(e)))
  z <- stats::model.matrix(terms, mf)
  codes <- lapply(c("hap1", "hap2"), function(col) {
    at <- match(as.character(newdata[[col]]), object$design$labels)
    if (anyNA(at)) {
      i <- which(is.na(at))[1L]
      input_error("'newdata$%s' holds '%s' at row %d, which is not a haplotype of the fit", col, newdata[[col]][i], i)
    }
    object$design$column[at]
  })
  x <- dosage_matrix(codes[[1L]], codes[[2L]], ncol(object$design$x), object$effect)
  eta <- drop(cbind(z, x) %*% object$coefficients)
  if (type == "link") eta else object$family$linkinv(eta)
}
