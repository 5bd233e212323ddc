# A long fit runs in chunks of passes: an interrupt is honoured between
# them, and progress is signalled after each through progressr.

pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))

# progressr signals nothing in a non-interactive session unless enabled.
old <- options(progressr.enable = TRUE)
withr_defer <- function() options(old)

# Sends this session an interrupt, as a user's Ctrl-C, from another
# process half a second from now, while `code` runs a fit that would take
# minutes. Most of the fit's time is spent inside the routine, so the
# interrupt is taken between two of its calls. An interrupt that `code`
# lets through is caught here, so that it fails the test instead of
# ending the test run.
interrupt_soon <- function(code) {
  system2("sh", c("-c", shQuote(sprintf("sleep 0.5; kill -INT %d", Sys.getpid()))), wait = FALSE)
  tryCatch(code, interrupt = function(e) "interrupted")
}

test_that("an interrupt stops the fit unless asked to return it", {
  skip_on_os("windows")
  skip_on_valgrind()
  forever <- .Machine$integer.max
  expect_identical(interrupt_soon(haplotype_em(pairs, tolerance = 0, max_passes = forever)), "interrupted")

  expect_warning(fit <- interrupt_soon(haplotype_em(pairs, tolerance = 0, max_passes = forever,
                                                    on_interrupt = "return")),
                 "interrupted after [0-9]+ passes; the fit is not converged")
  expect_s3_class(fit, "haplotype_em")
  expect_false(fit$converged)
  expect_true(fit$interrupted)
  expect_true(fit$n_pass >= 1L && fit$n_pass < forever)
  expect_output(print(fit), sprintf("interrupted after %s passes", format(fit$n_pass, big.mark = ",")))
  # The fit of the chunks that had run when the interrupt was taken.
  same <- haplotype_em(pairs, tolerance = 0, max_passes = fit$n_pass)
  expect_identical(fit$freq, same$freq)
  expect_identical(fit$loglik, same$loglik)
})

test_that("progress reports the passes run and the log-likelihood", {
  messages <- character()
  amounts <- numeric()
  with_chunk_passes(4L, withCallingHandlers(
    fit <- haplotype_em(pairs, tolerance = 0, max_passes = 10),
    progression = function(p) {
      if (identical(p$type, "update")) {
        messages <<- c(messages, conditionMessage(p))
        amounts <<- c(amounts, p$amount)
      }
    }
  ))
  expect_identical(amounts, c(4, 4, 2))
  expect_match(messages[3], sprintf("pass 10, log-likelihood %.6f", fit$loglik), fixed = TRUE)
})

# The progression conditions of one call, as (type, amount) pairs.
progressions <- function(code) {
  seen <- list()
  withCallingHandlers(code, progression = function(p) {
    seen[[length(seen) + 1L]] <<- list(type = p$type, amount = p$amount, steps = p$steps)
  })
  seen
}

test_that("a genotype fit signals its passes, and a scan one step per window", {
  g <- draw_genotypes(all_haplotypes(3), c(0.4, 0.1, 0.1, 0.1, 0.1, 0.1, 0.05, 0.05), n = 80, seed = 2)
  seen <- progressions(fit <- estimate_haplotypes(g, n_starts = 2, max_passes = 500))
  types <- vapply(seen, `[[`, "", "type")
  expect_equal(seen[[1]]$steps, 1000) # two starts of at most 500 passes
  updates <- unlist(lapply(seen[types == "update"], `[[`, "amount"))
  expect_equal(sum(updates), 1000)
  expect_true("finish" %in% types)

  scan_seen <- progressions(scan <- scan_haplotypes(g, width = 2))
  scan_types <- vapply(scan_seen, `[[`, "", "type")
  expect_equal(scan_seen[[1]]$steps, 2)
  expect_identical(sum(scan_types == "update"), nrow(scan$windows)) # the fits inside signal nothing
})

test_that("a genotype fit returns what it has on an interrupt when asked", {
  skip_on_os("windows")
  skip_on_valgrind()
  g <- draw_genotypes(all_haplotypes(3), rep(1 / 8, 8), n = 200, missing = 0.2, seed = 5)
  forever <- .Machine$integer.max
  expect_warning(fit <- interrupt_soon(estimate_haplotypes(g, tolerance = 0, max_passes = forever,
                                                           on_interrupt = "return")),
                 "EM was interrupted after [0-9]+ passes")
  expect_s3_class(fit, "tolvane_haplotypes")
  expect_true(fit$interrupted)
  expect_false(fit$converged)
  expect_true(fit$n_pass < forever)
})

test_that("an interrupt during the start from progressive insertion ends the whole fit", {
  skip_on_os("windows")
  skip_on_valgrind()
  # At tolerance 0 the first start of 9 markers, progressive insertion's,
  # runs until interrupted; the fit then runs no further start.
  g <- chromosome$genotypes[1:100, 1:9]
  forever <- .Machine$integer.max
  expect_warning(fit <- interrupt_soon(estimate_haplotypes(g, tolerance = 0, max_passes = forever,
                                                           on_interrupt = "return")),
                 "interrupted")
  expect_s3_class(fit, "tolvane_haplotypes")
  expect_true(fit$interrupted)
  expect_false(fit$converged)
  expect_gt(fit$n_pass, 0L)
})

withr_defer()
