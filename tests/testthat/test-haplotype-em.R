# The R interface: coding, ordering and the fitted object.

worked <- data.frame(subject = c(1, 2, 2, 3), hap1 = c(1, 1, 2, 1), hap2 = c(1, 4, 3, 2),
                     posterior = c(1, 0.5, 0.5, 1))

test_that("the worked example gives the routine's results through the R function", {
  one <- suppressWarnings(haplotype_em(worked, tolerance = 0, max_pass = 2))
  direct <- call_em(worked_table(), tolerance = 0, max_pass = 2, loglik = -Inf)
  expect_identical(one$freq, direct$hap_freq)
  expect_identical(one$posterior, direct$pair_post)
  expect_identical(one$loglik, direct$loglik)
  expect_identical(c(one$pass, one$n_pass), c(3L, 1L))
  expect_false(one$converged)

  fit <- haplotype_em(worked, loglik = 0, max_pass = 100)
  expect_true(fit$converged)
  expect_identical(c(fit$pass, fit$n_pass), c(14L, 13L))
  expect_equal(fit$loglik, -3.8190855505173764, tolerance = 1e-15)
  expect_equal(sum(fit$freq), 1)
})

test_that("a run that reaches the pass limit warns and says so", {
  expect_warning(fit <- haplotype_em(worked, tolerance = 0, max_pass = 5),
                 "did not converge in 4 passes")
  expect_false(fit$converged)
  expect_identical(fit$pass, 6L)
  expect_output(print(fit), "did not converge in 4 passes")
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

test_that("posteriors come back in the caller's row order", {
  pairs <- worked[c(4, 2, 1, 3), ]
  fit <- haplotype_em(pairs, loglik = 0, max_pass = 100)
  ref <- haplotype_em(worked, loglik = 0, max_pass = 100)
  expect_identical(fit$posterior, ref$posterior[c(4, 2, 1, 3)])
  expect_identical(fit$freq, ref$freq)
})

test_that("labels name the frequencies, in the order of factor levels then sorted", {
  labels <- c("ACG", "GTT", "ATT", "GCG")
  fit <- haplotype_em(subject = c("b", "a", "a", "c"),
                      hap1 = labels[c(1, 1, 2, 1)], hap2 = labels[c(1, 4, 3, 2)],
                      posterior = c(1, 0.5, 0.5, 1), loglik = 0, max_pass = 100)
  by_code <- haplotype_em(c(2, 1, 1, 3), c(1, 1, 4, 1), c(1, 3, 2, 4),
                          posterior = c(1, 0.5, 0.5, 1), loglik = 0, max_pass = 100)
  expect_identical(names(fit$freq), sort(labels))
  expect_identical(unname(fit$freq), by_code$freq)

  f1 <- factor(labels[c(1, 1, 2, 1)], levels = rev(labels))
  f2 <- factor(labels[c(1, 4, 3, 2)], levels = rev(labels))
  by_level <- haplotype_em(c(2, 1, 1, 3), f1, f2, posterior = c(1, 0.5, 0.5, 1))
  expect_identical(names(by_level$freq), rev(labels))
})

test_that("swapping the haplotypes of a row changes nothing", {
  swapped <- transform(worked, hap1 = hap2, hap2 = hap1)
  expect_identical(haplotype_em(swapped, loglik = 0)$freq, haplotype_em(worked, loglik = 0)$freq)
})

test_that("n_haps adds haplotypes of frequency 0", {
  fit <- haplotype_em(worked, n_haps = 6, loglik = 0)
  expect_length(fit$freq, 6)
  expect_identical(fit$freq[5:6], c(0, 0))
})

test_that("subject weights multiply the subjects' log terms", {
  doubled <- suppressWarnings(haplotype_em(worked, subject_weight = 2, tolerance = 0, max_pass = 2))
  single <- suppressWarnings(haplotype_em(worked, tolerance = 0, max_pass = 2))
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
