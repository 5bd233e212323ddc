# The first cell of a genotype matrix (or vector) in the count form that is
# neither NA nor 0, 1 or 2, as which(!(is.na(x) | x == 0 | x == 1 | x == 2))[1]
# would give it but 0 where there is none: one pass in the second library,
# without the logical matrices of each comparison.
first_bad_count <- function(x) {
  .Call(C_tolvane_fast_first_bad_count$address, x)
}
