# The methods of a fit, and how it prints.

pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))

test_that("coef, as.data.frame and most_likely_pairs read the fit", {
  fit <- haplotype_em(pairs)
  expect_identical(coef(fit), fit$freq)
  rows <- as.data.frame(fit)
  expect_identical(names(rows), c("subject", "hap1", "hap2", "posterior"))
  expect_identical(rows$subject, as.character(pairs$subject))
  expect_identical(rows$hap1, pairs$hap1)
  expect_identical(rows$posterior, fit$posterior)

  expect_identical(expand_pairs(fit), rows)
  pdf(NULL)
  expect_identical(plot(fit, n = 3), fit)
  dev.off()

  best <- most_likely_pairs(fit)
  expect_identical(best$subject, sort(unique(as.character(pairs$subject))))
  top <- tapply(fit$posterior, pairs$subject, max)
  expect_identical(best$posterior, as.vector(top[best$subject]))
  key <- paste(pairs$subject, pairs$hap1, pairs$hap2)
  expect_true(all(paste(best$subject, best$hap1, best$hap2) %in% key))
})

test_that("of pairs that tie, the first in the input is the most likely", {
  # Subject 2's two pairs are symmetric: their posteriors stay equal.
  tie <- haplotype_em(subject = c(1, 2, 2, 3), hap1 = c(1, 1, 2, 3), hap2 = c(2, 4, 3, 4))
  expect_identical(tie$posterior[2], tie$posterior[3])
  expect_identical(most_likely_pairs(tie)[2, c("hap1", "hap2")], data.frame(hap1 = "1", hap2 = "4", row.names = 2L))
  flipped <- haplotype_em(subject = c(1, 2, 2, 3), hap1 = c(1, 2, 1, 3), hap2 = c(2, 3, 4, 4))
  expect_identical(most_likely_pairs(flipped)[2, c("hap1", "hap2")], data.frame(hap1 = "2", hap2 = "3", row.names = 2L))
})

test_that("summary gives convergence, the leading haplotypes and the certainty of phases", {
  fit <- haplotype_em(pairs, count = 2)
  s <- summary(fit, n = 3)
  expect_s3_class(s, "summary.haplotype_em")
  expect_identical(s$leading, sort(fit$freq, decreasing = TRUE)[1:3])
  best <- most_likely_pairs(fit)$posterior
  expect_identical(s$phase[["at_least_0.95"]], mean(best >= 0.95))
  out <- capture.output(print(s))
  expect_match(out[1], sprintf("converged after %d passes", fit$n_pass))
  expect_match(out[2], "^60 subjects standing for 120 subjects, 83 candidate pairs$")
  expect_true(any(grepl(sprintf("at least 0.95 for %.1f%%", 100 * mean(best >= 0.95)), out, fixed = TRUE)))
})

test_that("print counts in words that agree with their numbers", {
  one <- haplotype_em(1, 1, 1)
  expect_output(print(one), "1 subject, 1 candidate pair, 1 haplotype; log-likelihood 0")
  expect_output(print(one), "converged after 3 passes")
  two <- haplotype_em(c(1, 2), c(1, 2), c(1, 2), tolerance = 0, max_passes = 1)
  expect_output(print(two), "did not converge in 1 pass \\(tolerance 0\\)\n2 subjects, 2 candidate pairs, 2 haplotypes")
})

test_that("the wrong kind of first argument says what the function takes", {
  for (x in list(matrix(1:4, 2), list(1, 2))) {
    expect_error(haplotype_em(x), "takes one row per candidate pair.*got a (matrix|list)",
                 class = "tolvane_input_error")
  }
  twice <- data.frame(subject = 1:2, hap1 = 1:2, hap2 = 1:2, subject = 2:1, check.names = FALSE)
  expect_error(haplotype_em(twice), "more than one column named 'subject'", class = "tolvane_input_error")
})
