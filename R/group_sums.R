# Sums of `values` by integer group in 1..n, each in index order from 0, as
# rowsum() adds them (the same bits), in the second library: rowsum() makes
# row names from the groups as strings, which costs more than the sums
# where the groups are many (cells of a matrix), and reading them back as
# numbers more still.
group_sums <- function(values, groups, n) {
  .Call(C_tolvane_fast_group_sums$address, as.double(values), as.integer(groups), as.integer(n))
}
