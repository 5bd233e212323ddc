# The numbers a user reads off a fit or a scan, against their definitions:
# subjects counted with `count`, rows left out by why, the certainty of the
# phases, the windows that failed or did not converge.

counted <- function() {
  g <- chromosome$genotypes[1:40, 1:6]
  g[3, ] <- NA # missing everywhere, of count 3
  g[5, 1:3] <- NA # missing in the first windows only
  g[10, 4:6] <- NA
  list(g = g, count = rep(c(2L, 1L, 3L, 0L), 10))
}

test_that("a scan's subjects are the subjects counted in each window, as its diversity's", {
  d <- counted()
  scan <- scan_haplotypes(d$g, width = 3, count = d$count)
  for (w in seq_len(nrow(scan$windows))) {
    cols <- w + 0:2
    seen <- rowSums(!is.na(d$g[, cols, drop = FALSE])) > 0
    n <- sum(d$count[seen])
    expect_identical(scan$windows$subjects[w], as.double(n))
    fit <- suppressWarnings(estimate_haplotypes(d$g[, cols], count = d$count))
    expect_identical(fit$n_counted, as.double(n))
    p <- fit$haplotypes$freq
    expect_equal(scan$windows$diversity[w], 1 - sum(p^2), tolerance = 1e-12)
    expect_equal(scan$windows$diversity_nei[w], 2 * n / (2 * n - 1) * (1 - sum(p^2)), tolerance = 1e-12)
  }
  # The windows differ where a row is missing in some windows only.
  expect_false(scan$windows$subjects[1] == scan$windows$subjects[4])
})

test_that("rows left out are reported by why: no genotypes, or count 0", {
  g <- chromosome$genotypes[1:30, 1:4]
  g[2, ] <- NA
  cases <- list(
    list(count = rep(1L, 30), missing = 1L, zero = 0L, print = "(1 without genotypes left out)"),
    list(count = replace(rep(1L, 30), c(2, 7, 8), 0L), missing = 0L, zero = 3L, print = "(3 of count 0 left out)"),
    list(count = replace(rep(1L, 30), 7, 0L), missing = 1L, zero = 1L,
         print = "(1 without genotypes, 1 of count 0 left out)")
  )
  for (case in cases) {
    fit <- estimate_haplotypes(g, count = case$count)
    expect_identical(fit$n_uninformative - fit$n_zero_count, case$missing)
    expect_identical(fit$n_zero_count, case$zero)
    expect_output(print(fit), case$print, fixed = TRUE)
    expect_output(print(summary(fit)), sprintf("%d without%s;", case$missing,
                                               if (case$zero) sprintf(", %d of count 0", case$zero) else ""),
                  fixed = TRUE)
  }
})

test_that("the summary's phase certainty is over the counted subjects", {
  d <- counted()
  fit <- estimate_haplotypes(d$g, count = d$count)
  phase <- summary(fit)$phase
  # The definition, over every counted subject written out.
  rows <- fit$subjects
  post <- rep(rows$posterior, d$count)[!is.na(rep(rows$pattern, d$count))]
  expect_identical(phase[["at_least_0.95"]], mean(post >= 0.95))
  expect_identical(phase[["median"]], stats::median(post))
  expect_identical(phase[["lowest"]], min(post))
  # And the same fit of the subjects copied out instead of counted.
  copies <- d$g[rep(seq_len(nrow(d$g)), d$count), ]
  rownames(copies) <- NULL # copies of a subject are subjects of their own
  expect_equal(summary(estimate_haplotypes(copies))$phase, phase, tolerance = 1e-9)
  # An even number of counted subjects takes the mean of the middle two.
  expect_identical(tolvane:::phase_certainty(c(0.2, 0.6, 0.9), c(1, 1, 2))[["median"]], 0.75)
})

test_that("a scan prints the windows that converged, did not, and failed, apart", {
  g <- chromosome$genotypes[1:60, 1:8]
  g[, 6] <- NA # every window with marker 6 fails
  scan <- suppressWarnings(scan_haplotypes(g, width = 3, max_passes = 20))
  w <- scan$windows
  failed <- !is.na(w$error)
  expect_identical(sum(failed), 3L)
  expect_gt(sum(!failed & !w$converged), 0L)
  expect_gt(sum(!failed & w$converged), 0L)
  expect_output(print(scan), sprintf("%d converged, %d did not, %d failed", sum(!failed & w$converged),
                                     sum(!failed & !w$converged), sum(failed)), fixed = TRUE)
  expect_identical(summary(scan)$n_failed, sum(failed))
  expect_identical(summary(scan)$n_unconverged, sum(!failed & !w$converged))
})

test_that("the summary's statistics follow their definitions", {
  g <- chromosome$genotypes[, 1:8]
  g[7, ] <- NA
  fit <- estimate_haplotypes(g, report_freq = 0.01)
  s <- summary(fit, n = 3)
  f <- fit$freq
  # sum() adds in long double where the platform has it (Valgrind does not),
  # and fit$freq holds the frequencies in another order: equal to rounding.
  expect_equal(fit$freq_below, sum(f[f < 0.01]), tolerance = 1e-14)
  expect_equal(sum(fit$haplotypes$freq) + fit$freq_below, 1, tolerance = 1e-12)
  expect_identical(s$leading, fit$haplotypes[1:3, ])
  expect_identical(s$leading$freq, sort(f, decreasing = TRUE)[1:3], ignore_attr = TRUE)
  # Phase certainty over the subjects with genotypes, each once.
  post <- fit$subjects$posterior[-7]
  expect_identical(unname(s$phase), c(mean(post >= 0.95), stats::median(post), min(post)))
  expect_output(print(s), sprintf("frequencies below 0.01 add up to %.3g", sum(f[f < 0.01])), fixed = TRUE)
  expect_output(print(s), sprintf("posterior 0.95 or more for %.1f%% of the subjects", 100 * mean(post >= 0.95)),
                fixed = TRUE)
})
