# The first cell of a genotype matrix (or vector) in the count form that is
# neither NA nor 0, 1 or 2, as which(!(is.na(x) | x == 0 | x == 1 | x == 2))[1]
# would give it but 0 where there is none: one pass in the second library,
# without the logical matrices of each comparison.
first_bad_count <- function(x) {
  .Call(C_tolvane_fast_first_bad_count$address, x)
}

# Doubles of the count form as integers, checked and converted in one pass
# in the second library: NULL when x holds a value that is not a count (NA,
# NaN, 0, 1, 2), which first_bad_count() then names.
count_integers <- function(x) {
  .Call(C_tolvane_fast_count_integers$address, x)
}

# The integers of one column of counts (integer, double, or logical NA),
# or NULL when it holds a value that is not a count. A classed column (a
# number type of another package) is read through its as.double() method.
count_column <- function(x) {
  if (is.object(x)) x <- as.double(x)
  if (is.double(x)) return(count_integers(x))
  if (first_bad_count(x) > 0) return(NULL)
  as.integer(x)
}

# The two allele indices of every count (allele 1 the uncounted, 2 the
# counted allele): 0 is (1, 1), 1 is (1, 2), 2 is (2, 2), NA missing in
# both; one pass in the second library, with the dimnames of 'counts'.
# native = FALSE gives the same from R's vector arithmetic.
count_alleles <- function(counts, native = TRUE) {
  if (!native) return(list(allele1 = 1L + (counts == 2L), allele2 = 1L + (counts >= 1L)))
  .Call(C_tolvane_fast_count_alleles$address, counts)
}
