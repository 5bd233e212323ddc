# Haplotype frequencies by group, and the likelihood-ratio test that they
# are the same in every group: separate fits against one pooled fit of the
# same subjects, each the maximum over the frequencies of its subjects'
# genotype likelihood, so that twice the difference of log-likelihoods is
# asymptotically chi-squared with (haplotypes estimated in the pooled fit
# - 1) x (groups - 1) degrees of freedom.
compare_haplotypes <- function(genotypes, group, n_perm = 0, ...) {
  call <- match.call()
  n_perm <- check_n_perm(n_perm)
  # Haploid subjects, given or from a file, take the path of compare_ploidy.R.
  dots <- list(...)
  haploid <- compare_with_ploidy(genotypes, group, n_perm, dots, call)
  if (!is.null(haploid)) return(haploid)
  dots$ploidy <- NULL
  source <- genotype_source(genotypes, dots, "compare_haplotypes", counts_allowed = TRUE)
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
  # Each group is also fitted from the pooled frequencies: EM from there
  # only climbs, so the better of the two starts never ends below the
  # pooled fit's share of the group, and the statistic is 0 or more but for
  # rounding. A group's own start can stop at a local maximum below it.
  from_pooled <- lapply(seq_len(nlevels(group)), function(k) pooled_start_fit(pooled$fit, by_group[, k], settings))
  own <- vapply(fits, `[[`, 0, "loglik")
  # The pooled start is taken where it ends higher by more than the
  # tolerance: a better maximum, not another end of the same climb.
  margin <- settings$tolerance * colSums(by_group)
  start_pooled <- vapply(from_pooled, `[[`, 0, "loglik") > own + margin
  group_loglik <- ifelse(start_pooled, vapply(from_pooled, `[[`, 0, "loglik"), own)
  group_freq <- lapply(seq_along(fits), function(k) {
    if (start_pooled[k]) from_pooled[[k]]$freq else fits[[k]]$freq[estimated_haplotypes(fits[[k]])]
  })
  names(group_freq) <- levels(group)
  separate <- sum(group_loglik)
  statistic <- max(2 * (separate - pooled$fit$loglik), 0)
  df <- (sum(estimated_haplotypes(pooled$fit)) - 1L) * (nlevels(group) - 1L)
  if (df == 0L) {
    statistic <- 0
    no_test_warning(sum(estimated_haplotypes(pooled$fit)))
  }

  permutation <- NULL
  if (n_perm > 0L && df > 0L) {
    check_permutation_size(n_perm, sum(as.double(count)), "compare_haplotypes")
    subjects <- rep.int(pooled$pattern, count)
    labels <- rep.int(as.integer(group), count)
    runs <- run_permutations(n_perm, permuted_comparisons, fit = pooled$fit, pattern = subjects,
                             group = labels, n_groups = nlevels(group), settings = settings)
    permutation <- list(p_value = permutation_p(runs$statistics[, 1L], statistic), n_perm = n_perm,
                        statistics = runs$statistics[, 1L], seeds = runs$seeds)
  }

  structure(list(
    test = data.frame(statistic = statistic, df = df,
                      p_value = if (df > 0L) stats::pchisq(statistic, df, lower.tail = FALSE) else NA_real_),
    haplotypes = frequency_table(pooled$fit, group_freq),
    permutation = permutation,
    groups = data.frame(group = levels(group), subjects = as.vector(rowsum(as.double(count), group)),
                        loglik = group_loglik, start = ifelse(start_pooled, "pooled", "own"),
                        row.names = NULL, stringsAsFactors = FALSE),
    loglik = c(pooled = pooled$fit$loglik, separate = separate),
    n = sum(as.double(count)), left_out = left_out, fit = pooled$fit, group_fits = fits, call = call
  ), class = "tolvane_comparison")
}

# Subjects counted by pattern and group: patterns x groups.
group_counts <- function(pattern, group, count, n_patterns, n_groups) {
  cells <- pattern + n_patterns * (group - 1L)
  matrix(sum_by_code(as.double(count), cells, n_patterns * n_groups), n_patterns, n_groups)
}

