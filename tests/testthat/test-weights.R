# What the weights mean: counts of identical subjects, row weights in the
# haplotype counts, and scalings that change no result.

pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))

# The table with every subject s repeated count[s] times, as new subjects.
copied_table <- function(pairs, count) {
  subjects <- unique(pairs$subject)
  copies <- do.call(rbind, lapply(seq_along(subjects), function(i) {
    rows <- pairs[pairs$subject == subjects[i], ]
    do.call(rbind, lapply(seq_len(count[i]), function(k) transform(rows, subject = paste(subject, k))))
  }))
  copies
}

test_that("count makes a subject stand for that many identical subjects", {
  set.seed(5)
  count <- sample(1:4, length(unique(pairs$subject)), replace = TRUE)
  names(count) <- sort(unique(pairs$subject))
  # A fixed number of passes: both follow one EM path, up to rounding.
  counted <- haplotype_em(pairs, count = count, tolerance = 0, max_passes = 200)
  copies <- copied_table(pairs, count[as.character(unique(pairs$subject))])
  copied <- haplotype_em(copies, tolerance = 0, max_passes = 200)
  expect_equal(counted$freq, copied$freq, tolerance = 1e-12)
  expect_equal(counted$loglik, copied$loglik, tolerance = 1e-12)
  expect_identical(nobs(counted), sum(count))
  expect_identical(nobs(copied), sum(count))

  # subject_weight alone is not a count: it weights the log terms only.
  weighted <- haplotype_em(pairs, subject_weight = count, tolerance = 0, max_passes = 200)
  expect_gt(max(abs(weighted$freq - copied$freq)), 1e-4)
})

test_that("per-subject arguments named by subject are matched by name", {
  subject <- c("a", "b", "b", "c")
  args <- list(subject = subject, hap1 = c(1, 1, 2, 1), hap2 = c(1, 4, 3, 2), tolerance = 0, max_passes = 3)
  by_position <- do.call(haplotype_em, c(args, list(count = c(1, 5, 2), subject_weight = c(2, 1, 1))))
  by_name <- do.call(haplotype_em, c(args, list(count = c(c = 2, b = 5, a = 1), subject_weight = c(b = 1, c = 1, a = 2))))
  expect_identical(by_name$freq, by_position$freq)
  expect_identical(by_name$loglik, by_position$loglik)
  plain <- do.call(haplotype_em, args)
  expect_false(identical(plain$freq, by_name$freq))
})

test_that("weights scaled by a power of two give the same bits, even at the ends of the range", {
  weight <- c(0.76, 0.18, 0.41, 0.85, 0.98, 0.23, 0.5, 1.5)
  rows <- pairs[seq_along(weight) * 10, ]
  rows <- pairs[pairs$subject %in% rows$subject, ]
  w <- rep_len(weight, nrow(rows))
  reference <- haplotype_em(rows, weight = w, tolerance = 0, max_passes = 20)
  for (scale in c(2^1000, 2^-1000, 2^1021, 2^-1015)) {
    scaled <- haplotype_em(rows, weight = w * scale, tolerance = 0, max_passes = 20)
    expect_identical(scaled$freq, reference$freq, label = format(scale))
    expect_identical(scaled$posterior, reference$posterior, label = format(scale))
  }
  # Weights whose total mass would overflow, or that lie below the normal
  # numbers, fit as well as their scaled copies.
  for (w in list(4e307, rep(c(4e307, 1e307), length.out = nrow(pairs)), 5e-324)) {
    huge <- haplotype_em(pairs, weight = w, tolerance = 0, max_passes = 20)
    e <- floor(log2(max(w)))
    expect_identical(huge$freq, haplotype_em(pairs, weight = w / 2^e, tolerance = 0, max_passes = 20)$freq)
    expect_equal(huge$freq, haplotype_em(pairs, weight = w / max(w), tolerance = 0, max_passes = 20)$freq,
                 tolerance = 1e-14)
  }
  start <- haplotype_em(pairs, posterior = rep(1e308, nrow(pairs)), tolerance = 0, max_passes = 2)
  expect_identical(start$freq, haplotype_em(pairs, posterior = rep(1e308 / 2^1023, nrow(pairs)),
                                            tolerance = 0, max_passes = 2)$freq)
})

test_that("frequencies never exceed 1", {
  fit <- haplotype_em(1:6, rep(1, 6), rep(1, 6), weight = c(0.76, 0.18, 0.41, 0.85, 0.98, 0.23))
  expect_identical(unname(fit$freq), 1)
})

test_that("logLik() says when the weights are not counts", {
  counted <- haplotype_em(pairs, count = 2)
  expect_no_warning(ll <- logLik(counted))
  expect_s3_class(ll, "logLik")
  expect_identical(attr(ll, "nobs"), 2L * 60L)
  expect_identical(attr(ll, "df"), sum(counted$freq > 0) - 1L)
  expect_equal(AIC(counted), -2 * counted$loglik + 2 * attr(ll, "df"))
  for (fit in list(haplotype_em(pairs, weight = 0.5), haplotype_em(pairs, subject_weight = 3))) {
    expect_warning(logLik(fit), "not counts", class = "tolvane_weights_warning")
  }
})
