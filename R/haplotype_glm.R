# A generalised linear model of a trait on covariates and haplotypes whose
# phase is unknown. Shaped as stats::glm is shaped: this front function
# resolves the family, builds the model frame in the caller's frame (so that
# `subset` and `na.action` work as for glm()), codes the haplotype design of
# every candidate pair, and hands the numbers to the fitter
# (fit_haplotype_glm(), R/glm_fit.R); the result's class carries the methods.
haplotype_glm <- function(formula, data, genotypes, family = stats::gaussian(), base = NULL,
                          min_freq = 0.01, effect = c("additive", "dominant", "recessive"),
                          subset, na.action, control = list(), ...) {
  call <- match.call()
  family <- glm_family(family)
  effect <- match_choice(effect, "effect", c("additive", "dominant", "recessive"))
  min_freq <- check_fraction(min_freq, "min_freq")
  control <- glm_control(control)
  if (missing(genotypes)) input_error("'genotypes' is missing: give the genotype matrix or a fit of estimate_haplotypes()")
  given_fit <- inherits(genotypes, "tolvane_haplotypes")
  dots <- list(...)
  if ("ploidy" %in% names(dots)) refuse_ploidy("haplotype_glm")
  if (given_fit) refuse_fit_kind(genotypes, "haplotype_glm")
  if (given_fit && length(dots)) {
    input_error("'genotypes' is a fit of estimate_haplotypes(): the arguments in '...' (%s) are for fitting genotypes",
                paste0("'", names(dots), "'", collapse = ", "))
  }
  block <- trait_markers(genotypes, dots, "haplotype_glm")
  refuse_haploid_file(block, "haplotype_glm")
  genotypes <- block$genotypes
  dots <- block$dots
  if (!given_fit && !is.matrix(genotypes) && !is.data.frame(genotypes)) {
    input_error("'genotypes' must be a matrix or data frame of genotypes, or a fit of estimate_haplotypes(), not %s",
                class(genotypes)[1L])
  }
  if ("count" %in% names(dots)) {
    input_error("haplotype_glm() does not take 'count': every subject has its own trait value, so give one row per subject")
  }
  subject_ids <- if (given_fit) genotypes$subjects$subject else subject_names(genotypes)

  data <- if (missing(data)) NULL else glm_data(data, genotypes, given_fit, subject_ids)
  mf <- glm_model_frame(call, data, length(subject_ids), parent.frame())
  terms <- attr(mf, "terms")
  if (!is.null(stats::model.offset(mf))) input_error("'formula' has an offset, which haplotype_glm() does not take")
  y <- glm_response(stats::model.response(mf, "any"), family)
  covariates <- covariate_design(terms, mf, "formula")
  check_covariates(covariates)
  rows <- mf[["(tolvane_subject)"]]

  if (given_fit) {
    # The frequencies are those of the model's subjects: a fit of more
    # subjects is refitted on those that the model frame keeps.
    kept <- fit_kept(list(fit = genotypes), seq_along(subject_ids) %in% rows)
    fit <- kept$fit
    pattern <- kept$pattern
  } else {
    fit <- do.call(estimate_haplotypes, c(list(genotypes[rows, , drop = FALSE]), dots))
    pattern <- fit$subjects$pattern
  }
  typed <- !is.na(pattern)
  if (sum(typed) < 2L) input_error("'genotypes' leaves fewer than 2 subjects with genotypes and a complete model row")

  check_base_label(base, fit)
  design <- glm_haplotype_design(fit, pattern[typed], base, min_freq, effect)
  if (!ncol(design$x)) {
    warning(warningCondition(sprintf("the model has no haplotype terms: %s", no_haplotype_text(design)),
                             class = c("tolvane_no_haplotype_warning", "tolvane_warning")))
  }
  model <- fit_haplotype_glm(y[typed], covariates[typed, , drop = FALSE], design, family, control)
  model$call <- call
  model$terms <- terms
  model$xlevels <- stats::.getXlevels(terms, mf)
  model$effect <- effect
  model$min_freq <- min_freq
  model$subjects <- subject_ids[rows][typed]
  model$n_dropped <- c(model = length(subject_ids) - length(rows), genotypes = sum(!typed))
  model$haplotype_fit <- fit
  structure(model, class = "tolvane_glm")
}

glm_family <- function(family) {
  family <- resolve_family(family, c("gaussian", "binomial", "poisson"), "haplotype_glm", note = ", with any link")
  family
}

glm_control <- function(control) {
  if (!is.list(control)) input_error("'control' must be a list, not %s", class(control)[1L])
  unknown <- setdiff(names(control), c("tolerance", "max_iter"))
  if (length(unknown)) input_error("'control' has unknown element%s %s; it takes 'tolerance' and 'max_iter'",
                                   if (length(unknown) > 1L) "s" else "", paste0("'", unknown, "'", collapse = ", "))
  list(tolerance = check_number(control$tolerance %||% 1e-8, "control$tolerance", lower = 0),
       max_iter = check_count(control$max_iter %||% 500L, "control$max_iter", lower = 1))
}

