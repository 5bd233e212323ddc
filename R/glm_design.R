# The haplotype part of the design: one row per candidate pair of every
# subject, with the subject it belongs to, its two haplotypes and the
# columns of haplotype effects it takes.
#
# Haplotypes of frequency at least min_freq (and estimated) in the genotype fit each get a
# column but the base haplotype (the most frequent unless named); the rarer
# ones are pooled into one class, "rare", as if they were one haplotype.
# A pair's value in a column is the copies of that haplotype (or class) it
# holds, 0, 1 or 2, for the additive effect; 1 when it holds at least one
# copy for the dominant effect; 1 when it holds two for the recessive one.
glm_haplotype_design <- function(fit, pattern, base, min_freq, effect) {
  freq <- fit$freq
  labels <- names(freq)
  k <- fit$patterns$n_pairs[pattern]
  rows <- rep.int(fit$patterns$first_pair[pattern], k) + sequence(k) - 1L
  hap1 <- as.integer(fit$pairs$hap1[rows])
  hap2 <- as.integer(fit$pairs$hap2[rows])

  # A haplotype the genotype fit does not estimate (below the estimation
  # threshold, such as EM's vanishing ones) gets no column of its own
  # whatever min_freq: no subject can tell its effect.
  modelled <- which(freq >= max(min_freq, estimation_threshold))
  if (!length(modelled)) input_error("'min_freq' (%s) leaves no haplotype to model", format(min_freq))
  base_code <- if (is.null(base)) modelled[1L] else {
    if (!is.character(base) || length(base) != 1L || is.na(base)) input_error("'base' must be a single haplotype label")
    at <- match(base, labels[modelled])
    if (is.na(at)) {
      input_error("'base' is '%s', which is not a haplotype of frequency %s or more in the fit",
                  base, format(min_freq))
    }
    modelled[at]
  }
  effects <- setdiff(modelled, base_code)
  rare <- setdiff(seq_along(freq), modelled)
  column <- integer(length(freq))
  column[effects] <- seq_along(effects)
  names_x <- labels[effects]
  # The rare class needs a rare haplotype that is estimated; haplotypes
  # that are not (EM's vanishing ones) count as the base, in pairs whose
  # posterior weight is nil.
  if (any(freq[rare] >= estimation_threshold) && any(hap1 %in% rare | hap2 %in% rare)) {
    column[rare] <- length(effects) + 1L
    names_x <- c(names_x, "rare")
  }
  x <- dosage_matrix(column[hap1], column[hap2], length(names_x), effect)
  colnames(x) <- names_x
  list(subject = rep.int(seq_along(pattern), k), hap1 = hap1, hap2 = hap2, twice = 2 - (hap1 == hap2), x = x,
       freq = unname(freq), labels = labels, base = labels[base_code],
       rare = labels[rare], column = column)
}

# Copies of each column's haplotype in pairs whose two haplotypes fall in
# columns c1 and c2 (0 for the base), then the effect's coding of them.
dosage_matrix <- function(c1, c2, n_columns, effect) {
  x <- matrix(0, length(c1), n_columns)
  if (n_columns <= 16L) {
    # Column by column (whole numbers: the same values either way).
    for (k in seq_len(n_columns)) x[, k] <- (c1 == k) + (c2 == k)
  } else {
    for (c in list(c1, c2)) {
      at <- which(c > 0L)
      x[cbind(at, c[at])] <- x[cbind(at, c[at])] + 1
    }
  }
  switch(effect, additive = x, dominant = (x >= 1) + 0, recessive = (x == 2) + 0)
}
