# Hill and Weir's (1988) expectation of r^2 at C = rho d with n subjects,
# written out here as the reference.
expected_r2 <- function(C, n) {
  (10 + C) / ((2 + C) * (11 + C)) * (1 + (3 + C) * (12 + 12 * C + C^2) / (n * (2 + C) * (11 + C)))
}

# LD of the shipped segment's first 25 markers, at their positions.
decay_ld <- function() {
  ld(chromosome$genotypes[, 1:25], positions = chromosome$map$position[1:25])
}

pair_distance <- function(x) {
  pos <- attr(x, "positions")
  m <- attr(x, "markers")
  abs(pos[match(x$marker2, m)] - pos[match(x$marker1, m)])
}

test_that("the fit recovers the recombination rate of r2 drawn from the expectation", {
  x <- decay_ld()
  d <- pair_distance(x)
  rho <- 2e-4
  # Exactly the expectation: the least squares are 0 at the true rho.
  x$r2 <- expected_r2(rho * d, x$n)
  fit <- ld_decay(x)
  expect_equal(fit$rho, rho, tolerance = 1e-6)
  expect_lt(fit$rss, 1e-12)
  expect_false(fit$boundary)
  # The half-decay distance of the curve at the pairs' median n.
  n <- median(x$n)
  expect_equal(fit$n, n)
  expect_equal(expected_r2(rho * fit$half_distance, n), expected_r2(0, n) / 2, tolerance = 1e-8)

  # With noise: the fitted rho is the least-squares one, against a
  # brute-force search over a fine grid, and near the truth.
  set.seed(7)
  x$r2 <- pmax(0, expected_r2(rho * d, x$n) + rnorm(length(d), sd = 0.02))
  fit <- ld_decay(x)
  rss <- function(r) sum((x$r2 - expected_r2(r * d, x$n))^2)
  grid <- exp(seq(log(1e-7), log(1), length.out = 20001))
  brute <- vapply(grid, rss, 0)
  expect_lte(fit$rss, min(brute) * (1 + 1e-9))
  expect_equal(fit$rss, rss(fit$rho))
  expect_equal(fit$rho, grid[which.min(brute)], tolerance = 1e-3)
  expect_equal(fit$rho, rho, tolerance = 0.2)
  expect_equal(fit$pairs$fitted, expected_r2(fit$rho * d, x$n))
})

test_that("the bins hold each pair's r2 by distance: counts, means and quantiles", {
  x <- decay_ld()
  d <- pair_distance(x)
  cases <- list(list(breaks = 5, edges = seq(0, max(d), length.out = 6)),
                list(breaks = c(0, 1e4, 5e4, 2e5), edges = c(0, 1e4, 5e4, 2e5)))
  for (case in cases) {
    fit <- ld_decay(x, breaks = case$breaks, probs = c(0.1, 0.9))
    b <- fit$bins
    expect_identical(nrow(b), length(case$edges) - 1L)
    for (k in seq_len(nrow(b))) {
      lo <- case$edges[k]
      hi <- case$edges[k + 1]
      inside <- is.finite(x$r2) & (d > lo | (k == 1 & d == lo)) & d <= hi
      expect_identical(b$pairs[k], sum(inside))
      expect_equal(b$mean_r2[k], mean(x$r2[inside]))
      expect_equal(b$distance[k], mean(d[inside]))
      expect_equal(c(b$q10[k], b$q90[k]), unname(quantile(x$r2[inside], c(0.1, 0.9))))
    }
  }
  # Pairs beyond the last edge are in no bin but in the fit.
  expect_lt(sum(ld_decay(x, breaks = c(0, 1e4))$bins$pairs), nrow(ld_decay(x)$pairs))
  expect_identical(ld_decay(x, breaks = c(0, 1e4))$rho, ld_decay(x)$rho)
})

test_that("a result without positions, and other bad input, get the package's errors", {
  x <- decay_ld()
  cases <- list(
    list(ld(chromosome$genotypes[, 1:5]), "no marker positions"),
    list(chromosome$genotypes, "must be a result of ld"),
    list(x, "must increase", breaks = c(0, 5, 5)),
    list(x, "number of bins", breaks = NA),
    list(x, "whole number", breaks = 2.5),
    list(x, "probabilities", probs = 2)
  )
  for (case in cases) {
    expect_error(do.call(ld_decay, c(list(case[[1]]), case[-(1:2)])), case[[2]], class = "tolvane_input_error")
  }
  # All pairs at one distance: nothing to fit, a classed error.
  y <- ld(chromosome$genotypes[, 1:2], positions = c(1, 1001))
  expect_error(ld_decay(y), "two distinct positive distances", class = "tolvane_fit_error")
  # No decay over the distances: the fit lies at the end of its range and warns.
  flat <- x
  flat$r2 <- expected_r2(0, x$n)
  expect_warning(f <- ld_decay(flat), "end of the range", class = "tolvane_fit_warning")
  expect_true(f$boundary)
})

test_that("print, plot and as.data.frame show the decay", {
  x <- decay_ld()
  fit <- ld_decay(x, breaks = 4)
  expect_output(print(fit), "rho = .* per bp")
  expect_output(print(fit), "falls from")
  expect_identical(as.data.frame(fit), fit$bins)
  expect_identical(nrow(as.data.frame(fit, which = "pairs")), sum(is.finite(x$r2)))
  expect_error(as.data.frame(fit, which = "bogus"), "which", class = "tolvane_input_error")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(fit), fit)
  expect_identical(plot(fit, unit = "Mb"), fit)
  expect_error(plot(fit, unit = "cM"), "unit", class = "tolvane_input_error")
  expect_error(plot(fit, type = "l"), "set by this plot", class = "tolvane_input_error")
})
