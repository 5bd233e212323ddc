# Score tests of association between a trait and haplotypes whose phase
# is unknown (Schaid et al. 2002); the mathematics is in score_terms.R.
haplotype_score <- function(genotypes, trait, covariates = NULL, family = c("gaussian", "binomial"),
                            effect = c("additive", "dominant", "recessive"), min_count = 5, n_perm = 0,
                            ...) {
  call <- match.call()
  if (identical(family, c("gaussian", "binomial"))) family <- "gaussian"
  family <- resolve_family(family, c("gaussian", "binomial"), "haplotype_score",
                           links = c(gaussian = "identity", binomial = "logit"))$family
  effect <- match_choice(effect, "effect", c("additive", "dominant", "recessive"))
  min_count <- check_number(min_count, "min_count", lower = 0)
  n_perm <- check_n_perm(n_perm)
  source <- genotype_source(genotypes, list(...), "haplotype_score", counts_allowed = FALSE)
  y <- check_trait(subject_rows(trait, "trait", source), family)
  z <- if (!is.null(covariates)) covariate_matrix(subject_rows(covariates, "covariates", source))

  # Subjects left out, each counted under the first reason that applies.
  no_covariate <- if (is.null(z)) logical(length(y)) else rowSums(is.na(z)) > 0
  reason <- ifelse(is.na(y), "trait", ifelse(no_covariate, "covariates", ifelse(has_genotypes(source), "", "genotypes")))
  keep <- reason == ""
  left_out <- vapply(c("trait", "covariates", "genotypes"), function(r) sum(reason == r), 0L)
  if (!any(keep)) input_error("'trait' leaves no subject: every one lacks the trait, a covariate or genotypes")
  x <- null_design(y[keep], if (!is.null(z)) z[keep, , drop = FALSE], family)
  null <- null_model(y[keep], x, family)
  kept <- fit_kept(source, keep)

  design <- design_columns(kept$fit, effect, min_count)
  if (length(design$labels) == design$pooled) {
    input_error("'min_count' is %s, more than the expected count of every haplotype", format(min_count))
  }
  terms <- score_terms(kept$fit, design)
  gg_root <- inverse_root(crossprod(x * null$w, x))
  observed <- score_statistics(terms, list(trait_sums(null, x, kept$pattern)), gg_root)[[1L]]

  permutation <- NULL
  if (n_perm > 0L) {
    check_permutation_size(n_perm, sum(keep), "haplotype_score")
    runs <- run_permutations(n_perm, permuted_scores, terms = terms, null = null, x = x,
                             pattern = kept$pattern, gg_root = gg_root)
    max_z <- max_abs_z(observed$z)
    permutation <- list(
      p_values = data.frame(statistic = c("global", "max"), observed = c(observed$statistic, max_z),
                            p_value = c(permutation_p(runs$statistics[, 1L], observed$statistic),
                                        permutation_p(runs$statistics[, 2L], max_z))),
      n_perm = n_perm, statistics = runs$statistics, seeds = runs$seeds
    )
  }

  structure(list(
    global = data.frame(statistic = observed$statistic, df = observed$df,
                        p_value = if (observed$df > 0L) stats::pchisq(observed$statistic, observed$df, lower.tail = FALSE)
                                  else NA_real_),
    haplotypes = data.frame(label = design$labels, freq = design$freq, count = design$count,
                            statistic = observed$z, p_value = 2 * stats::pnorm(-abs(observed$z)),
                            stringsAsFactors = FALSE),
    permutation = permutation,
    score = stats::setNames(observed$score, design$labels),
    variance = structure(observed$variance, dimnames = list(design$labels, design$labels)),
    family = family, effect = effect, min_count = min_count,
    null = list(coefficients = null$coefficients, dispersion = null$dispersion, converged = null$converged),
    n = sum(keep), left_out = left_out, fit = kept$fit, call = call
  ), class = "tolvane_score")
}

# The global statistic and the largest |z| of `size` permutations of the
# trait (with the covariates, as one row per subject) against the
# genotypes.
permuted_scores <- function(size, terms, null, x, pattern, gg_root) {
  n <- length(pattern)
  sums <- lapply(seq_len(size), function(i) trait_sums(null, x, pattern, sample.int(n)))
  stats <- score_statistics(terms, sums, gg_root)
  cbind(global = vapply(stats, `[[`, 0, "statistic"),
        max = vapply(stats, function(s) max_abs_z(s$z), 0))
}
