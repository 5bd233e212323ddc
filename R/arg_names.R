# Names of arguments given but not taken: the nearest name taken, so that a
# misspelling ('max_lags', 'nstarts') gets the name to use.

# The candidate nearest to `x` by edit distance (insertions, deletions and
# substitutions, ignoring case and the separators '_' and '.'), if within
# `max_distance` edits, nearer than a third of the name (one edit for a
# short name) and not a name replaced whole; NA otherwise.
# Ties go to the first candidate.
nearest_name <- function(x, candidates, max_distance = 2L) {
  candidates <- candidates[nzchar(candidates) & candidates != "..."]
  if (!length(candidates) || is.na(x) || !nzchar(x)) return(NA_character_)
  bare <- function(s) gsub("[._]", "", tolower(s))
  d <- pmin(drop(utils::adist(x, candidates)), drop(utils::adist(bare(x), bare(candidates))))
  best <- which.min(d)
  if (d[best] > max_distance || d[best] > max(1, nchar(x) / 3) || d[best] >= nchar(x)) return(NA_character_)
  candidates[best]
}

# "'x' (did you mean 'y'?)" for each unknown name, or the name alone.
unknown_names_text <- function(given, candidates) {
  meant <- vapply(given, nearest_name, "", candidates = candidates, USE.NAMES = FALSE)
  paste0("'", given, "'", ifelse(is.na(meant), "", sprintf(": did you mean '%s'?", meant)), collapse = ", ")
}

# The arguments of one of the package's functions, by its name.
argument_names <- function(fn) {
  f <- get0(fn, envir = asNamespace("tolvane"), mode = "function")
  if (is.null(f)) character() else setdiff(names(formals(f)), "...")
}
