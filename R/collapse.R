# Subjects with identical genotypes collapse into one pattern each, so that
# the candidate pairs of a genotype are built once however many subjects
# carry it.
#
# collapse_patterns(g), g the value of read_genotypes() (with the states of
# genotype_states() as g$states, when a caller has them), returns a list with
#   pattern          integer per subject: its pattern, NA for a subject that
#                    carries no information (every marker missing, or count 0)
#   first            per pattern, the first subject (row) holding it
#   count            per pattern, the summed counts of its subjects (integer)
#   n_uninformative  the number of subjects left out; uninformative: their rows
#   n_zero_count     how many of them have count 0 (the others are missing at
#                    every marker)
#   allele1, allele2 patterns x markers: the genotypes of the patterns, as in g
#                    (columns named by marker, rows unnamed)
#   n_alleles        per marker, as in g
#
# Patterns are numbered in a canonical order, which depends on the set of
# genotypes and not on the order of the subjects: lexicographic over the
# markers, in marker order, of the per-marker state, where state 0 is
# missing and states 1 .. A(A + 1) / 2 are the genotypes (a, b), a <= b, of a
# marker with A alleles in lexicographic order of (a, b). For a biallelic
# marker the state is 1 + the count of allele 2.
#
# A large count-form matrix is collapsed natively (collapse_counts.R), with
# the same results; native = FALSE keeps the R path.
collapse_patterns <- function(g, native = native_collapse_applies(g)) {
  if (native) return(collapse_counts(g))
  n_markers <- length(g$n_alleles)
  bases <- as.double(g$n_alleles) * (g$n_alleles + 1) / 2 + 1
  if (!is.null(g$states) && n_markers && prod(bases) <= 2^53) return(collapse_states(g, bases))
  # The count form read without allele matrices (counts_only): small
  # enough here for them to cost little.
  if (is.null(g$allele1)) g[c("allele1", "allele2")] <- count_alleles(g$counts)
  informative <- g$count > 0L & .rowSums(is.na(g$allele1), nrow(g$allele1), n_markers) < n_markers
  rows <- which(informative)
  all_rows <- length(rows) == length(informative)
  states <- if (!is.null(g$states)) {
    if (all_rows) g$states else lapply(g$states, `[`, rows)
  } else lapply(seq_len(n_markers), function(j) {
    a1 <- g$allele1[, j]
    a2 <- g$allele2[, j]
    if (!all_rows) {
      a1 <- a1[rows]
      a2 <- a2[rows]
    }
    genotype_state(a1, a2, g$n_alleles[j])
  })
  pattern_list(g, informative, rows, lex_rank(states, bases))
}

# collapse_patterns() from a scan's states when every key folds into one
# exact double (lex_rank() then ranks that one key): the keys of all rows
# at once, key 0 being missing at every marker, which leaves out the
# subjects without information in the same pass. A scan collapses every
# window this way, so the keys are folded and ranked in the second library
# (src/fast/collapse_states.cpp) in one pass, where the dozen vector passes
# of the R below (native = FALSE, the reference the tests hold it to) cost
# most of a small window's collapse; states of markers of many alleles,
# held as doubles, stay in R.
collapse_states <- function(g, bases, native = is.integer(g$count)) {
  if (native) {
    done <- .Call(C_tolvane_fast_collapse_states$address, g$states, g$count, bases)
    if (!is.null(done)) {
      return(pattern_tables(g, done$pattern, done$first, done$count, done$uninformative, done$n_zero))
    }
  }
  key <- fold_key(g$states, bases)
  informative <- g$count > 0L & key > 0
  rows <- which(informative)
  pattern_list(g, informative, rows, dense_rank(key[rows], prod(bases)))
}

# The patterns of the informative rows `rows`, given their lexicographic
# ranks.
pattern_list <- function(g, informative, rows, rank) {
  n_patterns <- if (length(rank)) max(rank) else 0L
  first <- rows[match(seq_len(n_patterns), rank)]

  count <- if (all(g$count[rows] == 1L)) tabulate(rank, n_patterns)
           else as.vector(rowsum(as.double(g$count[rows]), rank, reorder = TRUE))
  pattern <- rep.int(NA_integer_, length(informative))
  pattern[rows] <- rank
  pattern_tables(g, pattern, first, count, which(!informative), sum(g$count == 0L))
}

