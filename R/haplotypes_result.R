# The result of a genotype fit: the haplotypes above the reporting
# threshold, the candidate pairs of every pattern with their posteriors,
# and each subject's most likely pair. One row per candidate pair of every
# subject is built only on request (expand_pairs()), by indexing from the
# patterns. Without `tables` (a scan's lean windows) the per-pattern and
# per-subject tables are not built at all.
new_tolvane_haplotypes <- function(g, patterns, pairs, em, method, settings, seed, tables = TRUE) {
  freq <- pmin(em$hap_freq, 1)
  labels <- label_haplotypes(pairs$haplotypes, g$alleles)
  ord <- order(-freq, seq_along(freq), method = "radix")
  shown <- ord[freq[ord] >= settings$report_freq]
  haplotypes <- allele_columns(pairs$haplotypes[shown, , drop = FALSE], g,
                               list(label = labels[shown], freq = freq[shown]))

  n_patterns <- length(patterns$count)
  fit <- list(
    haplotypes = haplotypes,
    markers = g$markers, alleles = g$alleles, format = g$format,
    freq = stats::setNames(freq[ord], labels[ord]),
    freq_below = sum(freq[freq < settings$report_freq]),
    loglik = em$loglik, starts = em$starts, n_pass = em$n_pass,
    converged = em$converged, interrupted = em$interrupted,
    maximum = em$maximum, maximum_note = em$maximum_note, escapes = em$escapes,
    stationarity = em$stationarity %||% NA_real_, search_cut = isTRUE(em$search_cut),
    # The counts of the informative subjects, summed by pattern: exact
    # sums of whole numbers, in any order.
    n_subjects = length(g$subjects), n_counted = sum(as.double(patterns$count)),
    n_uninformative = patterns$n_uninformative, n_zero_count = patterns$n_zero_count,
    n_patterns = n_patterns, n_pairs = length(pairs$pattern), n_haps = length(freq),
    method = method, approximate = method == "progressive", dropped_mass = em$dropped_mass, refined = em$refined,
    settings = settings, seed = seed
  )
  if (tables) {
    fit <- c(fit[1L], fit_tables(g, patterns, pairs, em, labels, labels[ord]), fit[-1L])
    # The alleles of every haplotype, in the order of freq, for
    # write_haplotypes().
    fit$patterns$haplotypes <- pairs$haplotypes[ord, , drop = FALSE]
  }
  structure(fit, class = "tolvane_haplotypes")
}

# What a scan keeps of a window's fit, lean_fit() of the result above,
# built directly: the table of the haplotypes shown, only they labelled,
# and the fit's numbers, without the frequencies of every haplotype named
# by its label, which a lean window drops.
lean_result <- function(g, patterns, pairs, em, method, settings) {
  freq <- pmin(em$hap_freq, 1)
  ord <- order(-freq, seq_along(freq), method = "radix")
  shown <- ord[freq[ord] >= settings$report_freq]
  kept <- pairs$haplotypes[shown, , drop = FALSE]
  list(
    haplotypes = allele_columns(kept, g, list(label = label_haplotypes(kept, g$alleles, window_separator(g)),
                                              freq = freq[shown])),
    freq_below = sum(freq[freq < settings$report_freq]),
    loglik = em$loglik, starts = em$starts, n_pass = em$n_pass, converged = em$converged,
    n_subjects = length(g$subjects), n_counted = sum(as.double(patterns$count)),
    n_uninformative = patterns$n_uninformative, n_patterns = length(patterns$count),
    n_pairs = length(pairs$pattern), n_haps = length(freq), markers = g$markers,
    method = method, approximate = method == "progressive", dropped_mass = em$dropped_mass,
    maximum = em$maximum
  )
}

# The separator of a window's haplotype labels: none where its chunk holds
# only allele labels of one character (scan_chunk()), as then do its own.
window_separator <- function(g) if (isTRUE(g$one_char_alleles)) "" else label_separator(unlist(g$alleles))

