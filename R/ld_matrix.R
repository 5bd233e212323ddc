# One measure of an ld() result as the square symmetric matrix of its
# markers. The diagonal holds each marker's LD with itself: r^2 and D' are
# 1 and D is p (1 - p) for a polymorphic marker, NA for a monomorphic one;
# n is the number of subjects typed at the marker.
ld_matrix <- function(x, measure = "r2", ...) {
  check_dots(match.call(expand.dots = FALSE)$..., "ld_matrix", 2L)
  measure <- check_ld_measure(measure, c("r2", "Dprime", "D", "n"))
  layout <- check_ld_result(x, columns = measure)
  markers <- layout$markers
  m <- length(markers)
  out <- matrix(if (measure == "n") NA_integer_ else NA_real_, m, m,
                dimnames = list(markers, markers))
  i <- layout$i
  j <- layout$j
  out[cbind(i, j)] <- x[[measure]]
  out[cbind(j, i)] <- x[[measure]]
  p <- attr(x, "allele_freq")
  polymorphic <- !is.na(p) & p > 0 & p < 1
  diag(out) <- switch(measure,
    r2 = , Dprime = ifelse(polymorphic, 1, NA_real_),
    D = ifelse(polymorphic, p * (1 - p), NA_real_),
    n = attr(x, "n_typed")
  )
  out
}

# What the methods of an ld() result rely on, checked before any of them
# uses it: the markers (attribute "markers"), each row a pair of two of them
# in order (columns marker1 and marker2), at most once, the numeric columns
# 'columns', and per marker the frequency of the counted allele and the
# number typed. Row subsets of a result keep all of this; column subsets
# and edits may not, and get an error that says what is missing. Returns
# the markers and each pair's marker indices.
check_ld_result <- function(x, arg = "x", columns = character(0)) {
  if (!inherits(x, "tolvane_ld") || !is.list(x)) {
    input_error("'%s' must be a result of ld(), not an object of class %s", arg, class(x)[1L])
  }
  markers <- attr(x, "markers")
  if (!is.character(markers) || anyNA(markers) || anyDuplicated(markers)) {
    input_error(paste("'%s' has no valid attribute \"markers\" (distinct marker names), which a result of ld()",
                      "and its row subsets carry; a subset of its columns loses it"), arg)
  }
  m <- length(markers)
  for (attribute in c("allele_freq", "n_typed")) {
    value <- attr(x, attribute)
    if (!is.numeric(value) || length(value) != m) {
      input_error("'%s' has no valid attribute \"%s\" (a number per marker, %d), which a result of ld() carries",
                  arg, attribute, m)
    }
  }
  missing_columns <- setdiff(c("marker1", "marker2", columns), names(x))
  if (length(missing_columns)) {
    input_error("'%s' lacks the column%s %s of a result of ld()", arg, if (length(missing_columns) > 1L) "s" else "",
                paste0("'", missing_columns, "'", collapse = ", "))
  }
  n <- length(x$marker1)
  i <- match(as.character(x$marker1), markers)
  j <- match(as.character(x$marker2), markers)
  for (which in c("marker1", "marker2")) {
    at <- if (which == "marker1") i else j
    if (anyNA(at)) {
      k <- which(is.na(at))[1L]
      input_error("'%s$%s' holds '%s' (row %d), which is not one of its markers", arg, which,
                  as.character(x[[which]][k]), k)
    }
  }
  if (any(i >= j)) {
    k <- which(i >= j)[1L]
    input_error("'%s' row %d pairs '%s' with '%s': each row pairs a marker with a later one", arg, k,
                markers[i[k]], markers[j[k]])
  }
  if (anyDuplicated(cbind(i, j))) {
    k <- anyDuplicated(cbind(i, j))
    input_error("'%s' row %d repeats the pair '%s', '%s' of an earlier row", arg, k, markers[i[k]], markers[j[k]])
  }
  for (column in columns) {
    value <- x[[column]]
    if (!is.numeric(value) || length(value) != n) {
      input_error("'%s$%s' must hold a number per pair, not %s", arg, column,
                  if (is.numeric(value)) sprintf("%d numbers for %d pairs", length(value), n)
                  else sprintf("values of class %s", class(value)[1L]))
    }
  }
  list(markers = markers, i = i, j = j)
}

check_ld_measure <- function(measure, choices) {
  if (!is.character(measure) || length(measure) != 1L || !measure %in% choices) {
    input_error("'measure' must be one of %s, not %s",
                paste0("\"", choices, "\"", collapse = ", "),
                if (is.character(measure) && length(measure) == 1L) sprintf("\"%s\"", measure)
                else sprintf("an object of class %s and length %d", class(measure)[1L], length(measure)))
  }
  measure
}
