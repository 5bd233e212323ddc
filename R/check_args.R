# Argument checks shared by the fitting functions. Each stops with a message
# that names the argument and its first offending element.

input_error <- function(...) {
  stop(errorCondition(sprintf(...), class = "tolvane_input_error"))
}

# A model that cannot be fitted to data that are valid (a decay without
# distances, a link without valid fits, no residual degrees of freedom).
fit_error <- function(...) {
  stop(errorCondition(sprintf(...), class = c("tolvane_fit_error", "tolvane_input_error")))
}

# A request that would take more memory or time than the machine can give
# is an input error of its own subclass, so that callers can tell it from a
# malformed argument.
size_error <- function(...) {
  stop(errorCondition(sprintf(...), class = c("tolvane_size_error", "tolvane_input_error")))
}

# The memory a single fit or LD table may take, in bytes: the option
# tolvane.max_memory, 4 GiB by default, and no more than R's own limit on
# vector memory where one is set (mem.maxVSize(), in MB), since beyond it R
# fails deep inside instead.
max_memory <- function() {
  limit <- getOption("tolvane.max_memory", 4 * 2^30)
  if (!is.numeric(limit) || length(limit) != 1L || is.na(limit) || limit <= 0) {
    input_error("option 'tolvane.max_memory' must be a positive number of bytes, not %s",
                paste(format(limit), collapse = " "))
  }
  min(as.double(limit), r_vector_limit())
}

# Where the limit comes from, for messages.
memory_limit_text <- function() {
  limit <- max_memory()
  if (limit < getOption("tolvane.max_memory", 4 * 2^30)) {
    sprintf("the %s of R's vector memory limit (mem.maxVSize())", bytes_text(limit))
  } else {
    sprintf("the %s allowed (option tolvane.max_memory)", bytes_text(limit))
  }
}

# mem.maxVSize() came with R 4.2.0; whether this R has it is settled when
# the package is built, not on every fit (comparing versions costs a
# small fit's time).
r_vector_limit <- if (exists("mem.maxVSize", envir = baseenv(), inherits = FALSE)) {
  function() get("mem.maxVSize", envir = baseenv())() * 2^20
} else {
  function() Inf
}

# Bytes as people read them: "3.2 GB", "870 MB".
bytes_text <- function(bytes) {
  units <- c("bytes", "kB", "MB", "GB", "TB")
  k <- max(1L, min(length(units), floor(log(max(bytes, 1), 1000)) + 1L))
  sprintf(if (k == 1L) "%.0f %s" else "%.3g %s", bytes / 1000^(k - 1L), units[k])
}

# Input that is read, but probably not as the user meant.
input_warning <- function(...) {
  warning(warningCondition(sprintf(...), class = "tolvane_input_warning"))
}

# A fit stopped short of convergence (the pass limit, an interrupt), as
# haplotype_glm() says of its own iterations.
convergence_warning <- function(...) {
  warning(warningCondition(sprintf(...), class = "tolvane_convergence_warning"))
}

first_bad <- function(bad) which(bad)[1L]

# `expected` says where the length n comes from, as in "'subject' has
# length 4" or "there are 3 subjects".
check_length <- function(x, arg, n, expected, allow_scalar = FALSE) {
  if (length(x) == n || (allow_scalar && length(x) == 1L)) {
    return(invisible(x))
  }
  input_error(
    "'%s' has length %s but %s%s", arg, count_text(length(x)), expected,
    if (allow_scalar) " (give one value or one per element)" else ""
  )
}

# Lengths of long vectors are doubles; they print whole.
count_text <- function(n) format(n, scientific = FALSE, big.mark = "")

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

# A single number; `lower` bounds it from below.
check_number <- function(x, arg, lower = -Inf) {
  what <- if (is.null(x)) "NULL"
    else if (!is.numeric(x)) sprintf("of type %s", typeof(x))
    else if (length(x) != 1L) sprintf("of length %s", count_text(length(x)))
    else if (is.na(x)) "NA"
  if (!is.null(what)) input_error("'%s' must be a single number, not %s", arg, what)
  if (x < lower) input_error("'%s' must be %s or more, not %s", arg, format(lower), format(x))
  as.double(x)
}

check_count <- function(x, arg, lower) {
  if (!is.numeric(x) || length(x) != 1L) {
    input_error("'%s' must be a single whole number, not %s", arg,
                if (is.numeric(x)) sprintf("of length %s", count_text(length(x))) else sprintf("of type %s", typeof(x)))
  }
  check_whole(x, arg, lower)
}

`%||%` <- function(x, y) if (is.null(x)) y else x

# Arguments that reach '...' are mistakes: the pass limit of earlier
# versions, a misspelt name, or too many arguments by position.
check_dots <- function(dots, fn, n_positional) {
  if (!length(dots)) return(invisible())
  given <- names(dots) %||% rep("", length(dots))
  if ("max_pass" %in% given) {
    input_error("there is no argument 'max_pass': 'max_passes' gives the number of passes that may run")
  }
  if (!all(nzchar(given))) {
    input_error("%s() takes %s by position; name the others", fn,
                if (n_positional == 1L) "only its first argument" else sprintf("at most %d arguments", n_positional))
  }
  input_error("unknown argument%s %s", if (length(given) > 1L) "s" else "",
              unknown_names_text(given, argument_names(fn)))
}

match_choice <- function(x, arg, choices) {
  if (identical(x, choices)) return(choices[1L])
  if (!is.character(x) || length(x) != 1L || !(x %in% choices)) {
    input_error("'%s' must be one of %s", arg, paste0("\"", choices, "\"", collapse = ", "))
  }
  x
}

# Checks of the arguments that shape what print, summary, plot and
# as.data.frame methods show. Each returns the checked value.

