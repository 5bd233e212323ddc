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

# Sums of the columns of matrix `x` by integer group in 1..n: a matrix of n
# rows, each sum in index order from 0, as rowsum() adds them.
group_column_sums <- function(x, groups, n) {
  k <- ncol(x)
  at <- rep.int(as.integer(groups), k) + rep(seq.int(0L, length.out = k) * as.integer(n), each = nrow(x))
  matrix(group_sums(x, at, n * k), n, k)
}
