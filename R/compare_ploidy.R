# compare_haplotypes() with haploid subjects: the pooled fit and each
# group's fit are fits with ploidy (haploid_em.R), each from its own start
# (and the random starts of n_starts), and the statistic is twice the gain
# of the separate fits over the pooled one, at least 0.

# NULL where no subject is haploid (no `ploidy` among the arguments, or
# all 2, and no haploid subject in a genotype file), for the all-diploid
# path; otherwise the comparison.
compare_with_ploidy <- function(genotypes, group, n_perm, dots, call) {
  given <- "ploidy" %in% names(dots)
  if (!given && !is_genotype_path(genotypes)) return(NULL)
  fn <- "compare_haplotypes"
  ploidy <- dots$ploidy
  dots$ploidy <- NULL
  if (inherits(genotypes, "tolvane_haplotypes")) {
    input_error("compare_haplotypes() takes 'ploidy' with genotypes, not with a fit: give the genotypes")
  }
  block <- trait_markers(genotypes, dots, fn)
  if (!given) {
    ploidy <- haploid_ploidy(block$haploid, NULL, NULL)
    if (is.null(ploidy)) return(NULL)
  }
  dots <- block$dots
  names_given <- names(dots) %||% character()
  read <- c("format", "alleles", "count")
  settings_names <- setdiff(names(formals(haplotype_settings)), "on_interrupt")
  unknown <- setdiff(names_given, c(read, settings_names))
  if (length(unknown)) {
    input_error("'%s' is not an argument of estimate_haplotypes() that %s() passes on", unknown[1L], fn)
  }
  values <- c(lapply(formals(estimate_haplotypes)[settings_names], eval), list(on_interrupt = "stop"))
  values[intersect(names_given, settings_names)] <- dots[intersect(names_given, settings_names)]
  settings <- do.call(haplotype_settings, values)
  table <- block$genotypes
  format <- dots$format %||% "auto"
  if (given) table <- haploid_strings(table, ploidy, format[1L])
  g <- read_genotypes(table, format = format, alleles = dots$alleles, count = dots$count, counts_only = TRUE)
  if (!given) {
    subjects <- g$subjects
    ploidy <- haploid_ploidy(block$haploid, subjects, g$markers)
    warn_mixed_ploidy(attr(ploidy, "mixed"), block$file)
    ploidy <- as.vector(ploidy)
  }
  ploidy <- check_ploidy(ploidy, g)
  if (is.null(ploidy)) return(NULL)
  if (n_perm > 0L) {
    stop(errorCondition(paste(
      "compare_haplotypes() with haploid subjects (ploidy 1) gives the asymptotic test only; use n_perm = 0"),
      class = c("tolvane_ploidy_error", "tolvane_input_error"), call = NULL))
  }
  g <- haploid_calls(g, ploidy)
  automatic <- is_genotype_path(genotypes) ||
    if (is.data.frame(table)) .row_names_info(table) < 0L else is.null(rownames(table))
  group <- check_group(subject_rows(group, "group", list(subjects = g$subjects, named = is_genotype_path(genotypes) || !automatic)))
  if (is.null(g$allele1)) g[c("allele1", "allele2")] <- count_alleles(g$counts)[c("allele1", "allele2")]
  typed <- unname(rowSums(!is.na(g$allele1)) > 0L & g$count > 0L)
  reason <- ifelse(is.na(group), "group", ifelse(typed, "", "genotypes"))
  keep <- reason == ""
  left_out <- vapply(c("group", "genotypes"), function(r) sum(reason == r), 0L)
  group <- droplevels(group[keep])
  if (nlevels(group) < 2L) {
    input_error("'group' has %s among the subjects kept; a comparison needs two or more",
                if (nlevels(group)) sprintf("the one value '%s'", levels(group)) else "no value")
  }
  rows <- which(keep)
  kept <- genotype_rows(g, rows)
  check_marker_data(kept)
  pooled <- fit_ploidy_rows(kept, ploidy[rows], settings)
  fits <- lapply(levels(group), function(k) {
    at <- which(group == k)
    fit_ploidy_rows(genotype_rows(kept, at), ploidy[rows][at], settings)
  })
  names(fits) <- levels(group)
  group_loglik <- vapply(fits, `[[`, 0, "loglik")
  group_freq <- lapply(fits, function(f) f$freq[estimated_haplotypes(f)])
  separate <- sum(group_loglik)
  statistic <- max(2 * (separate - pooled$loglik), 0)
  df <- (sum(estimated_haplotypes(pooled)) - 1L) * (nlevels(group) - 1L)
  if (df == 0L) {
    statistic <- 0
    no_test_warning(sum(estimated_haplotypes(pooled)))
  }
  count <- g$count[rows]
  structure(list(
    test = data.frame(statistic = statistic, df = df,
                      p_value = if (df > 0L) stats::pchisq(statistic, df, lower.tail = FALSE) else NA_real_),
    haplotypes = frequency_table(pooled, group_freq),
    permutation = NULL,
    groups = data.frame(group = levels(group), subjects = as.vector(rowsum(as.double(count), group)),
                        loglik = unname(group_loglik), start = "own", row.names = NULL, stringsAsFactors = FALSE),
    loglik = c(pooled = pooled$loglik, separate = separate),
    n = sum(as.double(count)), left_out = left_out, fit = pooled, group_fits = fits, call = call
  ), class = "tolvane_comparison")
}

# A fit of the rows of read genotypes with their ploidy: the all-diploid
# fit where none is haploid.
fit_ploidy_rows <- function(g, ploidy, settings) {
  if (all(ploidy == 2L)) return(fit_genotypes(g, settings))
  fit_with_ploidy(g, ploidy, settings)
}