# The value of collapse_patterns() from each subject's pattern, each
# pattern's first subject and summed counts, the subjects left out and the
# number of count 0. A scan's window comes without its columns of the
# alleles where its states say the same (state_alleles()).
pattern_tables <- function(g, pattern, first, count, uninformative, n_zero) {
  check_pattern_counts(count, first, g$subjects)
  if (is.null(g$allele1)) {
    coded <- state_alleles(g$states, first, g$n_alleles)
    allele1 <- coded$allele1
    allele2 <- coded$allele2
  } else {
    allele1 <- g$allele1[first, , drop = FALSE]
    allele2 <- g$allele2[first, , drop = FALSE]
  }
  dimnames(allele1) <- dimnames(allele2) <- list(NULL, g$markers)
  list(
    pattern = pattern, first = first, count = as.integer(count),
    n_uninformative = length(uninformative), uninformative = uninformative,
    n_zero_count = n_zero,
    allele1 = allele1, allele2 = allele2, n_alleles = g$n_alleles
  )
}

# The states of every subject at every marker (a list, one vector per
# marker), for g$states: a scan computes them once for all its windows,
# which collapse_patterns() then takes as they are.
genotype_states <- function(g) {
  lapply(seq_along(g$n_alleles), function(j) genotype_state(g$allele1[, j], g$allele2[, j], g$n_alleles[j]))
}

# The genotypes (allele1 <= allele2, NA at both where missing) that the
# integer states of rows `rows` stand for, natively: the inverse of
# genotype_state() for the alleles read_genotypes() codes, so that a
# scan's window takes its patterns' alleles from the states it collapses
# rather than copying its columns of the two allele matrices.
state_alleles <- function(states, rows, n_alleles) {
  .Call(C_tolvane_fast_state_alleles$address, states, as.integer(rows), as.integer(n_alleles))
}

# The states of a scan's chunk: of a count matrix of biallelic markers, 1 +
# the count (0 missing), read from the counts in one native pass, which a
# scan's every chunk would otherwise spend a few vector passes per marker
# on; otherwise from the alleles.
chunk_states <- function(g) {
  if (is.integer(g$counts) && all(g$n_alleles == 2L) && identical(dim(g$counts), dim(g$allele1))) {
    return(.Call(C_tolvane_fast_count_states$address, g$counts))
  }
  genotype_states(g)
}

# State of the genotype (a1, a2), a1 <= a2, of a marker with A alleles: the
# genotypes (1, 1), (1, 2), ..., (1, A), (2, 2), ... are 1, 2, ...; missing
# is 0. That is (a1 - 1) A - (a1 - 1)(a1 - 2) / 2 + (a2 - a1) + 1, which for
# up to 1000 alleles is looked up in an A x A table (a1 + (a2 - 1) A) and
# beyond that computed in doubles, as A(A + 1) / 2 may pass the integers.
genotype_state <- function(a1, a2, A) {
  if (A <= 1000L) {
    table <- if (A >= 1L && A <= length(state_tables)) state_tables[[A]] else state_table(A)
    state <- table[a1 + (a2 - 1L) * A]
    state[is.na(state)] <- 0L
    return(state)
  }
  a1 <- as.double(a1)
  state <- (a1 - 1) * A - (a1 - 1) * (a1 - 2) / 2 + (a2 - a1) + 1
  state[is.na(state)] <- 0
  state
}

state_table <- function(A) {
  i <- rep(seq_len(A), A)
  j <- rep(seq_len(A), each = A)
  as.integer((i - 1) * A - (i - 1) * (i - 2) / 2 + (j - i) + 1)
}

# The tables of the markers most data sets hold, built once: a window's
# collapse would otherwise spend much of its time building them again.
state_tables <- lapply(1:16, state_table)
