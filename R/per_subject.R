# Per-subject arguments: one value for all, one per subject in the order of
# the subject codes or levels, or a vector named by subject, matched by
# name whatever its order.
per_subject <- function(x, arg, subjects) {
  n <- subjects$n
  if (is.null(names(x))) {
    check_length(x, arg, n, sprintf("there %s %d subject%s", if (n == 1L) "is" else "are", n,
                                    if (n == 1L) "" else "s"), allow_scalar = TRUE)
    return(rep_len(x, n))
  }
  keys <- if (is.null(subjects$labels)) as.character(seq_len(n)) else subjects$labels
  given <- names(x)
  bad <- is.na(given) | !nzchar(given) | duplicated(given)
  if (any(bad)) {
    i <- first_bad(bad)
    input_error("'%s' is named by subject, but element %d has %s name", arg, i,
                if (is.na(given[i]) || !nzchar(given[i])) "no" else "a repeated")
  }
  at <- match(keys, given)
  if (anyNA(at)) {
    input_error("'%s' is named by subject but has no element for subject '%s'", arg, keys[first_bad(is.na(at))])
  }
  unknown <- is.na(match(given, keys))
  if (any(unknown)) {
    input_error("'%s' names subject '%s' (element %d), which has no rows", arg,
                given[first_bad(unknown)], first_bad(unknown))
  }
  x[at]
}