# Frequencies of the haplotypes estimated in the pooled fit or in a group
# (`freqs`, each group's estimated haplotypes), in the pooled order; a
# haplotype a group does not estimate has frequency 0 there. The difference
# is the second group's less the first's for two groups, and the largest
# less the smallest for more.
frequency_table <- function(pooled, group_freq) {
  estimated <- unique(c(names(pooled$freq)[estimated_haplotypes(pooled)], unlist(lapply(group_freq, names))))
  labels <- names(pooled$freq)[names(pooled$freq) %in% estimated]
  freqs <- vapply(group_freq, function(f) unname(f[labels]), numeric(length(labels)))
  freqs <- matrix(freqs, length(labels), dimnames = list(NULL, names(group_freq)))
  freqs[is.na(freqs)] <- 0
  difference <- if (ncol(freqs) == 2L) freqs[, 2L] - freqs[, 1L] else apply(freqs, 1L, max) - apply(freqs, 1L, min)
  table <- data.frame(label = labels, pooled = unname(pooled$freq[labels]), stringsAsFactors = FALSE)
  cbind(table, as.data.frame(freqs, optional = TRUE), difference = difference)
}

# EM on the pooled fit's candidate pairs with one group's counts of the
# patterns, started from the pooled fit's posteriors (its frequencies).
# Returns the log-likelihood and the frequencies at or above the estimation
# threshold, named, most frequent first.
pooled_start_fit <- function(fit, count, settings) {
  # Patterns the group lacks are left out: their pairs would carry no weight
  # but could underflow as the group's frequencies leave them.
  present <- which(count > 0)
  pairs <- fit$pairs[fit$pairs$pattern %in% present, , drop = FALSE]
  subject <- match(pairs$pattern, present)
  labels <- levels(pairs$hap1)
  table <- list(
    n_pairs = nrow(pairs), pair_weight = as.double(count[pairs$pattern]), pair_post = pairs$posterior,
    pair_hap1 = as.integer(pairs$hap1), pair_hap2 = as.integer(pairs$hap2), pair_subject = subject,
    subject_weight = as.integer(count[present]), subject_npairs = tabulate(subject, length(present)),
    n_subjects = length(present), n_haps = length(labels), subject_labels = NULL, hap_labels = NULL
  )
  em <- climb_to_maximum(table, settings$tolerance * sum(as.double(count)), settings$max_passes, "stop",
                         progress = NULL, check = settings$check_maxima)
  freq <- stats::setNames(em$hap_freq, labels)
  freq <- freq[freq >= estimation_threshold]
  list(loglik = em$loglik, freq = freq[order(-freq)])
}

# With one haplotype estimated there is nothing to compare.
no_test_warning <- function(n_estimated) {
  warning(warningCondition(sprintf(paste(
    "the pooled fit estimates %s: the frequencies cannot differ between groups, so there is no test",
    "(df 0, p-value NA)"), plural(n_estimated, "haplotype")), class = c("tolvane_no_test_warning", "tolvane_warning")))
}

# Twice the log-likelihood gain of separate fits over the pooled one for
# `size` permutations of the group labels over the subjects.
permuted_comparisons <- function(size, fit, pattern, group, n_groups, settings) {
  n_patterns <- length(fit$patterns$count)
  ones <- rep.int(1L, length(pattern))
  cbind(statistic = vapply(seq_len(size), function(i) {
    by_group <- group_counts(pattern, group[sample.int(length(group))], ones, n_patterns, n_groups)
    separate <- sum(vapply(seq_len(n_groups), function(k) {
      max(fit_genotypes(pattern_genotypes(fit, by_group[, k]), settings)$loglik,
          pooled_start_fit(fit, by_group[, k], settings)$loglik)
    }, 0))
    2 * (separate - fit$loglik)
  }, 0))
}
