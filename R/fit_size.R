# What a genotype fit may ask of the machine, checked before anything is
# built.
#
# Full enumeration holds, per candidate pair, its pattern, two haplotype
# codes, weight and posterior, the copies .C makes of them and the pair
# table of the result: about 125 bytes per pair at its peak. Per haplotype
# it holds a row of the allele matrix, a label and the frequency named by
# it, about 200 + 10 m bytes over m markers. (Measured as the growth of the
# peak resident memory over fits of 2 * 10^5 to 2 * 10^7 pairs at 20 to 24
# markers: the estimate below was 1.24 to 2.3 times the growth, the larger
# ratios for the smaller fits; bench/bench_memory.R.) The
# haplotypes are not known before enumeration: each pattern's compatible
# haplotypes (2 choices at a heterozygous marker, A at a missing marker of
# A alleles) summed over the patterns, and at most every haplotype the
# markers allow, bound them from above.
exact_pair_bytes <- 125
exact_haplotype_bytes <- function(n_markers) 200 + 10 * n_markers

exact_fit_bytes <- function(patterns, n_pairs) {
  m <- length(patterns$n_alleles)
  # Each pattern has at least one compatible haplotype, so with no more
  # haplotypes in all than patterns (a few markers), the bound is all of them.
  all_haplotypes <- prod(as.double(patterns$n_alleles))
  if (all_haplotypes <= nrow(patterns$allele1)) {
    return(exact_pair_bytes * sum(n_pairs) + exact_haplotype_bytes(m) * all_haplotypes)
  }
  missing <- is.na(patterns$allele1)
  choices <- 1 + (patterns$allele1 != patterns$allele2)
  choices[missing] <- as.double(patterns$n_alleles)[col(missing)[missing]]
  compatible <- rep(1, nrow(patterns$allele1))
  for (j in seq_len(m)) compatible <- compatible * choices[, j]
  haplotypes <- min(sum(compatible), all_haplotypes)
  exact_pair_bytes * sum(n_pairs) + exact_haplotype_bytes(m) * haplotypes
}

# Whether full enumeration fits in the memory allowed (see max_memory()).
exact_fits <- function(bytes) bytes <= max_memory()

check_exact_size <- function(n_pairs, bytes) {
  if (!exact_fits(bytes)) {
    size_error(paste(
      "full enumeration of the genotypes would take about %s of memory (%s candidate pairs,",
      "up to %s for one pattern), more than %s;",
      "use method = \"progressive\", fewer markers, or raise the limit if the machine has the memory"
    ), bytes_text(bytes), format(sum(n_pairs), big.mark = ",", scientific = FALSE),
    format(max(n_pairs), big.mark = ",", scientific = FALSE), memory_limit_text())
  }
}

# Each start is a whole EM fit: beyond this many the run would take days
# rather than find a better maximum.
max_starts <- 1000L

check_starts <- function(n_starts) {
  if (is.numeric(n_starts) && length(n_starts) == 1L && !is.na(n_starts) && n_starts > max_starts) {
    size_error("'n_starts' must be at most %d, not %s: each start is a full EM fit",
               max_starts, format(n_starts))
  }
  check_count(n_starts, "n_starts", lower = 1)
}
