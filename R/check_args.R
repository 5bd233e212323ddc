# Argument checks for haplotype_em(). Each stops with a message that names
# the argument and its first offending element.

input_error <- function(...) {
  stop(errorCondition(sprintf(...), class = "tolvane_input_error"))
}

first_bad <- function(bad) which(bad)[1L]

check_length <- function(x, arg, n, ref, allow_scalar = FALSE) {
  if (length(x) == n || (allow_scalar && length(x) == 1L)) {
    return(invisible(x))
  }
  input_error(
    "'%s' has length %d but '%s' has length %d%s",
    arg, length(x), ref, n, if (allow_scalar) " (give one value or one per element)" else ""
  )
}

check_no_na <- function(x, arg) {
  if (anyNA(x)) input_error("'%s' is NA at element %d", arg, first_bad(is.na(x)))
  invisible(x)
}

# Whole numbers in lower .. upper, returned as an integer vector.
check_whole <- function(x, arg, lower, upper = .Machine$integer.max) {
  if (!is.numeric(x)) {
    input_error("'%s' must be numeric, not %s", arg, class(x)[1L])
  }
  check_no_na(x, arg)
  bad <- !is.finite(x) | x != trunc(x)
  if (any(bad)) {
    i <- first_bad(bad)
    input_error("'%s' must hold whole numbers; element %d is %s", arg, i, format(x[i]))
  }
  bad <- x < lower | x > upper
  if (any(bad)) {
    i <- first_bad(bad)
    input_error("'%s' must lie in %s..%s; element %d is %s",
                arg, format(lower), format(upper), i, format(x[i]))
  }
  as.integer(x)
}

# Finite numbers of 0 or more, returned as a double vector.
check_nonnegative <- function(x, arg) {
  if (!is.numeric(x)) {
    input_error("'%s' must be numeric, not %s", arg, class(x)[1L])
  }
  check_no_na(x, arg)
  bad <- !is.finite(x) | x < 0
  if (any(bad)) {
    i <- first_bad(bad)
    input_error("'%s' must be finite and 0 or more; element %d is %s", arg, i, format(x[i]))
  }
  as.double(x)
}

check_number <- function(x, arg) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x)) {
    input_error("'%s' must be a single number, not NA", arg)
  }
  as.double(x)
}

check_count <- function(x, arg, lower) {
  if (!is.numeric(x) || length(x) != 1L) {
    input_error("'%s' must be a single whole number", arg)
  }
  check_whole(x, arg, lower)
}
