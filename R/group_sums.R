# Sums of `values` by integer group in 1..n, each in index order from 0, as
# rowsum() adds them (the same bits), in the second library: rowsum() makes
# row names from the groups as strings, which costs more than the sums
# where the groups are many (cells of a matrix), and reading them back as
# numbers more still.
group_sums <- function(values, groups, n) {
  .Call(C_tolvane_fast_group_sums$address, as.double(values), as.integer(groups), as.integer(n))
}

# The largest of `values` by integer group in 1..n, as max() takes it over
# each group (-Inf for a group of none): tapply(values, groups, max)
# without its factor and names.
group_max <- function(values, groups, n) {
  .Call(C_tolvane_fast_group_max$address, as.double(values), as.integer(groups), as.integer(n))
}

# Sums of the columns of matrix `x`, each entry times its row's `weight`
# when one is given, by integer group in 1..n (0 leaves a row out): a
# matrix of n rows, each sum in row order from 0, as rowsum() adds them.
group_column_sums <- function(x, groups, n, weight = NULL) {
  if (!is.double(x)) storage.mode(x) <- "double"
  if (!is.null(weight)) weight <- as.double(weight)
  .Call(C_tolvane_fast_group_column_sums$address, x, as.integer(groups), as.integer(n), weight)
}

# x' diag(w) x for a matrix x and a weight per row (crossprod(x, x * w)),
# each entry summed over the rows in order, with the dimnames of
# crossprod().
weighted_crossprod <- function(x, w) {
  if (!is.double(x)) storage.mode(x) <- "double"
  out <- .Call(C_tolvane_fast_weighted_crossprod$address, x, as.double(w))
  if (!is.null(colnames(x))) dimnames(out) <- list(colnames(x), colnames(x))
  out
}
