# tag_snps(): the greedy choice against a loop that recounts every
# candidate's captures at every step, ties, include, exclude, min_maf,
# chromosomes and files.

expect_tags <- function(g, ...) {
  args <- list(...)
  got <- tag_snps(g, ...)
  to_cols <- function(x) if (is.character(x)) match(x, colnames(g)) else x
  ref <- tag_reference(g, args$r2 %||% 0.8, positions = args$positions, distance = args$distance %||% Inf,
                       include = to_cols(args$include %||% integer()), exclude = to_cols(args$exclude %||% integer()),
                       min_maf = args$min_maf %||% 0, chromosome = args$chromosome)
  expect_identical(attr(got, "tags"), colnames(g)[ref$tags])
  expect_identical(got$marker, colnames(g))
  expect_identical(got$tag, colnames(g)[ref$tag])
  expect_identical(got$r2, ref$r2)
  invisible(got)
}

test_that("tag_snps() chooses the tags that recounting every step chooses", {
  g <- prune_fixture(m = 24)
  set.seed(5)
  positions <- cumsum(sample(c(0, 1e4, 3e4), 24, replace = TRUE))
  chromosome <- rep(c("a", "b"), c(14, 10))
  cases <- list(
    list(r2 = 0.8),
    list(r2 = 0.3),
    list(r2 = 0.1),
    list(r2 = 0.05),
    list(r2 = 0.1, positions = positions, distance = 3e4),
    list(r2 = 0.1, positions = positions, distance = 0),
    list(r2 = 0.1, chromosome = chromosome),
    list(r2 = 0.1, include = c("m3", "m9")),
    list(r2 = 0.1, exclude = c(5, 6, 7, 8)),
    list(r2 = 0.1, include = 2, exclude = c(1, 3), min_maf = 0.25),
    list(r2 = 0.05, positions = positions, distance = 5e4, chromosome = chromosome, exclude = 10:14)
  )
  for (case in cases) do.call(expect_tags, c(list(g), case))
})

test_that("ties in the count go to the higher mean r2, then the earlier position, then the earlier column", {
  set.seed(6)
  n <- 300
  a <- rbinom(n, 2, 0.3)
  # copy and twin are copies (r^2 1), and each captures the same noisy
  # copies of theirs.
  noisy <- function(x, share) ifelse(runif(n) < share, x, rbinom(n, 2, 0.3))
  g <- cbind(copy = a, twin = a, near = noisy(a, 0.95), far = noisy(a, 0.9))
  storage.mode(g) <- "integer"
  R <- r2_square(g)
  thr <- min(R[1, 3:4], R[3, 4]) - 1e-9
  # All four capture all four; the copies have the highest mean and copy
  # comes first by column.
  expect_true(R[1, 3] + R[1, 4] > R[3, 4] + R[3, 1])
  expect_identical(attr(tag_snps(g, r2 = thr), "tags"), "copy")
  expect_tags(g, r2 = thr)
  # The same four again on a second chromosome at earlier positions: its
  # copy goes first, then the first chromosome's.
  two <- cbind(g, g)
  colnames(two) <- c(colnames(g), paste0(colnames(g), "b"))
  chromosome <- rep(1:2, each = 4)
  got <- tag_snps(two, r2 = thr, positions = c(101:104, 1:4), distance = 10, chromosome = chromosome)
  expect_identical(attr(got, "tags"), c("copyb", "copy"))
  expect_tags(two, r2 = thr, positions = c(101:104, 1:4), distance = 10, chromosome = chromosome)
  expect_identical(attr(tag_snps(two, r2 = thr, chromosome = chromosome), "tags"), c("copy", "copyb"))
  # A marker's tag is the one of highest r^2 with it, of equal r^2 the first
  # chosen: with both copies included, twin first, twin tags the rest.
  got <- tag_snps(g, r2 = thr, include = c("twin", "copy"))
  expect_identical(got$tag, c("copy", "twin", "twin", "twin"))
  expect_identical(attr(got, "tags"), c("twin", "copy"))
  # r^2 at exactly the threshold captures.
  at <- R[3, 4]
  expect_identical(tag_snps(g[, 3:4], r2 = at)$tag, c("near", "near"))
  expect_identical(tag_snps(g[, 3:4], r2 = min(1, at * (1 + 1e-12)))$tag, c("near", "far"))
})

test_that("excluded markers are captured but never tags; monomorphic and rare markers are neither", {
  g <- prune_fixture(m = 24)
  got <- tag_snps(g, r2 = 0.2, exclude = "m6", min_maf = 0.2)
  expect_false("m6" %in% attr(got, "tags"))
  # m6 is a copy of m5, so a tag of m5 with r^2 1 captures it.
  expect_identical(got$tag[6], got$tag[5])
  rare <- minor_freq(g) < 0.2
  expect_true(all(is.na(got$tag[rare])) && all(is.na(got$r2[rare])))
  expect_true(is.na(got$tag[20]))
  # An excluded marker no tag reaches has no tag.
  alone <- tag_snps(g[, c(1, 20, 6)], r2 = 0.99, exclude = "m6")
  expect_identical(alone$tag, c("m1", NA, NA))
  expect_warning(tag_snps(g, include = "m20"), "not a tag", class = "tolvane_input_warning")
})

test_that("tag_snps() of PLINK files is that of the matrix; subjects counted twice tag as rows given twice", {
  g <- prune_fixture()
  chromosome <- rep(c(1, 2), c(17, 13))
  positions <- c(seq(1000, 17000, by = 1000), seq(500, 6500, by = 500))
  prefix <- write_prune_plink(g, chromosome, positions)
  expect_identical(tag_snps(prefix, r2 = 0.1, distance = 4000),
                   tag_snps(g, r2 = 0.1, distance = 4000, positions = positions, chromosome = chromosome))
  count <- rep(c(2L, 1L), length.out = nrow(g))
  twice <- g[rep(seq_len(nrow(g)), count), ]
  rownames(twice) <- NULL
  expect_identical(tag_snps(g, r2 = 0.1, count = count), tag_snps(twice, r2 = 0.1))
})

test_that("tag_snps() refuses bad arguments by name", {
  g <- prune_fixture(m = 6)
  errors <- list(
    list(list(g, r2 = 2), "'r2'"),
    list(list(g, distance = 10), "needs 'positions'"),
    list(list(g, include = "zz"), "'include'"),
    list(list(g, exclude = 7), "'exclude'"),
    list(list(g, include = 1, exclude = "m1"), "both 'include' and 'exclude'"),
    list(list(g, min_maf = 0.6), "'min_maf'"),
    list(list(g, include = TRUE), "'include' must name markers")
  )
  for (e in errors) expect_error(do.call(tag_snps, e[[1]]), e[[2]], class = "tolvane_input_error")
  # Pairs beyond the memory allowed are refused before they are counted.
  withr::local_options(tolvane.max_memory = 5000)
  expect_error(tag_snps(g), "give a smaller 'distance'", class = "tolvane_size_error")
  expect_error(ld_prune(g, window = 6), "give a smaller 'window'", class = "tolvane_size_error")
  expect_length(ld_prune(g, window = 1), 6L)
})
