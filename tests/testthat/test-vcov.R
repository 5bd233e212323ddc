# Covariance of the frequencies of a genotype fit against the numerical
# Hessian of a brute-force likelihood, and the relations it must obey:
# rows summing to 0, duplicated subjects, counts, marker order, the
# boundary; confint() on the logit scale and its coverage.

# Log-likelihood of count genotypes g (NA missing) under frequencies f of
# the haplotypes h (rows of 0/1), written directly: every ordered pair of
# haplotypes (i, j) has probability f_i f_j, and a genotype's probability is
# the sum over the ordered pairs that add up to it at its typed markers.
brute_loglik_of <- function(g, h) {
  k <- nrow(h)
  first <- rep(seq_len(k), k)
  second <- rep(seq_len(k), each = k)
  sums <- h[first, , drop = FALSE] + h[second, , drop = FALSE]
  key <- apply(g, 1, paste, collapse = ",")
  rows <- g[!duplicated(key), , drop = FALSE]
  n <- as.vector(table(factor(key, unique(key))))
  match_matrix <- t(apply(rows, 1, function(row) {
    typed <- !is.na(row)
    as.numeric(colSums(t(sums[, typed, drop = FALSE]) == row[typed]) == sum(typed))
  }))
  function(f) sum(n * log(match_matrix %*% (f[first] * f[second])))
}

labels_of <- function(h) apply(h, 1, paste, collapse = "")

# Three markers, every haplotype common.
common_freq <- c(0.2, 0.1, 0.15, 0.08, 0.12, 0.1, 0.13, 0.12)
fit_common <- function(g, ...) estimate_haplotypes(g, tolerance = 1e-13, max_passes = 20000L, ...)

test_that("vcov() is the inverse of the numerical Hessian of the likelihood on the free frequencies", {
  h <- all_haplotypes(3)
  for (missing in c(0, 0.08)) {
    g <- draw_genotypes(h, common_freq, 400, missing = missing, seed = 3)
    fit <- fit_common(g)
    v <- vcov(fit)
    labels <- rownames(v)
    expect_setequal(labels, labels_of(h))
    expect_identical(colnames(v), labels)
    # The free frequencies are all but the last in the fit's order.
    loglik <- brute_loglik_of(g, h)
    at <- match(labels_of(h), labels)
    full <- function(free) c(free, 1 - sum(free))[at]
    free <- unname(fit$freq[labels])[-8L]
    hess <- optimHess(free, function(x) loglik(full(x)), control = list(ndeps = rep(1e-4, 7)))
    jacobian <- rbind(diag(7), -1)
    reference <- jacobian %*% solve(-hess) %*% t(jacobian)
    expect_equal(unname(v[, ]), reference, tolerance = 1e-4)
    expect_equal(unname(rowSums(v)), rep(0, 8), tolerance = 1e-12)
    expect_equal(v, t(v))
  }
})

test_that("duplicated subjects halve the covariance, as do counts of 2; marker order only relabels", {
  h <- all_haplotypes(3)
  g <- draw_genotypes(h, common_freq, 300, missing = 0.05, seed = 5)
  v <- vcov(fit_common(g))
  doubled <- vcov(fit_common(rbind(g, g)))
  counted <- vcov(fit_common(g, count = rep(2L, nrow(g))))
  expect_equal(doubled, v / 2, tolerance = 1e-7)
  expect_equal(counted, v / 2, tolerance = 1e-7)

  order <- c(3L, 1L, 2L)
  w <- vcov(fit_common(g[, order]))
  relabel <- function(x) vapply(strsplit(x, ""), function(a) paste(a[match(1:3, order)], collapse = ""), "")
  rownames(w) <- colnames(w) <- relabel(rownames(w))
  expect_equal(w[rownames(v), colnames(v)], v[, ], tolerance = 1e-7, ignore_attr = "left_out")
})

test_that("haplotypes at the boundary are left out and named, and an approximate fit warns", {
  # Markers 1 and 2 always carry the same allele: only 000, 001, 110, 111 exist.
  h <- all_haplotypes(3)[c(1, 2, 7, 8), ]
  g <- draw_genotypes(h, c(0.4, 0.3, 0.2, 0.1), 300, seed = 7)
  fit <- fit_common(g)
  v <- vcov(fit)
  kept <- tolvane:::estimated_haplotypes(fit)
  expect_setequal(rownames(v), labels_of(h))
  expect_identical(attr(v, "left_out"), names(fit$freq)[!kept])
  expect_true(length(attr(v, "left_out")) > 0L)
  # The covariance of the four is that of their own likelihood, in which the
  # haplotypes left out have frequency 0.
  loglik <- brute_loglik_of(g, h)
  at <- match(labels_of(h), rownames(v))
  free <- unname(fit$freq[rownames(v)])[-4L]
  hess <- optimHess(free, function(x) loglik(c(x, 1 - sum(x))[at]), control = list(ndeps = rep(1e-4, 3)))
  jacobian <- rbind(diag(3), -1)
  expect_equal(unname(v[, ]), jacobian %*% solve(-hess) %*% t(jacobian), tolerance = 1e-4)

  wide <- draw_genotypes(all_haplotypes(6)[c(1, 20, 40, 64), ], c(0.4, 0.3, 0.2, 0.1), 200, seed = 2)
  approximate <- estimate_haplotypes(wide, method = "progressive", block_size = 2L)
  expect_warning(vcov(approximate), "approximate", class = "tolvane_approximate_warning")
})