# The rows of `data` are the subjects in the order of the genotype rows,
# matched by row names when both have them.
glm_data <- function(data, genotypes, given_fit, subject_ids) {
  if (!is.data.frame(data)) {
    if (is.list(data) || is.environment(data)) return(data)
    input_error("'data' must be a data frame, not %s", class(data)[1L])
  }
  named <- !given_fit && !is.null(rownames(genotypes)) ||
    given_fit && !is.null(genotypes$subjects$subject)
  if (named && !is.null(data_row_keys(data, subject_ids))) {
    at <- match(subject_ids, rownames(data))
    if (anyNA(at)) {
      i <- which(is.na(at))[1L]
      input_error("'data' has no row named '%s', the subject of genotype row %d", subject_ids[i], i)
    }
    return(data[at, , drop = FALSE])
  }
  if (nrow(data) != length(subject_ids)) {
    input_error("'data' has %d rows but 'genotypes' has %d subjects; its rows are the subjects in genotype order",
                nrow(data), length(subject_ids))
  }
  data
}

# The model frame as glm() builds it, with one more column: the genotype row
# of each subject, so that the rows that subset and na.action leave can be
# found among the genotypes.
glm_model_frame <- function(call, data, n, env) {
  mf <- call[c(1L, match(c("formula", "subset", "na.action"), names(call), 0L))]
  if (is.null(call$formula)) input_error("'formula' is missing")
  if (!is.null(data)) mf$data <- data
  mf$drop.unused.levels <- TRUE
  mf$tolvane_subject <- seq_len(n)
  mf[[1L]] <- quote(stats::model.frame)
  tryCatch(eval(mf, env), error = function(e) {
    input_error("'formula' cannot be evaluated with 'data': %s", conditionMessage(e))
  })
}

# The response as a numeric vector the family can take: a two-level factor
# or a logical for binomial (the second level is 1), whole numbers of 0 or
# more for poisson.
glm_response <- function(y, family) {
  if (is.null(y)) input_error("'formula' has no response")
  if (is.matrix(y)) input_error("'formula' has a matrix response; haplotype_glm() takes one value per subject")
  if (family$family == "binomial") {
    if (is.character(y)) y <- factor(y)
    if (is.factor(y)) {
      if (nlevels(y) != 2L) {
        input_error("'formula' has a response of %d levels; a binomial trait takes two", nlevels(y))
      }
      y <- as.double(as.integer(y) - 1L)
    } else if (is.logical(y)) {
      y <- as.double(y)
    } else if (!is.numeric(y) || any(y != 0 & y != 1)) {
      input_error("'formula' has a response that a binomial trait cannot take: give 0/1, logical or two levels")
    }
  } else if (!is.numeric(y)) {
    input_error("'formula' has a %s response; the %s family takes numbers", class(y)[1L], family$family)
  }
  if (any(!is.finite(y))) {
    input_error("'formula' has a response that is not finite (subject %d: %s)", first_bad(!is.finite(y)),
                format(y[first_bad(!is.finite(y))]))
  }
  if (family$family == "poisson" && any(y < 0 | y != round(y))) {
    input_error("'formula' has a response that a poisson trait cannot take: whole numbers of 0 or more")
  }
  if (length(unique(y)) < 2L) input_error("the response is constant: there is nothing to model")
  as.double(y)
}

check_covariates <- function(x) {
  bad <- !is.finite(x)
  if (any(bad)) {
    at <- which(bad, arr.ind = TRUE)[1L, ]
    input_error("'formula' has a covariate '%s' that is not finite (subject %d: %s)", colnames(x)[at[2L]],
                at[1L], format(x[at[1L], at[2L]]))
  }
  q <- qr(x)
  if (q$rank < ncol(x)) {
    aliased <- colnames(x)[q$pivot[(q$rank + 1L):ncol(x)]]
    input_error("'formula' has collinear covariates: %s %s a combination of the others",
                paste0("'", aliased, "'", collapse = ", "), if (length(aliased) > 1L) "are each" else "is")
  }
}

# The model matrix of a model frame. A factor left with one level (once
# the missing values are out) has no contrast: refused by name.
covariate_design <- function(terms, mf, arg) {
  single <- vapply(mf, function(col) (is.factor(col) || is.character(col)) && length(unique(col[!is.na(col)])) < 2L, NA)
  single <- intersect(names(mf)[single], attr(terms, "term.labels"))
  if (length(single)) {
    col <- mf[[single[1L]]]
    input_error(paste("'%s' has the factor '%s' with the one level '%s' among the %s kept: a factor needs two",
                      "levels or more to have an effect; leave it out of the model"),
                arg, single[1L], as.character(col[!is.na(col)][1L]), plural(nrow(mf), "subject"))
  }
  stats::model.matrix(terms, mf)
}

# Why a design has no haplotype column.
no_haplotype_text <- function(design) {
  estimated <- sum(design$freq >= estimation_threshold)
  if (estimated == 1L) sprintf("the genotypes leave one haplotype, %s (a monomorphic window)", design$base)
  else sprintf("of the %d haplotypes estimated, only the base %s reaches 'min_freq'", estimated, design$base)
}
