# Collapsing identical genotypes into patterns, numbered canonically.

read_genotypes <- tolvane:::read_genotypes
collapse_patterns <- tolvane:::collapse_patterns
lex_rank <- tolvane:::lex_rank

# Per-marker states counted out independently: genotypes (a, b), a <= b, in
# lexicographic order, so (a, b) follows the A + (A - 1) + ... genotypes
# whose first allele is below a; missing is 0.
reference_states <- function(g) {
  sapply(seq_along(g$n_alleles), function(j) {
    A <- g$n_alleles[j]
    a <- g$allele1[, j]
    b <- g$allele2[, j]
    state <- c(0, cumsum(A:1))[a] + (b - a) + 1
    state[is.na(a)] <- 0
    state
  })
}

# Dense ranks of the rows of a matrix in lexicographic order of its columns.
reference_rank <- function(s) {
  o <- do.call(order, unname(as.data.frame(s)))
  rank <- integer(nrow(s))
  rank[o] <- cumsum(!duplicated(s[o, , drop = FALSE]))
  rank
}

test_that("patterns are numbered in lexicographic order of the genotype states", {
  cases <- list(
    "biallelic, 8 markers" = random_alleles(400, rep(2, 8), seed = 1),
    "60 biallelic markers" = random_alleles(300, rep(2, 60), missing = 0.3, seed = 2),
    "multi-allelic" = random_alleles(500, c(2, 5, 3, 7, 2, 4), seed = 3),
    "many alleles, keys over several folds" = random_alleles(300, c(3000, 4000, 2500, 3000, 2), seed = 4),
    "a thousand alleles or fewer beside more" = random_alleles(300, c(1000, 1001, 999, 2), seed = 5)
  )
  for (what in names(cases)) {
    g <- cases[[what]]
    p <- collapse_patterns(g)
    s <- reference_states(g)
    expect_identical(p$pattern, reference_rank(s), label = what)
    expect_identical(p$first, match(seq_along(p$first), p$pattern), label = what)
    expect_identical(p$count, tabulate(p$pattern), label = what)
    expect_identical(unname(p$allele1), unname(g$allele1[p$first, , drop = FALSE]), label = what)
  }
})

test_that("two rows that differ only at the 40th of 60 markers are two patterns", {
  m <- matrix(1L, 3, 60)
  m[2, 40] <- 2L
  m[3, 40] <- 0L
  # Four subjects of 60 markers look transposed; the warning is not the point here.
  p <- collapse_patterns(suppressWarnings(read_genotypes(m[c(2, 1, 3, 2), ]), classes = "tolvane_input_warning"))
  expect_identical(p$pattern, c(3L, 2L, 1L, 3L))
  expect_identical(p$count, c(1L, 1L, 2L))
  expect_identical(p$first, c(3L, 2L, 1L))
})

test_that("the numbering does not depend on the order of the subjects", {
  g <- random_alleles(200, c(2, 3, 2, 2, 4), missing = 0.2, seed = 5)
  p <- collapse_patterns(g)
  set.seed(6)
  perm <- sample(200)
  shuffled <- collapse_patterns(read_genotypes(
    cbind(g$allele1, g$allele2)[perm, c(rbind(1:5, 6:10))], format = "alleles"
  ))
  expect_identical(shuffled$pattern, p$pattern[perm])
  expect_identical(shuffled$count, p$count)
})

test_that("subjects without information are left out, and counts add up", {
  m <- rbind(c(NA, NA, NA), c(0, 1, 2), c(0, 1, 2), c(NA, 1, NA), c(2, 2, 2), c(0, 1, 2))
  p <- collapse_patterns(read_genotypes(m, count = c(5, 2, 3, 1, 0, 4)))
  expect_identical(p$pattern, c(NA, 2L, 2L, 1L, NA, 2L))
  expect_identical(p$count, c(1L, 9L))
  expect_identical(p$first, c(4L, 2L))
  expect_identical(p$n_uninformative, 2L)
  expect_identical(p$uninformative, c(1L, 5L))

  none <- collapse_patterns(read_genotypes(matrix(NA, 2, 2)))
  expect_identical(none$pattern, c(NA_integer_, NA_integer_))
  expect_identical(dim(none$allele1), c(0L, 2L))
  expect_identical(none$count, integer())

  big <- read_genotypes(m, count = c(1, 2^30, 2^30, 1, 1, 2^30))
  expect_error(collapse_patterns(big), "'count' adds up to 3221225472 .* subject '2' \\(row 2\\)",
               class = "tolvane_input_error")
})

test_that("lex_rank ranks exactly when no two columns fold into one number", {
  set.seed(7)
  n <- 2000
  cases <- list(
    "one column" = list(list(sample(0:4, n, TRUE)), 5),
    "folded at once" = list(lapply(1:20, function(i) sample(0:3, n, TRUE)), rep(4, 20)),
    "wide bases, radix order" = list(lapply(1:3, function(i) sample(c(0, 2^40, 2^44 - 1), n, TRUE)),
                                     rep(2^44, 3))
  )
  for (what in names(cases)) {
    columns <- cases[[what]][[1]]
    expect_identical(lex_rank(columns, cases[[what]][[2]]), reference_rank(do.call(cbind, columns)),
                     label = what)
  }
  expect_identical(lex_rank(list(integer()), 3), integer())
})
