# The compiled routine called directly through .C.

# Bit for bit, except that any NaN matches any NaN: IEEE 754 leaves the sign
# and payload of a NaN result open.
bits_identical <- function(x, y) {
  nan_x <- is.nan(x)
  identical(nan_x, is.nan(y)) && identical(x[!nan_x], y[!nan_x], num.eq = FALSE)
}

test_that("one pass of the worked example gives the exact fractions", {
  out <- call_em(worked_table(), tolerance = 0, max_pass = 2)
  expect_equal(out$hap_freq, c(7, 3, 1, 1) / 12, tolerance = 4 * .Machine$double.eps)
  expect_equal(out$pair_post, c(1, 0.7, 0.3, 1), tolerance = 4 * .Machine$double.eps)
  expect_equal(out$loglik, log(49 / 144) + log(20 / 144) + log(42 / 144))
  expect_equal(out$loglik, -4.284217708780016, tolerance = 1e-15)

  zero_weight <- call_em(worked_table(pair_weight = c(1, 1, 1, 0)), tolerance = 0, max_pass = 2)
  expect_equal(zero_weight$hap_freq, c(5, 1, 1, 1) / 8, tolerance = 4 * .Machine$double.eps)
  expect_equal(zero_weight$pair_post, c(1, 5 / 6, 1 / 6, 1), tolerance = 4 * .Machine$double.eps)
  expect_equal(zero_weight$loglik, -4.470281682428769, tolerance = 1e-15)
})

test_that("the outcomes of a call follow the pass counter", {
  cases <- list(
    list(tol = 1e9, max = 2, pass = 2L, conv = 1L, loglik = 0, freq = c(7, 3, 1, 1) / 12),
    list(tol = 0, max = 2, pass = 3L, conv = 0L, loglik = -4.284217708780016, freq = c(7, 3, 1, 1) / 12),
    list(tol = 0, max = 3, pass = 4L, conv = 0L, loglik = NULL, freq = c(37, 13, 3, 7) / 60),
    list(tol = 1e-6, max = 100, pass = 14L, conv = 1L, loglik = -3.8190855505173764, freq = NULL),
    list(tol = -1, max = 5, pass = 6L, conv = 0L, loglik = NULL, freq = NULL)
  )
  for (case in cases) {
    out <- call_em(worked_table(), tolerance = case$tol, max_pass = case$max)
    label <- sprintf("tolerance %g, max_pass %d", case$tol, case$max)
    expect_identical(out$pass_count, case$pass, label = label)
    expect_identical(out$converged, case$conv, label = label)
    if (!is.null(case$loglik)) expect_equal(out$loglik, case$loglik, tolerance = 1e-15, label = label)
    if (!is.null(case$freq)) expect_equal(out$hap_freq, case$freq, tolerance = 1e-15, label = label)
  }
})

test_that("a pass limit below 2 runs no pass and changes nothing but the counter", {
  table <- worked_table()
  for (max_pass in c(1L, 0L, -5L, -.Machine$integer.max)) {
    out <- call_em(table, tolerance = 1, max_pass = max_pass, loglik = 0.5, converged = 9L)
    expect_identical(out$pass_count, 2L)
    expect_identical(out$converged, 9L)
    expect_identical(out$loglik, 0.5)
    expect_identical(out$hap_freq, rep(-1, 4))
    expect_identical(out$pair_post, table$pair_post)
  }
})

test_that("a preset flag survives a run that never converges", {
  out <- call_em(worked_table(), tolerance = 0, max_pass = 4, converged = 7L)
  expect_identical(out$converged, 7L)
  expect_identical(out$pass_count, 5L)
})

test_that("a non-finite start or tolerance never meets the test at once", {
  for (start in c(-Inf, Inf, NaN)) {
    out <- call_em(worked_table(), tolerance = 1e9, max_pass = 100, loglik = start)
    expect_identical(out$pass_count, 3L, label = format(start))
    expect_equal(out$loglik, -4.284217708780016, tolerance = 1e-15)
  }
  out <- call_em(worked_table(), tolerance = NaN, max_pass = 6, converged = 0L)
  expect_identical(out$pass_count, 7L)
  expect_identical(out$converged, 0L)
})

test_that("the largest pass limit behaves as one below it", {
  out <- call_em(worked_table(), tolerance = 1e-6, max_pass = .Machine$integer.max)
  expect_identical(out$pass_count, 14L)
  expect_identical(out$converged, 1L)
})

test_that("the routine matches a plain transcription bit for bit", {
  set.seed(1)
  for (i in 1:40) {
    table <- random_table(n_subjects = sample(0:12, 1), n_haps = sample(1:9, 1))
    tol <- sample(c(0, 1e-8, 1e-3), 1)
    max_pass <- sample(2:12, 1)
    start <- sample(c(0, -Inf, NaN), 1)
    got <- call_em(table, tol, max_pass, loglik = start)
    want <- oracle_em(table, tol, max_pass, loglik = start)
    for (field in names(want)) {
      expect_true(bits_identical(got[[field]], want[[field]]),
                  label = sprintf("table %d, %s", i, field))
    }
  }
})

test_that("a table that breaks an invariant is refused with counter 0", {
  breaks <- list(
    "code above n_haps" = function(t) { t$pair_hap2[3] <- 5L; t },
    "code 0" = function(t) { t$pair_hap1[1] <- 0L; t },
    "row in the wrong group" = function(t) { t$pair_subject[3] <- 3L; t },
    "groups short of the rows" = function(t) { t$subject_npairs[3] <- 0L; t },
    "groups beyond the rows" = function(t) { t$subject_npairs[1] <- 2L; t },
    "negative group" = function(t) { t$subject_npairs <- c(-1L, 4L, 1L); t },
    # Group sizes whose sum passes the largest int: summed in 32 bits they
    # would wrap to the 4 rows, or below them.
    "groups wrapping to the rows" = function(t) { t$subject_npairs <- c(.Machine$integer.max, .Machine$integer.max, 6L); t },
    "groups wrapping below" = function(t) { t$subject_npairs <- c(1L, 2L, .Machine$integer.max); t },
    "negative n_haps" = function(t) { t$n_haps <- -1L; t }
  )
  for (what in names(breaks)) {
    table <- breaks[[what]](worked_table())
    out <- call_em(table, tolerance = 1e-6, max_pass = 100, loglik = 0.25, converged = 3L,
                   hap_freq = rep(-1, 4))
    expect_identical(out$pass_count, 0L, label = what)
    expect_identical(out$converged, 3L, label = what)
    expect_identical(out$loglik, 0.25, label = what)
    expect_identical(out$hap_freq, rep(-1, 4), label = what)
    expect_identical(out$pair_post, table$pair_post, label = what)
  }
})

test_that("the library exports em alone, by name, with nothing registered", {
  expect_true(is.loaded("em", PACKAGE = "tolvane"))
  routines <- getDLLRegisteredRoutines("tolvane")
  expect_identical(sum(lengths(routines)), 0L)

  skip_on_os(c("windows", "mac", "solaris"))
  nm <- Sys.which("nm")
  skip_if(nm == "", "nm is not available")
  so <- system.file("libs", paste0("tolvane", .Platform$dynlib.ext), package = "tolvane")
  lines <- system2(nm, c("-D", "--defined-only", shQuote(so)), stdout = TRUE)
  symbols <- sub("^.* ", "", lines)
  # Symbols the linker itself defines in every shared object.
  linker <- c("_init", "_fini", "_edata", "_end", "__bss_start")
  expect_identical(setdiff(symbols, linker), "em")
})
