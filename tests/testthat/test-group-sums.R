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