test_that("confint() gives logit-scale intervals inside (0, 1) around each estimate", {
  h <- all_haplotypes(3)
  g <- draw_genotypes(h, common_freq, 300, missing = 0.05, seed = 11)
  fit <- fit_common(g)
  v <- vcov(fit)
  ci <- confint(fit)
  expect_identical(colnames(ci), c("2.5 %", "97.5 %"))
  expect_identical(rownames(ci), rownames(v))
  p <- fit$freq[rownames(ci)]
  # logit(limits) = logit(p) -/+ z se / (p (1 - p))
  half <- qnorm(0.975) * sqrt(diag(v)) / (p * (1 - p))
  expect_equal(unname(qlogis(ci[, 1])), unname(qlogis(p) - half), tolerance = 1e-10)
  expect_equal(unname(qlogis(ci[, 2])), unname(qlogis(p) + half), tolerance = 1e-10)
  expect_true(all(ci[, 1] < p & p < ci[, 2] & ci[, 1] > 0 & ci[, 2] < 1))

  narrow <- confint(fit, c("010", "111"), level = 0.5)
  expect_identical(rownames(narrow), c("010", "111"))
  expect_identical(colnames(narrow), c("25 %", "75 %"))
  expect_true(all(narrow[, 1] > ci[c("010", "111"), 1] & narrow[, 2] < ci[c("010", "111"), 2]))
  expect_equal(confint(fit, 2:3), ci[2:3, ])

  expect_error(confint(fit, "222"), class = "tolvane_input_error", regexp = "'parm' names '222'")
  expect_error(confint(fit, 9), class = "tolvane_input_error", regexp = "'parm'")
  expect_error(confint(fit, level = 1), class = "tolvane_input_error", regexp = "'level'")
})

test_that("95% intervals cover the true frequencies in about 95% of data sets", {
  skip_on_valgrind()
  # A small version of bench/bench_coverage.R: 150 data sets of 300
  # subjects, 8 frequencies each, 1,200 intervals; the binomial sd of the
  # share is 0.6%, but intervals of one data set are correlated.
  h <- all_haplotypes(3)
  truth <- stats::setNames(common_freq, labels_of(h))
  covered <- unlist(lapply(1:150, function(seed) {
    g <- draw_genotypes(h, common_freq, 300, missing = 0.05, seed = 1000 + seed)
    ci <- confint(estimate_haplotypes(g, tolerance = 1e-10))
    t <- truth[rownames(ci)]
    ci[, 1] <= t & t <= ci[, 2]
  }))
  expect_length(covered, 1200L)
  expect_gt(mean(covered), 0.92)
  expect_lt(mean(covered), 0.975)
})

# The Hessian of the log-likelihood over the estimated frequencies of 'fit'
# by central differences, the most frequent taken as dependent and the
# frequencies at the boundary held at their values; steps of 1e-3 of each
# frequency keep every one positive.
numerical_hessian_of <- function(fit, g) {
  labels <- names(fit$freq)
  h <- do.call(rbind, lapply(strsplit(labels, ""), as.integer))
  loglik <- brute_loglik_of(g, h)
  free <- which(tolvane:::estimated_haplotypes(fit))[-1L]
  f0 <- unname(fit$freq)
  at <- function(x) {
    f <- f0
    f[free] <- x
    f[1L] <- f0[1L] - sum(x - f0[free])
    loglik(f)
  }
  x0 <- f0[free]
  step <- 1e-3 * x0
  k <- length(x0)
  hess <- matrix(0, k, k)
  for (i in seq_len(k)) for (j in seq_len(i)) {
    e <- function(si, sj) {
      x <- x0
      x[i] <- x[i] + si * step[i]
      x[j] <- x[j] + sj * step[j]
      at(x)
    }
    hess[i, j] <- hess[j, i] <- (e(1, 1) - e(1, -1) - e(-1, 1) + e(-1, -1)) / (4 * step[i] * step[j])
  }
  list(hessian = hess, free = labels[free], first = labels[1L])
}

