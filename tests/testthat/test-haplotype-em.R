# The R interface: coding, ordering and the fitted object.

worked <- data.frame(subject = c(1, 2, 2, 3), hap1 = c(1, 1, 2, 1), hap2 = c(1, 4, 3, 2),
                     posterior = c(1, 0.5, 0.5, 1))

test_that("the worked example gives the routine's results through the R function", {
  one <- haplotype_em(worked, tolerance = 0, max_passes = 1)
  direct <- call_em(worked_table(), tolerance = 0, max_pass = 2, loglik = -Inf)
  expect_identical(unname(one$freq), direct$hap_freq)
  expect_identical(one$posterior, direct$pair_post)
  expect_identical(one$loglik, direct$loglik)
  expect_identical(one$n_pass, 1L)
  expect_false(one$converged)

  # Converged after 13 passes, then one more, so that the log-likelihood is
  # that of the frequencies returned: the routine's 14 passes exactly.
  fit <- haplotype_em(worked, loglik = 0, max_passes = 100)
  expect_true(fit$converged)
  expect_identical(fit$n_pass, 14L)
  fourteen <- call_em(worked_table(), tolerance = 0, max_pass = 15, loglik = 0)
  expect_identical(unname(fit$freq), fourteen$hap_freq)
  expect_identical(fit$posterior, fourteen$pair_post)
  expect_identical(fit$loglik, fourteen$loglik)
  expect_equal(sum(fit$freq), 1)
})

test_that("the log-likelihood reported is that of the frequencies returned", {
  pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
  for (tolerance in c(0.5, 1e-3, 1e-6)) {
    fit <- haplotype_em(pairs, tolerance = tolerance)
    f <- fit$freq
    prob <- f[pairs$hap1] * f[pairs$hap2] * ifelse(pairs$hap1 == pairs$hap2, 1, 2)
    expect_equal(fit$loglik, sum(log(tapply(prob, pairs$subject, sum))), tolerance = 1e-13,
                 label = sprintf("tolerance %g", tolerance))
  }
})

test_that("a run that reaches the pass limit warns unless tolerance 0 asked for it", {
  expect_warning(fit <- haplotype_em(worked, tolerance = 1e-12, max_passes = 4),
                 "did not converge in 4 passes")
  expect_false(fit$converged)
  expect_identical(fit$n_pass, 4L)
  expect_output(print(fit), "did not converge in 4 passes")
  expect_warning(haplotype_em(worked, tolerance = 1e-12, max_passes = 1), "did not converge in 1 pass$")
  expect_no_warning(exact <- haplotype_em(worked, tolerance = 0, max_passes = 4))
  expect_identical(exact$freq, fit$freq)
})

test_that("a fit continued from its posteriors and log-likelihood gives the bits of one run", {
  pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
  whole <- haplotype_em(pairs, tolerance = 0, max_passes = 12)
  first <- haplotype_em(pairs, tolerance = 0, max_passes = 5)
  rest <- haplotype_em(pairs[c("subject", "hap1", "hap2")], posterior = first$posterior,
                       loglik = first$loglik, tolerance = 0, max_passes = 7)
  expect_identical(rest$freq, whole$freq)
  expect_identical(rest$posterior, whole$posterior)
  expect_identical(rest$loglik, whole$loglik)

  converged <- haplotype_em(pairs, tolerance = 1e-9)
  half <- suppressWarnings(haplotype_em(pairs, tolerance = 1e-9, max_passes = 10))
  resumed <- haplotype_em(pairs[c("subject", "hap1", "hap2")], posterior = half$posterior,
                          loglik = half$loglik, tolerance = 1e-9)
  expect_identical(resumed$freq, converged$freq)
  expect_identical(half$n_pass + resumed$n_pass, converged$n_pass)
})

test_that("chunks of any number of passes give the bits of one call", {
  pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
  fits <- lapply(list(1L, 7L, 1000L), function(k) {
    with_chunk_passes(k, haplotype_em(pairs, tolerance = 1e-10))
  })
  for (fit in fits[-1]) {
    expect_identical(fit$freq, fits[[1]]$freq)
    expect_identical(fit$posterior, fits[[1]]$posterior)
    expect_identical(fit$loglik, fits[[1]]$loglik)
    expect_identical(fit$n_pass, fits[[1]]$n_pass)
  }
  expect_true(fits[[1]]$n_pass > 7)
})

