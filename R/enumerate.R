# Candidate pairs of haplotypes of genotype patterns.
#
# A pattern's candidate pairs are the unordered pairs {h1, h2} of haplotypes
# consistent with its genotypes, each listed once. At a homozygous marker
# (a, a) both haplotypes carry a; at a heterozygous one (a, b) one carries a
# and the other b; at a missing marker of A alleles any of the A^2 ordered
# completions (x, y) will do. With h heterozygous markers,
#   ordered pairs = 2^h * prod(A_j^2 over missing j),
#   equal pairs   = (h == 0) * prod(A_j over missing j)   (h1 == h2),
#   unordered     = (ordered + equal) / 2;
# for biallelic markers with k missing that is 2^(h-1) 4^k when h >= 1 and
# 2^(k-1) (2^k + 1) when h = 0.
#
# Genotypes come as in collapse_patterns(): integer matrices allele1 and
# allele2 (patterns x markers, allele1 <= allele2, NA missing) and n_alleles
# per marker. A pair table is a list of
#   pattern     integer per row: the pattern of the pair
#   hap1, hap2  integer per row: codes of the two haplotypes, hap1 <= hap2
#   haplotypes  integer matrix, haplotypes x markers: row c holds the allele
#               indices of haplotype c
#
# count_pairs(allele1, allele2, n_alleles, native)
#   The number of candidate pairs of every pattern (double), from the
#   formula, before any is built. Exact up to 2^53.
# empty_pairs(n_patterns)
#   The pair table over no markers: one pair, the empty haplotype twice, per
#   pattern.
# extend_pairs(pairs, allele1, allele2, n_alleles)
#   Extends the pair table 'pairs' over its markers by a block of further
#   markers, whose genotypes allele1 and allele2 give (row p: pattern p;
#   one column per block marker). A prefix pair (h1, h2) with h1 != h2 gives
#   (h1 x, h2 y) for every ordered completion (x, y) of the block; one with
#   h1 == h2 only those with x <= y in the order of the block haplotypes, so
#   that no unordered pair comes twice. Each prefix row expands in place, so
#   rows grouped by pattern stay grouped; within a row the completions run
#   with the first block marker slowest. The prefix may be any subset of
#   candidate pairs (pruned, say), as long as its pairs are consistent with
#   the patterns it names. The table returned also holds 'from', the prefix
#   row each new row extends.
# enumerate_pairs(allele1, allele2, n_alleles, block_size = 4L, n_pairs, direct_limit)
#   Every candidate pair of every pattern: the empty table extended block by
#   block over the markers (block_size markers at a time, which bounds the
#   completions held at once), then ordered by pattern, hap1, hap2. While
#   twice the pairs (n_pairs, from count_pairs()) times the markers stay
#   within direct_limit, all markers are completed at once instead
#   (direct_pairs(), the same table).
# label_haplotypes(haplotypes, alleles, separator)
#   A label per row of a haplotype matrix: the allele labels of its markers
#   pasted together, with "-" between them as soon as any allele label of
#   any marker is longer than one character ("ACT", but "A-10-DEL"), or
#   another separator where an allele label holds a "-" (label_separator()).
#
# In every table made here the rows of 'haplotypes' are in lexicographic
# order of their allele vectors, so haplotype codes depend only on the set
# of haplotypes, not on the order of subjects or patterns.

# Every fit counts its patterns' pairs before it builds any; in the second
# library (src/fast/enumerate.cpp) the same products in the same order,
# without the matrices of factors of the R below (native = FALSE), which
# cost a small window more than its enumeration.
count_pairs <- function(allele1, allele2, n_alleles, native = is.integer(allele1) && is.integer(allele2)) {
  if (native) return(.Call(C_tolvane_fast_count_pairs$address, allele1, allele2, as.integer(n_alleles)))
  # Per pattern and marker, the factors of the ordered and of the equal
  # pairs: 1 and 1 homozygous, 2 and 0 heterozygous, A^2 and A missing;
  # their products over the markers, in marker order.
  het <- allele1 != allele2
  dimnames(het) <- NULL
  missing <- which(is.na(allele1))
  A <- as.double(n_alleles)[col(allele1)[missing]]
  ordered_factor <- 1 + het
  equal_factor <- 1 - het
  ordered_factor[missing] <- A^2
  equal_factor[missing] <- A
  ordered <- equal <- rep(1, nrow(allele1))
  for (j in seq_along(n_alleles)) {
    ordered <- ordered * ordered_factor[, j]
    equal <- equal * equal_factor[, j]
  }
  (ordered + equal) / 2
}

