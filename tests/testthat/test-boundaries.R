# Settings at their boundaries: the pair count that chooses the method, a
# first random start in a session without a seed, the tolerance per subject.

# Unordered pairs {a, b} of haplotypes of m markers whose sum matches the
# genotype at its typed markers, counted directly.
pairs_of <- function(genotype) {
  h <- all_haplotypes(length(genotype))
  typed <- !is.na(genotype)
  k <- nrow(h)
  count <- 0
  for (a in seq_len(k)) for (b in a:k) {
    count <- count + all((h[a, ] + h[b, ])[typed] == genotype[typed])
  }
  count
}

test_that("max_pairs at the largest pattern's pair count still enumerates, one below does not", {
  cases <- list(
    "four heterozygotes" = rbind(c(1, 1, 1, 1), c(0, 2, 0, 2), c(2, 2, 0, 0)),
    "heterozygotes and a missing marker" = rbind(c(1, NA, 1, 1), c(0, 2, 0, 2), c(1, 0, 0, 2))
  )
  for (what in names(cases)) {
    g <- cases[[what]]
    largest <- max(apply(g, 1, pairs_of))
    exact <- suppressWarnings(estimate_haplotypes(g, max_pairs = largest))
    expect_identical(exact$method, "exact", label = what)
    expect_identical(exact$n_pairs, as.integer(sum(apply(g, 1, pairs_of))), label = what)
    below <- suppressWarnings(estimate_haplotypes(g, max_pairs = largest - 1))
    expect_identical(below$method, "progressive", label = what)
  }
})

test_that("random starts in a session without a seed yet record one that reproduces the fit", {
  g <- draw_genotypes(all_haplotypes(3), c(0.3, 0.1, 0.1, 0.2, 0.1, 0.1, 0.05, 0.05), n = 80,
                      missing = 0.2, seed = 4)
  old <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(if (!is.null(old)) assign(".Random.seed", old, envir = globalenv()))
  rm(".Random.seed", envir = globalenv())
  fit <- estimate_haplotypes(g, n_starts = 3)
  expect_length(fit$starts, 3)
  expect_false(is.null(fit$seed))
  assign(".Random.seed", fit$seed, envir = globalenv())
  expect_identical(estimate_haplotypes(g, n_starts = 3)$starts, fit$starts)
})

test_that("the tolerance is per subject: every subject twice takes the same passes", {
  for (seed in 1:3) {
    g <- draw_genotypes(all_haplotypes(4), rep(1 / 16, 16), n = 60, missing = 0.1, seed = seed)
    once <- estimate_haplotypes(g)
    twice <- estimate_haplotypes(rbind(g, g))
    counted <- estimate_haplotypes(g, count = rep(2L, nrow(g)))
    expect_identical(twice$n_pass, once$n_pass, label = paste("seed", seed))
    expect_identical(counted$n_pass, once$n_pass, label = paste("seed", seed))
    expect_identical(twice$loglik, 2 * once$loglik, label = paste("seed", seed))
  }
})

test_that("ranks stay exact over keys of thousands of alleles that differ only in an earlier column", {
  lex_rank <- tolvane:::lex_rank
  # Genotype states of markers of 3000 and 5000 alleles: bases A(A + 1)/2 + 1.
  bases <- c(3000, 5000, 5000) * c(3001, 5001, 5001) / 2 + 1
  top <- bases - 1
  # Neighbours in lexicographic order: the later columns at their ends, so
  # that a key folded past 2^53 would round one onto the other.
  keys <- rbind(
    c(7, top[2], top[3]), c(8, 0, 0), c(7, top[2], top[3] - 1), c(8, 0, 1),
    c(top[1], top[2], top[3]), c(top[1] - 1, top[2], top[3]), c(7, top[2], top[3]),
    c(top[1], 0, 0), c(top[1], 0, 1)
  )
  expected <- c(2L, 3L, 1L, 4L, 8L, 5L, 2L, 6L, 7L)
  columns <- lapply(seq_len(3), function(j) keys[, j])
  expect_identical(lex_rank(columns, bases), expected)
  expect_identical(lex_rank(columns[1:2], bases[1:2]), c(1L, 2L, 1L, 2L, 5L, 3L, 1L, 4L, 4L))
  # In reverse order of the rows the ranks follow the rows.
  expect_identical(lex_rank(lapply(columns, rev), bases), rev(expected))
})
