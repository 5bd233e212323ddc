# The plan decides where a scan's windows run; a batch scheduler's backend
# gives the sequential scan, bit for bit, random starts included.

test_that("a scan under future.batchtools' local backend equals the sequential scan", {
  skip_if_not_installed("future.batchtools")
  skip_if_not_installed("withr")
  skip_on_valgrind()
  g <- chromosome$genotypes[, 1:12]
  set.seed(31)
  sequential <- scan_haplotypes(g, width = 4, step = 3, n_starts = 2)
  # batchtools keeps its registries under the working directory, and its
  # jobs load the package from the library paths, made absolute.
  withr::local_envvar(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  withr::local_dir(withr::local_tempdir())
  old <- future::plan(future.batchtools::batchtools_local)
  on.exit(future::plan(old), add = TRUE)
  set.seed(31)
  batch <- scan_haplotypes(g, width = 4, step = 3, n_starts = 2)
  expect_identical(batch$windows, sequential$windows)
  numbers <- function(f) f[c("freq", "loglik", "n_pass", "starts", "seed")]
  expect_identical(lapply(batch$fits, numbers), lapply(sequential$fits, numbers))
  expect_identical(length(batch$fits), 3L)
})
