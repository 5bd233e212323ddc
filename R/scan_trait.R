# Haplotype association along a chromosome: in each window of a scan, the
# global score test of haplotype_score() of a trait against the window's
# haplotypes, on the subjects with the trait, the covariates and genotypes
# in the window. The window's fit (all subjects) gives the test's fit: as
# it is where every subject it counts is kept, otherwise refitted from its
# patterns on the kept subjects (fit_kept()), which gives the bits of a
# fit of the kept rows.
#
# Permutations: each replicate permutes the trait and covariates among
# the subjects that have them, once, and every window uses that same
# permutation, so that the largest statistic over the windows of one
# replicate gives a family-wise p-value over the windows. The replicates'
# permutations are drawn in order from one L'Ecuyer-CMRG stream whose
# start is drawn once from the session's generator; every chunk of
# windows draws them again where it runs, so that they are the same under
# every plan and every number of chunks. A window whose kept subjects are a
# part of those with the trait takes the permutation that the replicate's
# induces on them (the order of their places in it), again a uniform
# permutation.

# What every window's test needs, checked once: the subjects with the
# trait and covariates (`usable`, per subject), the null model on all of
# them, the settings of the test and of the permutations. NULL without a
# trait.
scan_trait_setup <- function(trait, covariates, family, effect, min_count, n_perm, subjects, named, read) {
  if (is.null(trait)) {
    if (!is.null(covariates)) input_error("'covariates' are given without a 'trait' to test")
    if (!identical(n_perm, 0) && !identical(n_perm, 0L)) input_error("'n_perm' is given without a 'trait' to test")
    return(NULL)
  }
  if (!is.null(read$count)) {
    input_error(paste(
      "a scan with a 'trait' takes no 'count': each subject has its own trait value, so rows cannot",
      "stand for several subjects; give one row per subject"
    ))
  }
  family <- match_choice(family, "family", c("gaussian", "binomial"))
  effect <- match_choice(effect, "effect", c("additive", "dominant", "recessive"))
  min_count <- check_number(min_count, "min_count", lower = 0)
  n_perm <- check_count(n_perm, "n_perm", lower = 0)
  source <- list(subjects = subjects, named = named)
  y <- check_trait(subject_rows(trait, "trait", source), family)
  z <- if (!is.null(covariates)) covariate_matrix(subject_rows(covariates, "covariates", source))
  usable <- !is.na(y) & (if (is.null(z)) TRUE else rowSums(is.na(z)) == 0)
  if (!any(usable)) input_error("'trait' leaves no subject: every one lacks the trait or a covariate")
  x <- null_design(y[usable], if (!is.null(z)) z[usable, , drop = FALSE], family)
  null <- null_model(y[usable], x, family)
  perm_seed <- if (n_perm > 0L) c(10407L, sample.int(.Machine$integer.max, 6L, replace = TRUE))
  list(y = y, z = z, usable = usable, x = x, null = null, gg_root = inverse_root(crossprod(x * null$w, x)),
       family = family, effect = effect,
       min_count = min_count, n_perm = n_perm, perm_seed = perm_seed)
}

# The replicates' permutations of the usable subjects, one column each,
# from the one stream (the session's generator left as it was).
trait_permutations <- function(trait_setup) {
  if (is.null(trait_setup) || trait_setup$n_perm == 0L) return(NULL)
  old <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv()) else assign(".Random.seed", old, envir = globalenv()))
  assign(".Random.seed", trait_setup$perm_seed, envir = globalenv())
  m <- sum(trait_setup$usable)
  matrix(vapply(seq_len(trait_setup$n_perm), function(b) sample.int(m), integer(m)), m)
}

# What a window's test takes of its genotype fit, in the codes of EM (not
# sorted by frequency): the candidate pairs of each pattern with their
# posteriors, the patterns' counts, each subject's pattern (NA without
# genotypes in the window), the frequencies, and the patterns' genotypes
# for a refit of some of the subjects (pattern_genotypes()).
score_data <- function(g, patterns, pairs, em) {
  list(pattern = pairs$pattern, hap1 = pairs$hap1, hap2 = pairs$hap2, posterior = em$pair_post,
       count = as.double(patterns$count), freq = pmin(em$hap_freq, 1), subject = patterns$pattern,
       patterns = patterns[c("allele1", "allele2")], format = g$format, alleles = g$alleles, markers = g$markers)
}

# A window's test from score_data() of its fit: statistic, df, p-value, the
# permutation p-value and, per replicate, -log p of the permuted statistic
# (for the scan-wide p-value); or the reason it could not be computed.
window_test <- function(data, trait_setup, perms, settings) {
  out <- tryCatch(window_score(data, trait_setup, perms, settings), error = function(e) conditionMessage(e))
  if (is.character(out)) return(failed_test(out, trait_setup))
  out
}

failed_test <- function(why, trait_setup) {
  list(numbers = c(statistic = NA_real_, df = NA_real_, p_value = NA_real_, p_perm = NA_real_),
       permuted = if (trait_setup$n_perm > 0L) rep(NA_real_, trait_setup$n_perm), error = why)
}

# Permuted statistics are computed this many replicates at a time.
trait_block_size <- 50L

