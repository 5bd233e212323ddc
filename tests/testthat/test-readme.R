# The README's R blocks each run on their own in a fresh session, their
# shown output true (scripts/readme-blocks.R, also a step of make check).
# The installed tests have no README: there this skips.

test_that("every R block of the README runs alone and prints what it shows", {
  skip_on_valgrind()
  readme <- normalizePath(file.path("..", "..", "README.md"), mustWork = FALSE)
  script <- normalizePath(file.path("..", "..", "scripts", "readme-blocks.R"), mustWork = FALSE)
  skip_if_not(file.exists(readme) && file.exists(script), "no README beside the tests")
  withr::local_envvar(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script), shQuote(readme)),
                                  stdout = TRUE, stderr = TRUE))
  expect_null(attr(out, "status"), label = paste(out, collapse = "\n"))
  count <- grep("^README blocks: [0-9]+ ran, [0-9]+ need your own files, 0 failed$", out, value = TRUE)
  expect_length(count, 1L)
  expect_gt(as.integer(sub("^README blocks: ([0-9]+) ran.*", "\\1", count)), 0L)
})
