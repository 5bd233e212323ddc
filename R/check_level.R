# Checks of the arguments of intervals and tests.

# A confidence level strictly between 0 and 1.
check_level <- function(level, arg = "level") {
  level <- check_number(level, arg)
  if (level <= 0 || level >= 1) input_error("'%s' must lie strictly between 0 and 1, not %s", arg, format(level))
  level
}

# TRUE or FALSE.
check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    input_error("'%s' must be TRUE or FALSE, not %s", arg,
                if (length(x) != 1L) sprintf("of length %s", count_text(length(x))) else format(x))
  }
  x
}