test_that("vcov() refuses a fit that is not at a maximum, as the numerical Hessian shows, and agrees with it at one", {
  g <- chromosome$genotypes[1:40, 1:4]
  # A loose tolerance alone no longer leaves the fit short of the maximum:
  # the check of maxima polishes it until it is stationary. Too few passes
  # do.
  cases <- list(
    list(tolerance = 1e-3, maximum = TRUE),
    list(tolerance = 1e-3, max_passes = 5L, maximum = FALSE),
    list(tolerance = 1e-3, max_passes = 2L, maximum = FALSE),
    list(tolerance = 1e-13, max_passes = 100000L, maximum = TRUE)
  )
  for (case in cases) {
    fit <- suppressWarnings(do.call(estimate_haplotypes, c(list(g), case[setdiff(names(case), "maximum")])))
    numeric <- numerical_hessian_of(fit, g)
    curvature <- eigen(numeric$hessian, symmetric = TRUE, only.values = TRUE)$values
    # The fits of the table are where the test puts them.
    expect_identical(max(curvature) < 0, case$maximum)
    if (!case$maximum) {
      expect_error(vcov(fit), class = "tolvane_not_maximum_error", regexp = "not at a maximum")
      expect_error(confint(fit), class = "tolvane_information_error")
      next
    }
    v <- vcov(fit)
    k <- length(numeric$free)
    jacobian <- rbind(-1, diag(k))
    reference <- jacobian %*% solve(-numeric$hessian) %*% t(jacobian)
    labels <- c(numeric$first, numeric$free)
    expect_equal(unname(v[labels, labels]), reference, tolerance = 1e-4)
    ci <- confint(fit)
    expect_true(all(ci[, 1] < fit$freq[rownames(ci)] & fit$freq[rownames(ci)] < ci[, 2]))
  }
})

test_that("haplotypes the genotypes do not identify are left out of vcov(), named, and get NA intervals", {
  # Marker 2 is missing wherever marker 1 carries the allele, so only the
  # sum of the frequencies of 10 and 11 enters the likelihood; 00 and 01
  # are identified.
  g <- rbind(cbind(0, rep(c(0, 1, 2, 0, 1), 20)), cbind(rep(c(1, 2, 1), 30), NA))
  fit <- fit_common(g)
  expect_warning(v <- vcov(fit), class = "tolvane_unidentified_warning", regexp = "10, 11|11, 10")
  expect_setequal(rownames(v), c("00", "01"))
  expect_setequal(attr(v, "unidentified"), c("10", "11"))
  expect_setequal(attr(v, "left_out"), c("10", "11"))
  # The covariance of the identified two against the numerical Hessian of
  # the likelihood in (p00, p01), 10 and 11 splitting the rest in any ratio.
  h <- all_haplotypes(2)
  loglik <- brute_loglik_of(g, h)
  for (ratio in c(0.3, 0.5)) {
    full <- function(x) c(x, (1 - sum(x)) * c(ratio, 1 - ratio))
    hess <- optimHess(unname(fit$freq[c("00", "01")]), function(x) loglik(full(x)),
                      control = list(ndeps = rep(1e-4, 2)))
    expect_equal(unname(v[c("00", "01"), c("00", "01")]), solve(-hess), tolerance = 1e-4)
  }
  ci <- suppressWarnings(confint(fit))
  expect_setequal(rownames(ci), names(fit$freq)[tolvane:::estimated_haplotypes(fit)])
  expect_true(all(is.na(ci[c("10", "11"), ])))
  p <- fit$freq[c("00", "01")]
  half <- qnorm(0.975) * sqrt(diag(v)[c("00", "01")]) / (p * (1 - p))
  expect_equal(unname(ci[c("00", "01"), 2]), unname(plogis(qlogis(p) + half)), tolerance = 1e-10)
  expect_true(all(ci[c("00", "01"), 1] < p & p < ci[c("00", "01"), 2]))
  # Twice the subjects: the same haplotypes left out, half the covariance.
  expect_equal(suppressWarnings(vcov(fit_common(rbind(g, g)))), v / 2, tolerance = 1e-6)
})

test_that("a single estimated haplotype has a covariance of 0 and an NA interval, never a zero-width one", {
  g <- matrix(c(0, 2, 0), 30, 3, byrow = TRUE)
  g[cbind(1:6, rep(1:3, 2))] <- NA
  fit <- estimate_haplotypes(g)
  v <- vcov(fit)
  expect_identical(rownames(v), "010")
  expect_identical(v[1, 1], 0)
  expect_identical(attr(v, "left_out"), setdiff(names(fit$freq), "010"))
  ci <- confint(fit)
  expect_identical(dimnames(ci), list("010", c("2.5 %", "97.5 %")))
  expect_true(all(is.na(ci)))
})