# The test of haplotype_score() on the window's markers: the design, the
# score and its variance of every arrangement in one compiled call
# (tolvane_fast_score_window, the arithmetic of score_terms.R), the
# eigenvalues here.
window_score <- function(data, trait_setup, perms, settings) {
  keep <- trait_setup$usable & !is.na(data$subject)
  if (!any(keep)) input_error("no subject with the trait has genotypes in the window")
  # Places of the kept subjects among the usable ones.
  at <- which(keep[trait_setup$usable])
  if (length(at) == sum(trait_setup$usable)) {
    x <- trait_setup$x
    null <- trait_setup$null
    root <- trait_setup$gg_root
  } else {
    x <- null_design(trait_setup$y[keep], if (!is.null(trait_setup$z)) trait_setup$z[keep, , drop = FALSE], trait_setup$family)
    null <- null_model(trait_setup$y[keep], x, trait_setup$family)
    root <- inverse_root(crossprod(x * null$w, x))
  }
  # A fit of the kept subjects: the window's own where they are all its
  # typed subjects, otherwise refitted from its patterns with the kept
  # subjects' counts, which gives the bits of a fit of the kept rows.
  subject <- data$subject[keep]
  if (!all(keep | is.na(data$subject))) {
    g <- pattern_genotypes(data, tabulate(subject, length(data$count)))
    data_kept <- fit_genotypes(g, settings, tables = FALSE, lean = TRUE, score = TRUE)$score_data
    subject <- data_kept$subject[subject]
    data <- data_kept
  }
  order <- order(-data$freq, seq_along(data$freq), method = "radix")
  effect <- match(trait_setup$effect, c("additive", "dominant", "recessive"))
  statistics <- function(arrangements) {
    out <- .Call(C_tolvane_fast_score_window$address, data$pattern, data$hap1, data$hap2, data$posterior,
                 data$count, order, data$freq >= estimation_threshold, effect, as.double(trait_setup$min_count),
                 subject, null$r, null$w, x, root, arrangements)
    if (out$columns == out$pooled) {
      input_error("'min_count' is %s, more than the expected count of every haplotype", format(trait_setup$min_count))
    }
    K <- out$columns
    vapply(seq_along(out$scale), function(s) {
      global_statistic(out$score[, s], matrix(out$variance[(s - 1L) * K * K + seq_len(K * K)], K), out$scale[s])
    }, numeric(2L))
  }
  observed <- statistics(NULL)
  p_value <- stats::pchisq(observed[1L], observed[2L], lower.tail = FALSE)
  permuted <- NULL
  p_perm <- NA_real_
  if (!is.null(perms)) {
    orders <- if (length(at) == nrow(perms)) perms else apply(perms[at, , drop = FALSE], 2L, rank, ties.method = "first")
    orders <- matrix(as.integer(orders), length(at))
    blocks <- split(seq_len(ncol(orders)), (seq_len(ncol(orders)) - 1L) %/% trait_block_size)
    stats <- do.call(cbind, lapply(blocks, function(b) statistics(orders[, b, drop = FALSE])))
    p_perm <- permutation_p(stats[1L, ], observed[1L])
    permuted <- minus_log_p(stats[1L, ], stats[2L, ])
  }
  list(numbers = c(statistic = observed[1L], df = observed[2L], p_value = p_value, p_perm = p_perm),
       permuted = permuted, error = NA_character_)
}

# The largest -log p over a chunk's windows in each replicate (NA where no
# window has a test); the scan takes the largest over its chunks.
largest_permuted <- function(tests, n_perm) {
  if (!n_perm) return(NULL)
  values <- do.call(cbind, c(list(matrix(NA_real_, n_perm, 0L)), lapply(tests, `[[`, "permuted")))
  if (!ncol(values)) return(rep(NA_real_, n_perm))
  unname(apply(values, 1L, function(v) if (all(is.na(v))) NA_real_ else max(v, na.rm = TRUE)))
}

# The test's columns of the scan's table, and the scan-wide p-value of the
# window of smallest p: (1 + replicates whose smallest p over the windows
# reaches it) / (1 + n_perm).
trait_columns <- function(table, numbers, errors, trait_setup) {
  table$statistic <- numbers[1L, ]
  table$df <- numbers[2L, ]
  table$p_value <- numbers[3L, ]
  if (trait_setup$n_perm > 0L) table$p_perm <- numbers[4L, ]
  table$test_error <- errors
  table
}

scan_wide <- function(table, largest, trait_setup) {
  if (trait_setup$n_perm == 0L) return(NULL)
  observed <- minus_log_p(table$statistic, table$df)
  if (all(is.na(observed))) return(list(n_perm = trait_setup$n_perm, p_value = NA_real_, window = NA_integer_))
  best <- which.max(observed)
  permuted <- largest
  permuted[is.na(permuted)] <- -Inf
  list(n_perm = trait_setup$n_perm, p_value = permutation_p(permuted, observed[best]), window = best,
       largest = largest, seed = trait_setup$perm_seed)
}

# -log p of statistics on df degrees of freedom, finite where p underflows;
# a statistic of no degree of freedom (no direction of the score with
# information) has p = 1.
minus_log_p <- function(statistic, df) {
  ifelse(!is.na(df) & df == 0, 0, -stats::pchisq(statistic, df, lower.tail = FALSE, log.p = TRUE))
}

# Windows of smallest p-value, for summary().
strongest_windows <- function(w, n = 5L) {
  ok <- !is.na(w$p_value)
  shown <- intersect(c("first", "last", "start", "end", "statistic", "df", "p_value", "p_perm"), names(w))
  utils::head(w[ok, , drop = FALSE][order(w$p_value[ok]), shown, drop = FALSE], n)
}
