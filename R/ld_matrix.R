# One measure of an ld() result as the square symmetric matrix of its
# markers. The diagonal holds each marker's LD with itself: r^2 and D' are
# 1 and D is p (1 - p) for a polymorphic marker, NA for a monomorphic one;
# n is the number of subjects typed at the marker.
ld_matrix <- function(x, measure = "r2", ...) {
  check_dots(match.call(expand.dots = FALSE)$..., "ld_matrix", 2L)
  if (!inherits(x, "tolvane_ld")) {
    input_error("'x' must be a result of ld(), not an object of class %s", class(x)[1L])
  }
  measure <- check_ld_measure(measure, c("r2", "Dprime", "D", "n"))
  markers <- attr(x, "markers")
  m <- length(markers)
  out <- matrix(if (measure == "n") NA_integer_ else NA_real_, m, m,
                dimnames = list(markers, markers))
  i <- match(x$marker1, markers)
  j <- match(x$marker2, markers)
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

check_ld_measure <- function(measure, choices) {
  if (!is.character(measure) || length(measure) != 1L || !measure %in% choices) {
    input_error("'measure' must be one of %s, not %s",
                paste0("\"", choices, "\"", collapse = ", "),
                if (is.character(measure) && length(measure) == 1L) sprintf("\"%s\"", measure)
                else sprintf("an object of class %s and length %d", class(measure)[1L], length(measure)))
  }
  measure
}
