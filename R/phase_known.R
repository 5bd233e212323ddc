# Genotypes of known phase (phase = "known"): a phased heterozygous call
# ("0|1", "A|G") says which allele lies on which of the subject's two
# haplotypes. Phase between two markers is known where both calls are
# phased heterozygotes; a subject's candidate pairs are then those
# consistent with its genotypes and with the relative phase of its phased
# heterozygous calls. Unphased ("0/1") and missing calls constrain nothing
# beyond the genotype, and a subject with fewer than two phased
# heterozygous calls has the candidates of its genotype alone. A subject
# whose every call is phased has one candidate pair, its own two
# haplotypes.

# Per subject and marker of read genotypes in the string form: for a
# phased heterozygous call, the allele written first (its code, the
# number of its label among the marker's alleles); NA elsewhere.
phased_first_alleles <- function(genotypes, g) {
  if (g$format != "strings") {
    input_error(paste(
      "phase = \"known\" reads the phase of genotype strings (\"0|1\", \"A|G\"); these genotypes are in",
      "the %s form, which holds none"), if (g$format == "counts") "count" else "allele")
  }
  n <- length(g$subjects)
  m <- length(g$markers)
  x <- genotype_strings(genotypes, g$markers, g$subjects)
  bar <- regexpr("|", x, fixed = TRUE)
  het <- !is.na(g$allele1) & g$allele1 != g$allele2
  phased <- !is.na(x) & bar > 0L & as.vector(het)
  first <- rep(NA_integer_, n * m)
  if (any(phased)) {
    label <- trimws(substr(x[phased], 1L, bar[phased] - 1L))
    j <- (which(phased) - 1L) %/% n + 1L
    # The first label is allele1 or allele2 of the call; which one decides.
    a1 <- as.vector(g$allele1)[phased]
    a2 <- as.vector(g$allele2)[phased]
    labels <- unlist(g$alleles, use.names = FALSE)
    offset <- cumsum(lengths(g$alleles)) - lengths(g$alleles)
    is_first <- label == labels[offset[j] + a1]
    first[phased] <- ifelse(is_first, a1, a2)
  }
  matrix(first, n, m)
}

# The patterns of collapse_patterns() split by the relative phase of the
# subjects' phased heterozygous calls, in the order of pattern, then phase.
# Each pattern keeps the first alleles of its first subject (NA at its
# unphased calls), whose pairs must put them all on one haplotype.
phased_patterns <- function(g, first) {
  patterns <- collapse_patterns(g)
  n_phased <- rowSums(!is.na(first))
  # Relative phase: the first phased call's first allele is taken as on
  # haplotype 1; a subject and its mirror image read alike. The key lists
  # the subject's phased markers and whether each agrees with its first.
  key <- character(nrow(first))
  cells <- which(!is.na(first) & n_phased[row(first)] >= 2L)
  if (length(cells)) {
    i <- (cells - 1L) %% nrow(first) + 1L
    j <- (cells - 1L) %/% nrow(first) + 1L
    o <- order(i, j, method = "radix")
    i <- i[o]
    j <- j[o]
    on_first <- first[cells[o]] == g$allele1[cells[o]]
    lead <- !duplicated(i)
    agree <- on_first == on_first[lead][cumsum(lead)]
    subjects <- i[lead]
    key[subjects] <- vapply(split(paste0(j, if (length(j)) ":", as.integer(agree)), i), paste, "", collapse = ",")
  }
  informative <- !is.na(patterns$pattern)
  rows <- which(informative)
  # Dense ranks of (pattern, key), keys in the C locale's order.
  p <- patterns$pattern[rows]
  kk <- key[rows]
  o <- order(p, kk, method = "radix")
  step <- c(TRUE, p[o][-1L] != p[o][-length(o)] | kk[o][-1L] != kk[o][-length(o)])
  code <- integer(length(rows))
  code[o] <- cumsum(step)
  k <- if (length(code)) max(code) else 0L
  firsts <- rows[match(seq_len(k), code)]
  old <- patterns$pattern[firsts]
  pattern <- rep.int(NA_integer_, length(informative))
  pattern[rows] <- code
  count <- as.vector(rowsum(as.double(g$count[rows]), code, reorder = TRUE))
  check_pattern_counts(count, firsts, g$subjects)
  constraint <- first[firsts, , drop = FALSE]
  constraint[n_phased[firsts] < 2L, ] <- NA_integer_
  c(list(pattern = pattern, first = firsts, count = as.integer(count)),
    patterns[c("n_uninformative", "uninformative", "n_zero_count")],
    list(allele1 = patterns$allele1[old, , drop = FALSE], allele2 = patterns$allele2[old, , drop = FALSE],
         n_alleles = patterns$n_alleles, phase = constraint))
}

# The candidate pairs of each pattern kept where one of the two haplotypes
# carries every first allele of the pattern's phased calls.
phase_consistent_pairs <- function(pairs, phase) {
  constrained <- which(rowSums(!is.na(phase)) > 0L)
  if (!length(constrained)) return(pairs)
  rows <- which(pairs$pattern %in% constrained)
  want <- phase[pairs$pattern[rows], , drop = FALSE]
  carries <- function(h) {
    got <- pairs$haplotypes[h, , drop = FALSE]
    rowSums(!is.na(want) & got != want, na.rm = TRUE) == 0L
  }
  drop <- rows[!(carries(pairs$hap1[rows]) | carries(pairs$hap2[rows]))]
  if (!length(drop)) return(pairs)
  # Haplotypes that only the dropped pairs held are left out, the others
  # keep their order.
  hap1 <- pairs$hap1[-drop]
  hap2 <- pairs$hap2[-drop]
  used <- which(tabulate(c(hap1, hap2), nrow(pairs$haplotypes)) > 0L)
  code <- integer(nrow(pairs$haplotypes))
  code[used] <- seq_along(used)
  list(pattern = pairs$pattern[-drop], hap1 = code[hap1], hap2 = code[hap2],
       haplotypes = pairs$haplotypes[used, , drop = FALSE])
}

# A fit of genotypes of known phase: full enumeration of each pattern's
# pairs, those that break its phase dropped, and EM in the module as for
# any genotype fit.
fit_known_phase <- function(g, first, settings, progress = FALSE) {
  clock <- stage_clock()
  patterns <- phased_patterns(g, first)
  clock$lap("collapse")
  if (!length(patterns$count)) {
    input_error("'genotypes' holds no information: every subject is missing at every marker or has count 0")
  }
  if (settings$method == "progressive") {
    input_error("method = \"progressive\" does not take phase = \"known\"; use method = \"exact\"")
  }
  n_pairs <- count_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles)
  check_exact_size(n_pairs, exact_fit_bytes(patterns, n_pairs))
  pairs <- enumerate_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles, n_pairs = n_pairs)
  pairs <- phase_consistent_pairs(pairs, patterns$phase)
  clock$lap("enumerate")
  tracker <- fit_progress(if (progress) settings$n_starts else 0L, settings$max_passes)
  seed <- if (settings$n_starts > 1L) random_seed() else NULL
  em <- fit_pairs(pairs, patterns$count, settings, start = NULL, g$subjects[patterns$first], tracker)
  em$dropped_mass <- 0
  clock$lap("em")
  fit <- new_tolvane_haplotypes(g, patterns, pairs, em, "exact", settings, seed)
  fit$phase <- "known"
  clock$lap("result")
  fit$seconds <- clock$laps()
  fit
}
