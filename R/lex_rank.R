# Dense ranks in lexicographic order over several key columns, exact for
# any number of columns.
#
# lex_rank(columns, bases): 'columns' is a list of vectors of one length
# holding whole numbers, column i in 0 .. bases[i] - 1, the first column the
# most significant. Returns the integer rank 1..R of every element, rank 1
# for the smallest key, equal keys sharing a rank and no rank skipped.
#
# Adjacent columns fold into one double key, key * base + value, for as
# long as the product of their bases stays within 2^53: every such key is
# an exact integer, and its order is the lexicographic order of its
# columns. Each folded key is ranked, and the ranks, which take no more
# values than there are rows, fold again. Should no two neighbours fold any
# more (more than about 10^8 distinct values each), a radix order over the
# rank columns finishes.
#
# A key of small range is ranked through a table of the values present
# (cumsum over the range, one indexing per row); a wider one by a radix
# order. Both beat match() against the sorted distinct values, whose hash
# lookups are slow on doubles.
lex_rank <- function(columns, bases) {
  n <- if (length(columns)) length(columns[[1L]]) else 0L
  if (n == 0L) return(integer())
  if (!length(columns)) return(rep.int(1L, n))
  group <- fold_groups(bases)
  if (group[length(group)] == 1L) return(dense_rank(fold_key(columns, bases), prod(bases)))
  if (group[length(group)] == length(columns)) return(radix_rank(columns))
  ranks <- lapply(split(seq_along(columns), group), function(k) {
    dense_rank(fold_key(columns[k], bases[k]), prod(bases[k]))
  })
  lex_rank(lapply(ranks, function(r) r - 1L), vapply(ranks, max, 0L))
}

# Consecutive groups of columns whose bases multiply to at most 2^53.
fold_groups <- function(bases) {
  group <- integer(length(bases))
  g <- 1L
  product <- 1
  for (i in seq_along(bases)) {
    if (i > 1L && product * bases[i] > 2^53) {
      g <- g + 1L
      product <- 1
    }
    product <- product * bases[i]
    group[i] <- g
  }
  group
}

fold_key <- function(columns, bases) {
  key <- as.double(columns[[1L]])
  for (i in seq_along(columns)[-1L]) key <- key * bases[i] + columns[[i]]
  key
}

# Ranks of one key column with values in 0 .. base - 1.
dense_rank <- function(x, base) {
  if (base > max(2^20, 2 * length(x))) return(radix_rank(list(x)))
  at <- x + 1
  present <- logical(base)
  present[at] <- TRUE
  cumsum(present)[at]
}

radix_rank <- function(columns) {
  o <- do.call(order, c(unname(columns), list(method = "radix")))
  n <- length(o)
  new <- c(TRUE, logical(n - 1L))
  for (x in columns) {
    sorted <- x[o]
    new[-1L] <- new[-1L] | sorted[-1L] != sorted[-n]
  }
  rank <- integer(n)
  rank[o] <- cumsum(new)
  rank
}
