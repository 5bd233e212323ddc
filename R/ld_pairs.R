# Pairwise LD of the markers (columns) of an integer matrix of counts
# 0/1/2/NA, all pairs at once. What the estimate of a pair needs from its
# 3 x 3 table of genotype counts is five sums over the subjects typed at
# both markers, each a cross-product of n x m matrices:
#   typed' typed   the subjects used,
#   G' typed       counted alleles of the first marker among them (G: the
#                  counts with NA as 0), typed' G those of the second,
#   G' G           sum of the products of the genotypes,
#   H' H           double heterozygotes (H: 1 where the count is 1).
# A subject missing either marker adds nothing to any of them. A subject
# that stands for w identical subjects adds w times: the weights multiply
# the first factor of each product.
#
# Marker i is paired with markers i + 1, ..., last[i]; 'last' is
# non-decreasing, so the pairs of a block of consecutive markers s..e lie
# in the columns s..last[e]. Blocks keep each cross-product below
# 'max_cells' cells. Returns the marker indices i < j of the pairs, the
# subjects used, D, D', r^2, the likelihood-ratio statistic of linkage
# equilibrium and its p-value, and the sums the intervals of D' start from.
ld_pairs <- function(counts, last = rep(ncol(counts), ncol(counts)), weight = NULL,
                     max_cells = 2^21) {
  m <- ncol(counts)
  last <- pmax(as.integer(last), seq_len(m))
  blocks <- ld_column_blocks(last, max_cells)
  parts <- lapply(seq_len(nrow(blocks)), function(b) {
    ld_block(counts, blocks[b, 1L], blocks[b, 2L], last, weight)
  })
  columns <- c("marker1", "marker2", "n", "D", "Dprime", "r2", "lrt", "p_value",
               "count1", "count2", "product", "h")
  out <- lapply(stats::setNames(columns, columns), function(col) {
    unlist(lapply(parts, `[[`, col), use.names = FALSE)
  })
  if (!length(out$marker1)) {
    out[c("marker1", "marker2")] <- list(integer(0))
    out$n <- if (is.null(weight)) integer(0) else double(0)
    out[c("D", "Dprime", "r2", "lrt", "p_value", "count1", "count2", "product", "h")] <- list(double(0))
  }
  out
}

# Start and end of blocks of consecutive markers, as a two-column matrix:
# as many markers per block as keep (end - start + 1) x (last[end] - start
# + 1) within max_cells, and at least one. Markers without partners are
# left out.
ld_column_blocks <- function(last, max_cells) {
  m <- length(last)
  blocks <- matrix(integer(0), 0L, 2L)
  s <- 1L
  while (s <= m) {
    if (last[s] == s) {
      s <- s + 1L
      next
    }
    cells <- (seq.int(s, m) - s + 1) * (last[s:m] - s + 1)
    e <- s - 1L + max(1L, sum(cells <= max_cells))
    blocks <- rbind(blocks, c(s, e))
    s <- e + 1L
  }
  blocks
}

# The pairs whose first marker lies in s..e.
ld_block <- function(counts, s, e, last, weight) {
  first <- s:e
  n_pairs <- last[first] - first
  i <- rep.int(first, n_pairs)
  j <- sequence(n_pairs, from = first + 1L)
  rows <- length(first)
  cell <- (i - s + 1L) + (j - s) * rows

  a <- ld_indicators(counts[, first, drop = FALSE])
  if (last[e] == e && is.null(weight)) {
    # Square block: the symmetric products come from crossprod(x), and the
    # second marker's allele counts are the first's with i and j swapped.
    alleles <- crossprod(a$g, a$typed)
    n <- crossprod(a$typed)[cell]
    count1 <- alleles[cell]
    count2 <- alleles[(j - s + 1L) + (i - s) * rows]
    product <- crossprod(a$g)[cell]
    h <- crossprod(a$het)[cell]
  } else {
    b <- if (last[e] == e) a else ld_indicators(counts[, s:last[e], drop = FALSE])
    if (!is.null(weight)) a <- lapply(a, `*`, weight)
    n <- crossprod(a$typed, b$typed)[cell]
    count1 <- crossprod(a$g, b$typed)[cell]
    count2 <- crossprod(a$typed, b$g)[cell]
    product <- crossprod(a$g, b$g)[cell]
    h <- crossprod(a$het, b$het)[cell]
  }
  c(list(marker1 = i, marker2 = j, n = if (is.null(weight)) as.integer(n) else n),
    ld_from_counts(n, count1, count2, product, h),
    list(count1 = count1, count2 = count2, product = product, h = h))
}

# Double matrices for the cross-products (BLAS): typed 1/0, the counts with
# NA as 0, heterozygous 1/0.
ld_indicators <- function(counts) {
  typed <- !is.na(counts)
  g <- counts
  g[!typed] <- 0L
  storage.mode(g) <- "double"
  list(typed = typed + 0, g = g, het = (g == 1) + 0)
}
