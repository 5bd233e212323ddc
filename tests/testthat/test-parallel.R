# Forked workers share nothing with each other or with the parent: each
# call gets its own copies of the arguments and its own scratch.

test_that("forked workers give exactly the results of the same calls run alone", {
  skip_on_os("windows")
  set.seed(11)
  tables <- lapply(1:8, function(i) random_table(n_subjects = 40, n_haps = 12))
  run <- function(table) call_em(table, tolerance = 1e-10, max_pass = 60, loglik = -Inf)
  alone <- lapply(tables, run)
  together <- parallel::mclapply(tables, run, mc.cores = 2, mc.preschedule = FALSE)
  expect_identical(together, alone)
})

test_that("haplotype_em runs over many tables in forked workers", {
  skip_on_os("windows")
  pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
  # Like windows of a chromosome: the same estimation on many tables.
  windows <- lapply(1:6, function(i) pairs[pairs$subject %in% unique(pairs$subject)[seq(i, 60, by = 2)], ])
  fit <- function(w) haplotype_em(w)[c("freq", "posterior", "loglik", "pass")]
  expect_identical(parallel::mclapply(windows, fit, mc.cores = 2), lapply(windows, fit))
})
