# Every result as its main table, a plain data frame: a fit its haplotype
# table, a scan its windows, a model its coefficients, a score test and a
# comparison their per-haplotype tables, blocks their table. The tables are
# the objects' own fields, copied without their classes and attributes of
# presentation, so that they print, merge and bind as any data frame.

as_plain_frame <- function(table, row.names = NULL) {
  table <- as.list(table)
  n <- if (length(table)) length(table[[1L]]) else 0L
  row.names <- check_row_names(row.names, n)
  attributes(table) <- list(names = names(table))
  class(table) <- "data.frame"
  attr(table, "row.names") <- if (is.null(row.names)) .set_row_names(n) else row.names
  table
}

# The haplotypes reported, most frequent first: a column per marker, the
# label and the frequency. Every candidate pair of every subject is
# expand_pairs().
as.data.frame.tolvane_haplotypes <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_no_dots(list(...))
  as_plain_frame(x$haplotypes, row.names)
}

as.data.frame.tolvane_scan <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_no_dots(list(...))
  as_plain_frame(x$windows, row.names)
}

# The coefficients with their Wald statistics, as summary() shows them.
as.data.frame.tolvane_glm <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_no_dots(list(...))
  table <- coefficient_table(x)
  as_plain_frame(list(term = rownames(table), estimate = unname(table[, 1L]), std_error = unname(table[, 2L]),
                      statistic = unname(table[, 3L]), p_value = unname(table[, 4L])), row.names)
}

as.data.frame.tolvane_score <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_no_dots(list(...))
  as_plain_frame(x$haplotypes, row.names)
}

as.data.frame.tolvane_comparison <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_no_dots(list(...))
  as_plain_frame(x$haplotypes, row.names)
}

as.data.frame.tolvane_ld_blocks <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_no_dots(list(...))
  as_plain_frame(x, row.names)
}

# A subset of blocks is still blocks while it keeps the columns the header
# counts; a subset of columns is a plain data frame, whose printed header
# would otherwise count markers it no longer has.
`[.tolvane_ld_blocks` <- function(x, ...) {
  out <- NextMethod()
  if (!is.data.frame(out)) return(out)
  if (!all(names(x) %in% names(out))) return(as_plain_frame(out, if (is.character(attr(out, "row.names"))) attr(out, "row.names")))
  attributes(out)[c("pairs", "thresholds", "markers")] <- attributes(x)[c("pairs", "thresholds", "markers")]
  class(out) <- class(x)
  out
}
