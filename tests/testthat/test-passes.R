# `max_passes` bounds every pass of one fit, and `n_pass` counts them: the
# passes are counted here at the routine's own calls, whatever part of the
# fit (start, block, order, refinement, polish, escape) makes them.

# Runs `code` with every call of the routine counted: passes run, by the
# routine's own outcome (a converged call ran pass_count - 1 passes).
count_passes <- function(code) {
  ns <- asNamespace("tolvane")
  counter <- new.env()
  counter$n <- 0L
  add <- function(out, passes) {
    counter$n <- counter$n + if (out$converged == 1L) out$pass_count - 1L else as.integer(passes)
  }
  trace("em_call", where = ns, print = FALSE, exit = bquote(.(add)(returnValue(), passes)))
  on.exit(untrace("em_call", where = ns))
  value <- code
  list(value = value, counted = counter$n)
}

quiet_fit <- function(...) suppressWarnings(estimate_haplotypes(...))

test_that("n_pass counts every pass of a fit and never passes max_passes", {
  skip_on_valgrind()
  g12 <- chromosome$genotypes[, 1:12]
  saddle <- matrix(c(1, 2, NA, 2, 1, 2, NA, 2, 2, 1, 0, 2, 2, NA, 2, 1, 1, 2, NA, 2, NA, 2, 2, 2, 2), 5)
  cases <- list(
    "exact, polished, with the screened starts" = list(g12),
    "a saddle escaped" = list(saddle),
    "three random starts" = list(g12[, 1:6], n_starts = 3),
    "progressive, both orders and refinement" = list(g12, method = "progressive"),
    "progressive, cut short" = list(g12, method = "progressive", max_passes = 150),
    "exact, cut short among the starts" = list(g12[, 1:6], n_starts = 5, max_passes = 60)
  )
  for (what in names(cases)) {
    args <- cases[[what]]
    run <- withr::with_seed(1, count_passes(do.call(quiet_fit, args)))
    fit <- run$value
    expect_identical(fit$n_pass, run$counted, label = what)
    expect_lte(run$counted, args$max_passes %||% formals(estimate_haplotypes)$max_passes, label = what)
  }
  # The escape and the polish happened where the cases say.
  expect_gt(quiet_fit(saddle)$escapes, 0L)
  expect_identical(quiet_fit(g12, method = "progressive")$refined$order %in% c("forward", "reverse"), TRUE)
})

test_that("a fit whose budget ends just after convergence stays converged and verified", {
  skip_on_valgrind()
  g <- chromosome$genotypes[1:120, 1:4]
  fit <- quiet_fit(g)
  expect_identical(fit$maximum, "verified")
  # Exactly the passes it took: the same fit, bit for bit.
  again <- quiet_fit(g, max_passes = fit$n_pass)
  expect_identical(again$n_pass, fit$n_pass)
  expect_identical(again$freq, fit$freq)
  expect_identical(again$loglik, fit$loglik)
  expect_true(again$converged)
  expect_identical(again$maximum, "verified")
  # One pass fewer: never more passes than allowed.
  short <- quiet_fit(g, max_passes = fit$n_pass - 1L)
  expect_lte(short$n_pass, fit$n_pass - 1L)
})

test_that("a run that converges on its last allowed pass is converged, with that pass's state", {
  # The worked table of helper-pairs.R: EM run to convergence, then again
  # with exactly its passes and with one fewer.
  t <- worked_table()
  pairs <- data.frame(subject = t$pair_subject, hap1 = t$pair_hap1, hap2 = t$pair_hap2)
  free <- haplotype_em(pairs, tolerance = 1e-12, max_passes = 1000)
  expect_true(free$converged)
  n <- free$n_pass
  expect_gt(n, 3L)
  for (k in c(n, n - 1L)) {
    run <- haplotype_em(pairs, tolerance = 1e-12, max_passes = k)
    plain <- haplotype_em(pairs, tolerance = 0, max_passes = k)
    expect_identical(run$n_pass, k)
    expect_true(run$converged)
    # Frequencies and log-likelihood of the same last pass.
    expect_identical(run$freq, plain$freq)
    expect_identical(run$loglik, plain$loglik)
  }
})