empty_pairs <- function(n_patterns) {
  list(pattern = seq_len(n_patterns), hap1 = rep.int(1L, n_patterns), hap2 = rep.int(1L, n_patterns),
       haplotypes = matrix(integer(), 1L, 0L))
}

enumerate_pairs <- function(allele1, allele2, n_alleles, block_size = 4L,
                            n_pairs = count_pairs(allele1, allele2, n_alleles),
                            direct_limit = direct_completions) {
  check_pair_rows(sum(n_pairs))
  # Few enough completions to hold at once (enumerate_direct.R): the
  # ordered completions are at most twice the pairs.
  if (length(n_alleles) && nrow(allele1) && 2 * sum(n_pairs) * length(n_alleles) <= direct_limit &&
      prod(as.double(n_alleles)) <= 2^53) {
    return(direct_pairs(allele1, allele2, n_alleles, completion_options(allele1, allele2, n_alleles)))
  }
  pairs <- empty_pairs(nrow(allele1))
  for (start in seq_len(ceiling(length(n_alleles) / block_size)) * block_size - block_size + 1L) {
    block <- start:min(start + block_size - 1L, length(n_alleles))
    pairs <- extend_pairs(pairs, allele1[, block, drop = FALSE], allele2[, block, drop = FALSE],
                          n_alleles[block])
  }
  o <- order(pairs$pattern, pairs$hap1, pairs$hap2, method = "radix")
  list(pattern = pairs$pattern[o], hap1 = pairs$hap1[o], hap2 = pairs$hap2[o],
       haplotypes = pairs$haplotypes)
}

check_pair_rows <- function(n) {
  if (n > .Machine$integer.max) {
    input_error("the genotypes have %.0f candidate pairs of haplotypes, more than the %d rows a table can hold",
                n, .Machine$integer.max)
  }
}

extend_pairs <- function(pairs, allele1, allele2, n_alleles) {
  if (!length(n_alleles)) return(c(pairs[c("pattern", "hap1", "hap2", "haplotypes")], list(from = seq_along(pairs$pattern))))
  if (!length(pairs$pattern)) {
    return(list(pattern = integer(), hap1 = integer(), hap2 = integer(),
                haplotypes = matrix(integer(), 0L, ncol(pairs$haplotypes) + length(n_alleles)),
                from = integer()))
  }
  patterns <- sort(unique(pairs$pattern))
  at <- match(pairs$pattern, patterns)
  done <- block_completions(allele1[patterns, , drop = FALSE], allele2[patterns, , drop = FALSE], n_alleles)

  # Completions of each pattern, all of them and those with x <= y, as runs
  # of the completion table: the prefix rows index into them.
  n_all <- tabulate(done$pattern, length(patterns))
  below <- which(done$x <= done$y)
  n_below <- tabulate(done$pattern[below], length(patterns))
  equal <- pairs$hap1 == pairs$hap2
  k <- ifelse(equal, n_below[at], n_all[at])
  check_pair_rows(sum(as.double(k)))
  offset <- ifelse(equal, (cumsum(n_below) - n_below)[at], (cumsum(n_all) - n_all)[at])
  row <- rep.int(seq_along(at), k)
  completion <- offset[row] + sequence(k)
  from_below <- equal[row]
  completion[from_below] <- below[completion[from_below]]

  # New haplotypes: prefix haplotype, then block haplotype. Ranking the
  # prefix haplotypes first makes the pair (prefix rank, block code) sort as
  # the joined allele vectors do.
  prefix <- if (ncol(pairs$haplotypes)) {
    lex_rank(lapply(seq_len(ncol(pairs$haplotypes)), function(j) pairs$haplotypes[, j] - 1L),
             rep(max(pairs$haplotypes), ncol(pairs$haplotypes)))
  } else {
    rep.int(1L, nrow(pairs$haplotypes))
  }
  n_prefix <- max(prefix)
  n_rows <- length(row)
  old <- c(prefix[pairs$hap1[row]], prefix[pairs$hap2[row]])
  new <- c(done$x[completion], done$y[completion])
  code <- lex_rank(list(old - 1L, new - 1L), c(n_prefix, nrow(done$haplotypes)))
  first <- match(seq_len(max(code)), code)
  prefix_rows <- match(seq_len(n_prefix), prefix)
  haplotypes <- cbind(pairs$haplotypes[prefix_rows[old[first]], , drop = FALSE],
                      done$haplotypes[new[first], , drop = FALSE])
  dimnames(haplotypes) <- NULL

  hap1 <- code[seq_len(n_rows)]
  hap2 <- code[n_rows + seq_len(n_rows)]
  list(pattern = pairs$pattern[row], hap1 = pmin(hap1, hap2), hap2 = pmax(hap1, hap2),
       haplotypes = haplotypes, from = row)
}

