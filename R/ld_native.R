# The pairs' tables by counting bits, in the second library: each marker's
# genotypes packed once into bit sets (typed, heterozygous, homozygous), a
# pair's 3 x 3 table from popcounts of their word-wise ANDs, and from it
# Hill's estimate and the likelihood-ratio statistic of linkage
# equilibrium, the arithmetic of ld_from_counts() and hill_p11() in the
# same order. The tables are exact integers, so n and the sums are
# those of the cross-products in ld_pairs(); D, D', r^2 and the statistic
# agree with the R code. Subject counts weigh the tables exactly (by their
# binary digits); counts adding up beyond 2^51 (the limit ?ld documents)
# go to the cross-products instead.
#
# Marker i is paired with i + 1, ..., last[i]. Returns marker1, marker2, n,
# D, Dprime, r2, lrt and p_value per pair (with 'sums', also the sums
# count1, count2, product and h of ld_pairs()), and per marker the
# subjects typed (typed) and the counted alleles among them (alleles),
# weighted. 'threads' threads count the pairs, with the same results for any
# number.
ld_pairs_native <- function(counts, last = rep(ncol(counts), ncol(counts)), weight = NULL,
                            sums = FALSE, threads = 1L) {
  if (!is.null(weight) && sum(weight) > 2^51) return(ld_pairs(counts, last, weight))
  ld_call_native(counts, last, weight, if (sums) 3L else 1L, threads)
}

# Each pair's 3 x 3 table of genotype counts: the marker indices of the
# pairs and a 9 x pairs matrix, column k the table of pair k with cell
# [g1 + 1, g2 + 1] at g1 + 3 g2 + 1 (g1 the first marker's genotype).
ld_tables_native <- function(counts, last = rep(ncol(counts), ncol(counts)), weight = NULL,
                             threads = 1L) {
  ld_call_native(counts, last, weight, 0L, threads)
}

# The sum of every pair's n by counting the tables alone: the floor the
# benchmark measures ld() against.
ld_total_native <- function(counts, last = rep(ncol(counts), ncol(counts)), weight = NULL,
                            threads = 1L) {
  ld_call_native(counts, last, weight, 2L, threads)
}

# The routine is called by its registered address: R CMD check takes a
# package's first library (tolvane) for its only one, and would report a
# call through the NativeSymbolInfo of the second as one to another package.
ld_call_native <- function(counts, last, weight, what, threads) {
  .Call(C_tolvane_fast_ld$address, ld_native_counts(counts), pmax(as.integer(last), seq_len(ncol(counts))),
        if (!is.null(weight)) as.double(weight), what, as.integer(threads))
}

# The genotypes as the routine takes them: an integer matrix.
ld_native_counts <- function(counts) {
  if (!is.integer(counts)) storage.mode(counts) <- "integer"
  counts
}
