# Markers that carry no information. A marker where no subject is observed
# leaves the likelihood flat in its alleles: EM would split every
# haplotype's frequency between them at the whim of its start, so it is
# refused, naming every such marker. A marker observed in a few subjects
# only is fitted, with a warning that names it. A monomorphic marker is
# information like any other.
min_observed_subjects <- 5

# Subjects observed at each marker, counting each row 'count' times.
# A large count-form matrix is counted natively (collapse_counts.R); the
# counts are missing where the alleles are, and are read when g comes
# without allele matrices.
observed_subjects <- function(g, native = native_collapse_applies(g)) {
  if (native) return(observed_counts(g))
  colSums((!is.na(g$allele1 %||% g$counts)) * as.double(g$count))
}

check_marker_data <- function(g) {
  observed <- observed_subjects(g)
  if (all(observed == 0)) {
    input_error("'genotypes' holds no information: every subject is missing at every marker or has count 0")
  }
  empty <- observed == 0
  if (any(empty)) {
    several <- sum(empty) > 1L
    input_error(paste(
      "'genotypes' has no observed genotype at %s: every subject is missing there (or has count 0),",
      "so %s cannot be estimated; leave %s out"
    ), marker_list(g$markers[empty]), if (several) "their alleles" else "its alleles",
    if (several) "them" else "it")
  }
  invisible(observed)
}

# One warning naming the markers observed in fewer than
# min_observed_subjects subjects (and more than none).
warn_sparse_markers <- function(g, observed = observed_subjects(g)) {
  sparse <- observed > 0 & observed < min_observed_subjects
  if (any(sparse)) {
    input_warning(
      "%s observed in fewer than %d subjects (%s): their alleles' frequencies rest on very little data",
      marker_list(g$markers[sparse], verb = TRUE), min_observed_subjects,
      paste(format(observed[sparse], scientific = FALSE), collapse = ", ")
    )
  }
  invisible(sparse)
}

# "marker 'a'" or "markers 'a', 'b'"; with verb, "is" or "are" follows.
marker_list <- function(markers, verb = FALSE) {
  several <- length(markers) > 1L
  paste0(if (several) "markers " else "marker ", paste0("'", markers, "'", collapse = ", "),
         if (verb) if (several) " are" else " is")
}
