# The methods of ld() results and their neighbours on awkward calls: the
# package's own errors, never base R's; and the edges of ld() that nothing
# else reaches (a Gabriel bound at D = 0, the largest total of subject
# counts the compiled counting takes, the max_lag a size error suggests).

ld_fixture <- function() {
  g <- random_counts(60, 6, seed = 4)
  list(g = g, x = ld(g))
}

test_that("altered ld() results, ld_blocks() without 'x' and infinite windows get the package's errors", {
  f <- ld_fixture()
  x <- f$x
  edit <- function(change) {
    y <- x
    change(y)
  }
  pdf(NULL)
  on.exit(grDevices::dev.off())
  cases <- list(
    list(quote(ld_blocks()), "give 'x'"),
    list(quote(ld_blocks(x[c("marker1", "marker2", "r2")], genotypes = f$g)), "attribute \"markers\""),
    list(quote(ld_matrix(x[c("n", "r2")])), "attribute \"markers\""),
    list(quote(ld_matrix(edit(function(y) { y$marker1 <- NULL; y }))), "lacks the column 'marker1'"),
    list(quote(ld_matrix(edit(function(y) { y$marker2[3] <- "m9"; y }))), "'x\\$marker2' holds 'm9' \\(row 3\\)"),
    list(quote(ld_matrix(edit(function(y) { y$marker1 <- y$marker2; y }))), "row 1 pairs 'm2' with 'm2'"),
    list(quote(ld_matrix(x[c(1, 2, 1), ])), "row 3 repeats the pair 'm1', 'm2'"),
    list(quote(ld_matrix(edit(function(y) { y$r2 <- format(y$r2); y }))), "'x\\$r2' must hold a number per pair"),
    list(quote(ld_matrix(edit(function(y) { attr(y, "allele_freq") <- 0.5; y }), "D")), "\"allele_freq\""),
    list(quote(ld_matrix(edit(function(y) { attr(y, "n_typed") <- NULL; y }), "n")), "\"n_typed\""),
    list(quote(plot(x[c("marker1", "r2")])), "attribute \"markers\""),
    list(quote(plot(edit(function(y) { y$Dprime <- NULL; y }), "Dprime")), "lacks the column 'Dprime'"),
    list(quote(plot(x, blocks = data.frame(first = "m2", last = "m8"))), "'blocks' block 1 runs from 'm2' to 'm8'"),
    list(quote(plot(x, blocks = data.frame(first = "m4", last = "m2"))), "'blocks' block 1 ends at 'm2'"),
    list(quote(ld_blocks(edit(function(y) { y$Dprime_05 <- 0.5; y$Dprime_95 <- "1"; y }))),
         "'x\\$Dprime_95' must hold a bound"),
    list(quote(ld_blocks(edit(function(y) { y$Dprime_05 <- 0.5; y$Dprime_95 <- 1.5; y }))),
         "'x\\$Dprime_95' must lie between 0 and 1 or be NA, but row 1 holds 1.5"),
    list(quote(ld_blocks(edit(function(y) { y$Dprime_05 <- 0.9; y$Dprime_95 <- 0.5; y }))),
         "row 1 of 'x' has bounds of \\|D'\\| 0.9 \\(Dprime_05\\) and 0.5"),
    list(quote(scan_haplotypes(f$g, width = Inf, by = "distance", positions = 1:6)), "finite distances, not Inf"),
    list(quote(scan_haplotypes(f$g, width = 2, step = Inf, by = "distance", positions = 1:6)),
         "finite distances, not Inf")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "tolvane_input_error", label = deparse(case[[1]])[1L])
  }
  # Row subsets keep what the methods need.
  full <- ld_matrix(x)
  part <- ld_matrix(x[c(2, 7), ])
  kept <- cbind(match(x$marker1[c(2, 7)], colnames(full)), match(x$marker2[c(2, 7)], colnames(full)))
  expect_identical(part[kept], full[kept])
  expect_identical(diag(part), diag(full))
  expect_identical(sum(!is.na(part)), 6L + 4L)
})