# The candidate pairs of every pattern with their posteriors, each
# subject's most likely pair, and the patterns themselves. The factors and
# data frames are put together directly: factor(labels[h], levels) is the
# haplotype's place in the order of the levels, and a subject's columns are
# its pattern's, taken with one index vector.
fit_tables <- function(g, patterns, pairs, em, labels, levels) {
  npairs <- tabulate(pairs$pattern, length(patterns$count))
  best <- best_rows(pairs$pattern, em$pair_post)
  haplotype <- haplotype_factor(labels, levels)
  subject <- patterns$pattern
  list(
    pairs = table_frame(list(
      pattern = pairs$pattern, hap1 = haplotype(pairs$hap1), hap2 = haplotype(pairs$hap2),
      posterior = em$pair_post
    )),
    subjects = table_frame(list(
      subject = g$subjects, pattern = subject,
      hap1 = haplotype(pairs$hap1[best], subject), hap2 = haplotype(pairs$hap2[best], subject),
      posterior = em$pair_post[best][subject]
    )),
    patterns = list(allele1 = patterns$allele1, allele2 = patterns$allele2, count = patterns$count,
                    first_pair = cumsum(npairs) - npairs + 1L, n_pairs = npairs)
  )
}

# A function of haplotype codes (and of an index into them) giving
# factor(labels[code[at]], levels): the codes of the factor are the places
# of the labels among the levels. Labels that repeat (allele labels holding
# the separator) take factor(), which refuses them as levels.
haplotype_factor <- function(labels, levels) {
  if (anyDuplicated(levels)) {
    return(function(code, at = seq_along(code)) factor(labels[code[at]], levels = levels))
  }
  place <- match(labels, levels)
  function(code, at = NULL) {
    code <- place[code]
    structure(if (is.null(at)) code else code[at], levels = levels, class = "factor")
  }
}

# A data frame of equal-length columns, as data.frame() makes it from
# unnamed vectors (automatic row names), without its checks and copies.
table_frame <- function(columns) {
  structure(columns, class = "data.frame", row.names = .set_row_names(length(columns[[1L]])))
}

# One column per marker, named after it: 0 and 1 in the count form, the
# allele labels in the allele form; then the columns of `more`, each
# replacing a marker column of its name as `$<-` would. The data frame is
# put together directly, since as.data.frame() costs more than a small
# window's whole fit.
allele_columns <- function(haplotypes, g, more = list()) {
  columns <- lapply(seq_along(g$markers), function(j) {
    if (g$format == "counts") haplotypes[, j] - 1L else g$alleles[[j]][haplotypes[, j]]
  })
  names(columns) <- g$markers
  for (name in names(more)) columns[[name]] <- more[[name]]
  # The attributes set directly: structure() costs more than the columns.
  attr(columns, "row.names") <- .set_row_names(nrow(haplotypes))
  class(columns) <- "data.frame"
  columns
}

expand_pairs <- function(x, ...) UseMethod("expand_pairs")

expand_pairs.default <- function(x, ...) not_a_fit(x, "expand_pairs")

# Every candidate pair of every subject with data, in the order of the
# subjects: a pattern's run of pairs repeated for each subject holding it.
expand_pairs.tolvane_haplotypes <- function(x, ...) {
  check_no_dots(list(...))
  subjects <- which(!is.na(x$subjects$pattern))
  p <- x$subjects$pattern[subjects]
  k <- x$patterns$n_pairs[p]
  rows <- rep.int(x$patterns$first_pair[p], k) + sequence(k) - 1L
  data.frame(
    subject = rep.int(x$subjects$subject[subjects], k), pattern = rep.int(p, k),
    hap1 = as.character(x$pairs$hap1[rows]), hap2 = as.character(x$pairs$hap2[rows]), posterior = x$pairs$posterior[rows],
    stringsAsFactors = FALSE
  )
}