# Every ordered completion (x, y) of a block of markers for each of its
# patterns (rows of allele1, allele2). Returns the pattern (row) of each
# completion, grouped in row order with the first marker varying slowest,
# the codes x and y of its two block haplotypes, and the block haplotypes
# (a matrix, rows in lexicographic order, so x <= y compares as the allele
# vectors do).
block_completions <- function(allele1, allele2, n_alleles) {
  # Row names would follow every indexing below, and c() turn them into strings.
  dimnames(allele1) <- dimnames(allele2) <- NULL
  pattern <- seq_len(nrow(allele1))
  x <- y <- list()
  for (j in seq_along(n_alleles)) {
    a1 <- allele1[pattern, j]
    a2 <- allele2[pattern, j]
    A <- n_alleles[j]
    missing <- is.na(a1)
    options <- 1 + (a1 != a2)
    options[missing] <- as.double(A)^2
    check_pair_rows(sum(options))
    options <- as.integer(options)
    row <- rep.int(seq_along(pattern), options)
    option <- sequence(options)
    a1 <- a1[row]
    a2 <- a2[row]
    # Heterozygous: option 1 is (a1, a2), option 2 (a2, a1). Missing:
    # option o is (x, y) = ((o - 1) %/% A + 1, (o - 1) %% A + 1).
    xj <- a1
    yj <- a2
    swap <- option == 2L & !missing[row]
    xj[swap] <- a2[swap]
    yj[swap] <- a1[swap]
    open <- missing[row]
    xj[open] <- (option[open] - 1L) %/% A + 1L
    yj[open] <- (option[open] - 1L) %% A + 1L
    pattern <- pattern[row]
    x <- c(lapply(x, `[`, row), list(xj))
    y <- c(lapply(y, `[`, row), list(yj))
  }
  n <- length(pattern)
  code <- lex_rank(Map(function(xj, yj) c(xj, yj) - 1L, x, y), n_alleles)
  first <- match(seq_len(max(code)), code)
  haplotypes <- vapply(seq_along(n_alleles), function(j) c(x[[j]], y[[j]])[first], integer(length(first)))
  list(pattern = pattern, x = code[seq_len(n)], y = code[n + seq_len(n)],
       haplotypes = matrix(haplotypes, length(first)))
}

label_haplotypes <- function(haplotypes, alleles, separator = label_separator(unlist(alleles))) {
  if (!ncol(haplotypes)) return(rep.int("", nrow(haplotypes)))
  columns <- lapply(seq_len(ncol(haplotypes)), function(j) alleles[[j]][haplotypes[, j]])
  do.call(paste, c(unname(columns), list(sep = separator)))
}

# The separator of haplotype labels: none while every allele label is one
# character; otherwise "-", or, where some allele label holds a "-", the
# first of a few others that none holds, so that labels stay distinct
# ("A-" then "B" and "A" then "-B" would both read "A--B").
label_separators <- c("-", "|", "/", ":", "_", "~", "+", "^")
label_separator <- function(labels) {
  if (all(nchar(labels, type = "chars") == 1L)) return("")
  free <- label_separators[!vapply(label_separators, function(s) any(grepl(s, labels, fixed = TRUE)), NA)]
  if (length(free)) free[1L] else "-"
}
