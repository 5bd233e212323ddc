# Haplotype frequencies by group, and the likelihood-ratio test that they
# are the same in every group: separate fits against one pooled fit of the
# same subjects, each the maximum over the frequencies of its subjects'
# genotype likelihood, so that twice the difference of log-likelihoods is
# asymptotically chi-squared with (haplotypes estimated in the pooled fit
# - 1) x (groups - 1) degrees of freedom.
compare_haplotypes <- function(genotypes, group, n_perm = 0, ...) {
  call <- match.call()
  n_perm <- check_count(n_perm, "n_perm", lower = 0)
  source <- genotype_source(genotypes, list(...), "compare_haplotypes", counts_allowed = TRUE)
  if (!is.null(source$fit) && source$fit$n_counted != source$fit$n_subjects - source$fit$n_uninformative) {
    input_error(paste(
      "'genotypes' is a fit whose rows stand for several subjects ('count'), and a fit does not keep",
      "the count of each row; give the genotypes with 'count' instead"
    ))
  }
  group <- check_group(subject_rows(group, "group", source))
  reason <- ifelse(is.na(group), "group", ifelse(has_genotypes(source), "", "genotypes"))
  keep <- reason == ""
  left_out <- vapply(c("group", "genotypes"), function(r) sum(reason == r), 0L)
  group <- droplevels(group[keep])
  if (nlevels(group) < 2L) {
    input_error("'group' has %s among the subjects kept; a comparison needs two or more",
                if (nlevels(group)) sprintf("the one value '%s'", levels(group)) else "no value")
  }
  pooled <- fit_kept(source, keep)
  count <- if (!is.null(source$g)) source$g$count[keep] else rep.int(1L, sum(keep))
  settings <- pooled$fit$settings
  n_patterns <- length(pooled$fit$patterns$count)
  by_group <- group_counts(pooled$pattern, as.integer(group), count, n_patterns, nlevels(group))
  fits <- lapply(seq_len(nlevels(group)), function(k) {
    fit_genotypes(pattern_genotypes(pooled$fit, by_group[, k]), settings)
  })
  names(fits) <- levels(group)
  separate <- sum(vapply(fits, `[[`, 0, "loglik"))
  # EM from any start only climbs, so the gain is 0 or more but for rounding.
  statistic <- max(2 * (separate - pooled$fit$loglik), 0)
  df <- (sum(estimated_haplotypes(pooled$fit)) - 1L) * (nlevels(group) - 1L)

  permutation <- NULL
  if (n_perm > 0L) {
    subjects <- rep.int(pooled$pattern, count)
    labels <- rep.int(as.integer(group), count)
    runs <- run_permutations(n_perm, permuted_comparisons, fit = pooled$fit, pattern = subjects,
                             group = labels, n_groups = nlevels(group), settings = settings)
    permutation <- list(p_value = permutation_p(runs$statistics[, 1L], statistic), n_perm = n_perm,
                        statistics = runs$statistics[, 1L], seeds = runs$seeds)
  }

  structure(list(
    test = data.frame(statistic = statistic, df = df, p_value = stats::pchisq(statistic, df, lower.tail = FALSE)),
    haplotypes = frequency_table(pooled$fit, fits),
    permutation = permutation,
    groups = data.frame(group = levels(group), subjects = as.vector(rowsum(as.double(count), group)),
                        loglik = vapply(fits, `[[`, 0, "loglik"), row.names = NULL, stringsAsFactors = FALSE),
    loglik = c(pooled = pooled$fit$loglik, separate = separate),
    n = sum(as.double(count)), left_out = left_out, fit = pooled$fit, group_fits = fits, call = call
  ), class = "tolvane_comparison")
}

# Subjects counted by pattern and group: patterns x groups.
group_counts <- function(pattern, group, count, n_patterns, n_groups) {
  cells <- pattern + n_patterns * (group - 1L)
  matrix(sum_by_code(as.double(count), cells, n_patterns * n_groups), n_patterns, n_groups)
}

# Frequencies of the haplotypes estimated in the pooled fit or in a group,
# in the pooled order; the difference is the second group's less the
# first's for two groups, and the largest less the smallest for more.
frequency_table <- function(pooled, fits) {
  estimated <- unique(c(names(pooled$freq)[estimated_haplotypes(pooled)],
                        unlist(lapply(fits, function(f) names(f$freq)[estimated_haplotypes(f)]))))
  labels <- names(pooled$freq)[names(pooled$freq) %in% estimated]
  freqs <- vapply(fits, function(f) unname(f$freq[labels]), numeric(length(labels)))
  freqs <- matrix(freqs, length(labels), dimnames = list(NULL, names(fits)))
  freqs[is.na(freqs)] <- 0
  difference <- if (ncol(freqs) == 2L) freqs[, 2L] - freqs[, 1L] else apply(freqs, 1L, max) - apply(freqs, 1L, min)
  table <- data.frame(label = labels, pooled = unname(pooled$freq[labels]), stringsAsFactors = FALSE)
  cbind(table, as.data.frame(freqs, optional = TRUE), difference = difference)
}

# Twice the log-likelihood gain of separate fits over the pooled one for
# `size` permutations of the group labels over the subjects.
permuted_comparisons <- function(size, fit, pattern, group, n_groups, settings) {
  n_patterns <- length(fit$patterns$count)
  ones <- rep.int(1L, length(pattern))
  cbind(statistic = vapply(seq_len(size), function(i) {
    by_group <- group_counts(pattern, group[sample.int(length(group))], ones, n_patterns, n_groups)
    separate <- sum(vapply(seq_len(n_groups), function(k) {
      fit_genotypes(pattern_genotypes(fit, by_group[, k]), settings)$loglik
    }, 0))
    2 * (separate - fit$loglik)
  }, 0))
}
