# The count form collapsed in the second library (src/fast/collapse.cpp):
# one native pass keys every subject by its per-marker states (0 missing,
# 1 + the count otherwise, the canonical states of collapse_patterns()) and
# gathers equal keys in an exact hash; the distinct keys, sorted, number
# the patterns. Results, down to the errors, are those of the R path of
# collapse_patterns(), which stays the reference and serves small matrices,
# where R's vector passes cost little.

# Rows from which a count-form matrix is collapsed natively.
native_collapse_rows <- 2048L

# Whether g (read_genotypes()) is a count-form matrix, its counts in step
# with its alleles (or without allele matrices, the counts alone), large
# enough for the native collapse.
native_collapse_applies <- function(g) {
  is.integer(g$counts) && (is.null(g$allele1) || identical(dim(g$counts), dim(g$allele1))) &&
    nrow(g$counts) >= native_collapse_rows
}

# collapse_patterns(g) for the count form, natively.
collapse_counts <- function(g) {
  native <- .Call(C_tolvane_fast_collapse_counts$address, g$counts, g$count)
  first <- native$first
  check_pattern_counts(native$count, first, g$subjects)
  # The patterns' alleles from their first subjects' counts: the same
  # values as the rows of g$allele1, without its subjects x markers.
  coded <- count_alleles(unname(g$counts[first, , drop = FALSE]))
  allele1 <- coded$allele1
  allele2 <- coded$allele2
  dimnames(allele1) <- dimnames(allele2) <- list(NULL, g$markers)
  list(
    pattern = native$pattern, first = first, count = as.integer(native$count),
    n_uninformative = length(native$uninformative), uninformative = native$uninformative,
    n_zero_count = native$n_zero,
    allele1 = allele1, allele2 = allele2, n_alleles = g$n_alleles
  )
}

# Subjects typed at each marker, each counted 'count' times, natively;
# named by marker as colSums() names them.
observed_counts <- function(g) {
  observed <- .Call(C_tolvane_fast_observed_counts$address, g$counts, g$count)
  names(observed) <- g$markers
  observed
}

# A pattern's summed counts must stay an integer.
check_pattern_counts <- function(count, first, subjects) {
  if (any(count > .Machine$integer.max)) {
    p <- first_bad(count > .Machine$integer.max)
    input_error(paste(
      "'count' adds up to %.0f for the subjects with the genotypes of subject '%s' (row %d),",
      "above the largest count %d"
    ), count[p], subjects[first[p]], first[p], .Machine$integer.max)
  }
}
