# Sums by group in the second library: the bits of rowsum(), which adds each
# group's values in their order from 0.

test_that("group sums are rowsum()'s, bit for bit, with empty groups 0", {
  set.seed(6)
  for (case in 1:20) {
    n <- sample(1:40, 1)
    values <- c(rnorm(200, sd = 10^sample(-5:5, 1)), -0, Inf, NA)[sample(203, sample(1:300, 1), TRUE)]
    groups <- sample.int(n, length(values), TRUE)
    reference <- numeric(n)
    sums <- rowsum(values, groups, reorder = TRUE)
    reference[as.integer(rownames(sums))] <- sums[, 1L]
    expect_identical(tolvane:::group_sums(values, groups, n), reference)
  }
  expect_identical(tolvane:::group_sums(numeric(), integer(), 3L), numeric(3))
})

test_that("the routine refuses groups outside 1..n and mismatched lengths", {
  call <- function(values, groups, n) .Call(tolvane:::C_tolvane_fast_group_sums$address, values, groups, n)
  expect_error(call(c(1, 2), c(1L, 3L), 2L), "must lie in 1..n")
  expect_error(call(c(1, 2), c(1L, NA), 2L), "must lie in 1..n")
  expect_error(call(c(1, 2), 1L, 2L), "one length")
  expect_error(call(1L, 1L, 2L), "one length")
  expect_error(call(1, 1L, -1L), "'n'")
})

test_that("group maxima are tapply()'s max and column sums rowsum()'s, bit for bit", {
  set.seed(7)
  for (case in 1:10) {
    n <- sample(1:30, 1)
    values <- c(rnorm(200, sd = 10^sample(-5:5, 1)), -Inf, Inf)[sample(202, sample(1:300, 1), TRUE)]
    groups <- sample.int(n, length(values), TRUE)
    reference <- rep(-Inf, n)
    top <- tapply(values, groups, max)
    reference[as.integer(names(top))] <- top
    expect_identical(tolvane:::group_max(values, groups, n), reference)
    x <- matrix(values, length(values), 3) * rep(c(1, -2, 0.5), each = length(values))
    weight <- runif(length(values))
    skipped <- ifelse(runif(length(values)) < 0.2, 0L, groups)
    reference <- matrix(0, n, 3)
    sums <- rowsum((x * weight)[skipped > 0, , drop = FALSE], skipped[skipped > 0], reorder = TRUE)
    reference[as.integer(rownames(sums)), ] <- sums
    expect_identical(tolvane:::group_column_sums(x, skipped, n, weight), reference)
  }
  expect_identical(tolvane:::group_max(c(1, NaN, 3), c(1L, 1L, 2L), 3L), c(NaN, 3, -Inf))
  call <- function(...) .Call(tolvane:::C_tolvane_fast_group_column_sums$address, ...)
  expect_error(call(matrix(1, 2, 1), c(1L, 3L), 2L, NULL), "must lie in 0..n")
  expect_error(call(matrix(1, 2, 1), 1L, 2L, NULL), "do not match")
})

test_that("the subjects' copy products are those of the dense matrix of expected copies", {
  set.seed(8)
  subject <- sort(sample.int(6, 40, TRUE))
  c1 <- sample(0:4, 40, TRUE)
  c2 <- sample(0:4, 40, TRUE)
  w <- runif(40)
  t <- matrix(rnorm(12), 6, 2)
  copies <- matrix(0, 6, 4)
  for (i in seq_along(w)) for (k in c(c1[i], c2[i])) if (k > 0) copies[subject[i], k] <- copies[subject[i], k] + w[i]
  out <- .Call(tolvane:::C_tolvane_fast_subject_copies_cross$address, subject, c1, c2, w, t, 4L)
  expect_equal(out$cc, crossprod(copies), tolerance = 1e-14)
  expect_equal(out$tc, crossprod(t, copies), tolerance = 1e-14)
  expect_error(.Call(tolvane:::C_tolvane_fast_subject_copies_cross$address, rev(subject), c1, c2, w, t, 4L),
               "ascending")
})