# How many rows to show: a whole number 1 or more, or Inf for all.
check_shown <- function(n, arg = "n") {
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 1 || (is.finite(n) && n != trunc(n))) {
    input_error("'%s' must be a whole number 1 or more (Inf for all), not %s", arg, value_text(n))
  }
  as.integer(min(n, .Machine$integer.max))
}

# Digits of printed numbers: print() and format() take 1 to 22, but more
# than 15 shows only the noise of double precision.
check_digits <- function(digits, arg = "digits") {
  if (!is.numeric(digits) || length(digits) != 1L || is.na(digits) || digits != trunc(digits) ||
      digits < 1 || digits > 15) {
    input_error("'%s' must be a whole number in 1..15, not %s", arg, value_text(digits))
  }
  as.integer(digits)
}

# A size of text or of symbols: one positive finite number.
check_size <- function(x, arg) {
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x) || x <= 0) {
    input_error("'%s' must be a single positive number, not %s", arg, value_text(x))
  }
  as.double(x)
}

# Colours as R knows them (names, "#RRGGBB[AA]", palette numbers); NA
# only where it means "none", as for borders.
check_colours <- function(col, arg, allow_na = FALSE) {
  if (!(is.character(col) || is.numeric(col) || is.logical(col) && all(is.na(col))) || !length(col)) {
    input_error("'%s' must be one or more colours, not %s", arg, value_text(col))
  }
  if (anyNA(col) && !allow_na) check_no_na(col, arg)
  # Palette numbers are whole and within an int, as graphics devices take them.
  valid <- vapply(col, function(one) {
    is.na(one) || if (is.numeric(one)) is.finite(one) && one == trunc(one) && one >= 0 && one < 2^31
                  else !inherits(tryCatch(grDevices::col2rgb(one), error = identity), "error")
  }, NA, USE.NAMES = FALSE)
  if (!all(valid)) {
    i <- first_bad(!valid)
    input_error("'%s' must hold colours; element %d, %s, is not one", arg, i, value_text(col[i]))
  }
  col
}

# A method that uses no argument beyond its own refuses any that reach
# '...' (a misspelt name would otherwise be dropped without a word).
check_no_dots <- function(dots) {
  if (!length(dots)) return(invisible())
  given <- names(dots) %||% rep("", length(dots))
  if (!all(nzchar(given))) {
    input_error("this method takes no further argument by position (%d given)", sum(!nzchar(given)))
  }
  input_error("unknown argument%s %s", if (length(given) > 1L) "s" else "",
              paste0("'", given, "'", collapse = ", "))
}

# What print methods pass on through '...' to print(): the arguments of
# print.data.frame() and print.default() that are not set already by the
# method ('fixed'), each checked. A name that R would match partially to
# one of them ('n' to 'na.print') is refused, and so is any other name or
# an unnamed argument, which print() would drop unused.
check_print_dots <- function(dots, fixed = character()) {
  if (!length(dots)) return(invisible())
  given <- names(dots) %||% rep("", length(dots))
  if (!all(nzchar(given))) {
    input_error("this print method takes no further argument by position (%d given)", sum(!nzchar(given)))
  }
  known <- c("quote", "right", "row.names", "max", "na.print", "print.gap", "width", "digits", "useSource")
  partial <- !given %in% known & nzchar(given) & !is.na(pmatch(given, known))
  if (any(partial)) {
    input_error("'%s' is not an argument of this print method (print() would take it as '%s')",
                given[partial][1L], known[pmatch(given[partial][1L], known)])
  }
  unknown <- setdiff(given, known)
  if (length(unknown)) {
    input_error("unknown argument%s %s", if (length(unknown) > 1L) "s" else "",
                unknown_names_text(unknown, setdiff(known, fixed)))
  }
  taken <- intersect(given, fixed)
  if (length(taken)) {
    input_error("'%s' is set by this print method and cannot be given", taken[1L])
  }
  for (arg in intersect(given, c("quote", "right", "row.names", "useSource"))) check_flag(dots[[arg]], arg)
  # print() takes these as they are: whole numbers within an integer.
  for (arg in intersect(given, c("max", "width"))) {
    if (!is.null(dots[[arg]])) check_count(dots[[arg]], arg, lower = 1)
  }
  if ("print.gap" %in% given && !is.null(dots$print.gap)) check_count(dots$print.gap, "print.gap", lower = 0)
  if ("na.print" %in% given && !(is.character(dots$na.print) && length(dots$na.print) == 1L)) {
    input_error("'na.print' must be one string, not %s", value_text(dots$na.print))
  }
  invisible()
}

# A title: text, an expression, or NULL for none.
check_title <- function(x, arg = "main") {
  if (!is.null(x) && !is.character(x) && !is.expression(x)) {
    input_error("'%s' must be text or an expression, not %s", arg, value_text(x))
  }
  x
}

# Row names of a data frame of n rows: NULL, or n distinct names.
check_row_names <- function(row.names, n) {
  if (is.null(row.names)) return(NULL)
  if (!(is.character(row.names) || is.numeric(row.names)) || length(row.names) != n) {
    input_error("'row.names' must be NULL or %s distinct names, one per row, not %s",
                count_text(n), value_text(row.names))
  }
  check_no_na(row.names, "row.names")
  if (anyDuplicated(row.names)) {
    input_error("'row.names' must be distinct; element %d repeats an earlier one", anyDuplicated(row.names))
  }
  row.names
}

# A short description of an argument's value for messages: the value
# itself when it is short, otherwise its type and length.
value_text <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.atomic(x) && length(x) == 1L) {
    return(if (is.character(x) && !is.na(x)) sprintf("\"%s\"", x) else format(x))
  }
  sprintf("%s of length %s", if (is.object(x)) class(x)[1L] else typeof(x), count_text(length(x)))
}
