# Every candidate pair of a few markers in one step, without blocks: the
# ordered completions (x, y) of all markers at once, of which those with
# x <= y are the unordered pairs. A window of a scan costs a handful of
# vector operations per marker this way, where block by block it costs the
# blocks' completions, their ranks and the joins of prefixes.
#
# A pattern's ordered completions form a product over its markers of the
# per-marker options: 1 at a homozygous marker, 2 at a heterozygous one
# ((a, b), then (b, a)), A^2 at a missing marker of A alleles (option o is
# (o %/% A + 1, o %% A + 1), o from 0). Every option gives a distinct
# ordered pair at its marker, so no completion comes twice, and the
# completions are closed under swapping x and y: each unordered pair {h1, h2} is one completion with x <= y, and the
# haplotypes of the kept pairs are those of all completions. Ranking the
# haplotypes of all completions in lexicographic order therefore gives the
# codes of the block-by-block enumeration, and sorting the kept pairs by
# pattern, hap1, hap2 its rows.
#
# It holds every ordered completion (about twice the pairs) with a few
# vectors per marker, so enumerate_pairs() takes this way only while
# completions times markers stay within direct_completions, and only while
# a haplotype's alleles fold into one exact double (the product of the
# markers' allele counts at most 2^53).
direct_completions <- 2^22

completion_options <- function(allele1, allele2, n_alleles) {
  missing <- is.na(allele1)
  options <- 1 + (allele1 != allele2)
  options[missing] <- (as.double(n_alleles)^2)[col(allele1)[missing]]
  options
}

# The pairs come from the second library (src/fast/enumerate.cpp), the
# same table as the vectorised R below (native = FALSE), which the tests
# hold it to: in R every marker costs a handful of vector passes and
# allocations, a fixed cost that dominates a scan's windows of a few
# markers. `options` (completion_options()) serves the R path alone.
direct_pairs <- function(allele1, allele2, n_alleles, options, native = TRUE) {
  if (native) {
    if (!is.integer(allele1)) storage.mode(allele1) <- "integer"
    if (!is.integer(allele2)) storage.mode(allele2) <- "integer"
    table <- .Call(C_tolvane_fast_direct_pairs$address, allele1, allele2, as.integer(n_alleles),
                   as.double(direct_completions))
    return(list(pattern = table$pattern, hap1 = table$hap1, hap2 = table$hap2,
                haplotypes = key_alleles_native(table$keys, n_alleles)))
  }
  # Alleles from 0, as the keys hold them.
  allele1 <- allele1 - 1L
  allele2 <- allele2 - 1L
  dimnames(allele1) <- dimnames(allele2) <- NULL
  storage.mode(options) <- "integer"
  # Each haplotype's key folds its alleles as lex_rank() folds columns
  # (key * A + allele - 1, first marker most significant), so that the
  # keys' dense ranks are lex_rank()'s codes. Marker by marker, every
  # completion so far expands into the options of the next marker, in
  # order: the first marker varies slowest.
  pattern <- seq_len(nrow(allele1))
  # Keys of integers while every key is one (half the memory of doubles).
  base <- prod(as.double(n_alleles))
  key_x <- key_y <- if (base <= .Machine$integer.max) integer(length(pattern)) else numeric(length(pattern))
  for (j in seq_along(n_alleles)) {
    A <- n_alleles[j]
    k <- options[pattern, j]
    pattern <- rep.int(pattern, k)
    key_x <- rep.int(key_x * A, k)
    key_y <- rep.int(key_y * A, k)
    o <- sequence(k) - 1L
    a1 <- allele1[pattern, j]
    a2 <- allele2[pattern, j]
    # Heterozygous: option 0 is (a1, a2), option 1 (a2, a1); homozygous:
    # a1 and a2 are equal and there is one option.
    swap <- o * (a2 - a1)
    x <- a1 + swap
    y <- a2 - swap
    open <- which(is.na(a1))
    if (length(open)) {
      x[open] <- o[open] %/% A
      y[open] <- o[open] %% A
    }
    key_x <- key_x + x
    key_y <- key_y + y
  }
  ranked <- rank_keys(key_x, key_y, base)
  hap1 <- ranked$x
  hap2 <- ranked$y
  kept <- which(hap1 <= hap2)
  kept <- kept[order(pattern[kept], hap1[kept], hap2[kept], method = "radix")]
  list(pattern = pattern[kept], hap1 = hap1[kept], hap2 = hap2[kept],
       haplotypes = key_alleles(ranked$keys, n_alleles))
}

# Dense ranks of two vectors of keys in 0 .. base - 1 taken together, and
# the distinct keys in rank order. While the keys' range is small, as
# dense_rank() takes it, one table of the keys present ranks both vectors
# and lists the keys, in place of ranking their concatenation and matching
# every rank back to a key.
rank_keys <- function(x, y, base) {
  if (base > max(2^20, 4 * length(x))) {
    code <- dense_rank(c(x, y), base)
    n <- length(x)
    return(list(x = code[seq_len(n)], y = code[n + seq_len(n)], keys = c(x, y)[match(seq_len(max(code)), code)]))
  }
  at_x <- x + 1L
  at_y <- y + 1L
  present <- logical(base)
  present[at_x] <- TRUE
  present[at_y] <- TRUE
  code <- cumsum(present)
  list(x = code[at_x], y = code[at_y], keys = which(present) - 1)
}

# The allele vectors (a matrix, one row per key) of folded keys; natively
# (src/fast/enumerate.cpp, for the native pairs) the same integers without
# a vector pass per marker.
key_alleles_native <- function(key, n_alleles) .Call(C_tolvane_fast_key_alleles$address, key, as.integer(n_alleles))

key_alleles <- function(key, n_alleles) {
  m <- length(n_alleles)
  haplotypes <- matrix(0L, length(key), m)
  for (j in rev(seq_len(m))) {
    haplotypes[, j] <- as.integer(key %% n_alleles[j]) + 1L
    key <- key %/% n_alleles[j]
  }
  haplotypes
}