test_that("rows in any order of subjects give the same fit as sorted rows", {
  pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
  sorted <- haplotype_em(pairs)
  set.seed(3)
  for (i in 1:3) {
    # Interleave the subjects at random, each keeping its rows in order.
    perm <- sample(nrow(pairs))
    for (s in unique(pairs$subject)) {
      at <- pairs$subject[perm] == s
      perm[at] <- sort(perm[at])
    }
    shuffled <- haplotype_em(pairs[perm, ])
    expect_identical(shuffled$freq, sorted$freq)
    expect_identical(shuffled$posterior, sorted$posterior[perm])
    expect_identical(shuffled$loglik, sorted$loglik)
  }
})

test_that("posteriors and weights follow the caller's row order", {
  pairs <- worked[c(4, 2, 1, 3), ]
  fit <- haplotype_em(pairs, loglik = 0)
  ref <- haplotype_em(worked, loglik = 0)
  expect_identical(fit$posterior, ref$posterior[c(4, 2, 1, 3)])
  expect_identical(fit$freq, ref$freq)

  # Unequal weights travel with their rows.
  weight <- c(1, 0.25, 3, 2)
  weighted <- haplotype_em(worked, weight = weight, tolerance = 0, max_passes = 3)
  shuffled <- haplotype_em(pairs, weight = weight[c(4, 2, 1, 3)], tolerance = 0, max_passes = 3)
  expect_identical(shuffled$freq, weighted$freq)
  expect_false(identical(weighted$freq, haplotype_em(worked, tolerance = 0, max_passes = 3)$freq))
})

test_that("the default posteriors are uniform within each subject", {
  pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
  uniform <- 1 / table(pairs$subject)[as.character(pairs$subject)]
  one <- haplotype_em(pairs, tolerance = 0, max_passes = 1)
  explicit <- haplotype_em(pairs[c("subject", "hap1", "hap2")], posterior = as.vector(uniform),
                           tolerance = 0, max_passes = 1)
  expect_identical(one$freq, explicit$freq)
  expect_identical(one$posterior, explicit$posterior)
})

test_that("labels name the frequencies, in the order of factor levels then sorted", {
  labels <- c("ACG", "GTT", "ATT", "GCG")
  fit <- haplotype_em(subject = c("b", "a", "a", "c"),
                      hap1 = labels[c(1, 1, 2, 1)], hap2 = labels[c(1, 4, 3, 2)],
                      posterior = c(1, 0.5, 0.5, 1), loglik = 0)
  by_code <- haplotype_em(c(2, 1, 1, 3), c(1, 1, 4, 1), c(1, 3, 2, 4),
                          posterior = c(1, 0.5, 0.5, 1), loglik = 0)
  expect_identical(names(fit$freq), sort(labels))
  expect_identical(unname(fit$freq), unname(by_code$freq))

  f1 <- factor(labels[c(1, 1, 2, 1)], levels = rev(labels))
  f2 <- factor(labels[c(1, 4, 3, 2)], levels = rev(labels))
  by_level <- haplotype_em(c(2, 1, 1, 3), f1, f2, posterior = c(1, 0.5, 0.5, 1))
  expect_identical(names(by_level$freq), rev(labels))
})

test_that("swapping the haplotypes of a row changes nothing", {
  swapped <- transform(worked, hap1 = hap2, hap2 = hap1)
  expect_identical(haplotype_em(swapped, loglik = 0)$freq, haplotype_em(worked, loglik = 0)$freq)
})

test_that("integer codes name the frequencies, and n_haps adds codes of frequency 0", {
  fit <- haplotype_em(worked, n_haps = 6, loglik = 0)
  expect_identical(names(fit$freq), as.character(1:6))
  expect_identical(unname(fit$freq[5:6]), c(0, 0))
  expect_identical(names(sort(fit$freq, decreasing = TRUE))[1], "1")
  out <- capture.output(print(fit))
  expect_match(out[5], "^ +1 +2 +4 +3 +5 +6 *$")
})

test_that("subject weights multiply the subjects' log terms", {
  doubled <- haplotype_em(worked, subject_weight = 2, tolerance = 0, max_passes = 1)
  single <- haplotype_em(worked, tolerance = 0, max_passes = 1)
  expect_identical(doubled$loglik, 2 * single$loglik)
  expect_identical(doubled$freq, single$freq)
})

test_that("print says whether and when it converged and shows the largest frequencies", {
  pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
  fit <- haplotype_em(pairs)
  out <- capture.output(print(fit, n = 3))
  expect_match(out[1], sprintf("^EM haplotype frequencies: converged after %d passes", fit$n_pass))
  expect_match(out[2], "60 subjects, 83 candidate pairs, 8 haplotypes")
  expect_match(out[4], "Largest 3 of 8 frequencies")
  top <- names(sort(fit$freq, decreasing = TRUE))[1:3]
  expect_match(out[5], paste(top, collapse = " +"))
  capture.output(shown <- withVisible(print(fit)))
  expect_false(shown$visible)
  expect_identical(shown$value, fit)
})