test_that("a column subset of an ld() result prints as its columns", {
  x <- ld_fixture()$x
  shown <- capture.output(print(x[c("n", "r2")], n = 4))
  expect_identical(shown[1L], "Pairwise linkage disequilibrium: 15 pairs")
  reference <- capture.output(print(data.frame(n = x$n, r2 = x$r2)[1:4, ], digits = 4))
  expect_identical(shown[2:6], reference)
  expect_identical(shown[7L], "... 11 more pairs")
  # Without D', the bounds keep their place.
  y <- ld(ld_fixture()$g, intervals = TRUE)[c("r2", "Dprime_lower", "Dprime_upper")]
  expect_identical(capture.output(print(y, n = 2))[2:4],
                   capture.output(print(data.frame(r2 = y$r2, Dprime_lower = y$Dprime_lower,
                                                   Dprime_upper = y$Dprime_upper)[1:2, ], digits = 4)))
})

test_that("at an estimate of D of exactly 0 the Gabriel bounds take the D_max of positive D", {
  # No double heterozygote, p = 0.2 and q = 0.3 and p11 = 0.06 = p q: D is
  # 0, and D_max is 0.14 for positive D but 0.06 for negative D.
  g <- genotypes_from_table(matrix(c(28, 0, 7, 0, 0, 0, 12, 0, 3), 3, 3))
  x <- ld(g)
  expect_identical(x$D, 0)
  bounds <- attr(ld_blocks(x, genotypes = g), "pairs")[c("Dprime_05", "Dprime_95")]
  # The likelihood of the four kinds of homozygote on the grid of |D'|,
  # normalised, read as a distribution; for either sign of D.
  grid <- (0:100) / 100
  reference <- function(sign, d_max) {
    p11 <- 0.2 * 0.3 + sign * grid * d_max
    freq <- cbind(p11, 0.2 - p11, 0.3 - p11, 1 - 0.2 - 0.3 + p11)
    loglik <- as.vector(suppressWarnings(log(pmax(freq, 0))) %*% (2 * c(3, 7, 12, 28)))
    w <- exp(loglik - max(loglik))
    share <- cumsum(w) / sum(w)
    c(grid[which(share >= 0.05)[1L]], grid[which(share >= 0.95)[1L]])
  }
  positive <- reference(1, min(0.2 * 0.7, 0.8 * 0.3))
  negative <- reference(-1, min(0.2 * 0.3, 0.8 * 0.7))
  expect_false(identical(positive, negative))
  expect_equal(unlist(bounds, use.names = FALSE), positive)
})

test_that("subject counts adding up to exactly 2^51 are counted natively and agree with the R path", {
  skip_on_valgrind()
  # 2^20 rows of the largest count and one of 2^20: 2^51 subjects in all.
  small <- random_counts(64, 3, missing = 0.1, seed = 9)
  n <- 2^20 + 1
  x <- unname(small[rep_len(seq_len(64), n), ])
  for (extra in c(0, 1)) {
    w <- c(rep(2^31 - 1, n - 1), 2^20 + extra)
    expect_identical(sum(w), 2^51 + extra)
    got <- ld(x, count = w)
    reference <- tolvane:::ld_pairs(x, rep(3L, 3L), w)
    both <- function(a, b) !is.na(x[, a]) & !is.na(x[, b])
    expect_identical(got$n, c(sum(w[both(1, 2)]), sum(w[both(1, 3)]), sum(w[both(2, 3)])))
    for (measure in c("D", "Dprime", "r2", "lrt")) {
      expect_identical(got[[measure]], reference[[measure]], label = paste(measure, extra))
    }
  }
})

test_that("the max_lag of ld()'s size error fills the memory limit exactly, and one more does not fit", {
  g <- random_counts(20, 30, seed = 2)
  # Each marker with its next 5 at most: 25 * 5 + 4 + 3 + 2 + 1 pairs.
  pairs <- 25 * 5 + 10
  old <- options(tolvane.max_memory = pairs * tolvane:::ld_pair_bytes)
  on.exit(options(old))
  expect_error(ld(g), "max_lag = 5 would fit", class = "tolvane_size_error")
  expect_identical(nrow(ld(g, max_lag = 5)), as.integer(pairs))
  expect_error(ld(g, max_lag = 6), "max_lag = 5 would fit", class = "tolvane_size_error")
})
