# A verified fit meets the first-order conditions of a maximum on the
# simplex: over the estimated haplotypes the EM ratio g_h / 2N is 1, and
# over the others at most 1, within 1e-6. The gradient here is written
# directly over every ordered pair of haplotypes of the markers, sharing
# no code with the package.

# The EM ratios of frequencies f (one per row of all_haplotypes(m)):
# P(G) = sum over ordered pairs (a, b) adding up to G of f_a f_b, so
# dP/df_h = 2 sum_b [(h, b) fits G] f_b.
em_ratios <- function(g, f) {
  h <- all_haplotypes(ncol(g))
  k <- nrow(h)
  a <- rep(seq_len(k), k)
  b <- rep(seq_len(k), each = k)
  sums <- h[a, , drop = FALSE] + h[b, , drop = FALSE]
  gradient <- numeric(k)
  for (i in seq_len(nrow(g))) {
    typed <- !is.na(g[i, ])
    fits <- matrix(colSums(t(sums[, typed, drop = FALSE]) == g[i, typed]) == sum(typed), k, k)
    P <- sum(f[a] * f[b] * fits)
    gradient <- gradient + 2 * drop(fits %*% f) / P
  }
  gradient / (2 * nrow(g))
}

# A fit's frequencies over every haplotype of its markers, in the order of
# all_haplotypes().
full_haplotype_freq <- function(fit, m) {
  labels <- apply(all_haplotypes(m), 1, paste, collapse = "")
  f <- stats::setNames(numeric(length(labels)), labels)
  f[names(fit$freq)] <- fit$freq
  unname(f)
}

# Haplotypes as mosaics of 6 founders (a switch of founder after each
# marker with probability 0.1), a tenth of them with one mutation of their
# own, a tenth of the genotypes missing: designs where EM from the uniform
# start stops with rare haplotypes still shrinking towards 0.
rare_design <- function(seed, n = 200, m = 6) {
  withr::with_seed(seed, .rng_kind = "Mersenne-Twister", .rng_normal_kind = "Inversion",
                   .rng_sample_kind = "Rejection", {
    founders <- matrix(rbinom(6 * m, 1, runif(6 * m, 0.2, 0.8)), 6)
    weight <- rgamma(6, 1)
    one <- function() {
      at <- cumsum(c(1, rbinom(m - 1, 1, 0.1)))
      h <- founders[cbind(sample.int(6, max(at), TRUE, weight)[at], seq_len(m))]
      if (runif(1) < 0.1) {
        j <- sample.int(m, 1)
        h[j] <- 1 - h[j]
      }
      h
    }
    g <- t(vapply(seq_len(n), function(i) one() + one(), numeric(m)))
    g[runif(length(g)) < 0.1] <- NA
    g <- g[rowSums(!is.na(g)) > 0, , drop = FALSE]
    colnames(g) <- paste0("M", seq_len(m))
    g
  })
}

test_that("a verified fit meets the first-order conditions at every haplotype", {
  skip_on_valgrind()
  for (seed in c(1, 3, 9)) {
    g <- rare_design(seed)
    fit <- suppressWarnings(estimate_haplotypes(g, report_freq = 0))
    expect_identical(fit$maximum, "verified")
    f <- full_haplotype_freq(fit, ncol(g))
    ratio <- em_ratios(g, f)
    estimated <- f >= 1e-6
    # Within the tolerance, and a little more for the rounding of the
    # sums here.
    expect_lte(max(abs(ratio[estimated] - 1)), 1.1e-6, label = sprintf("seed %d, estimated", seed))
    expect_lte(max(ratio[!estimated] - 1, 0), 1.1e-6, label = sprintf("seed %d, outside", seed))
    expect_lte(fit$stationarity, 1e-6)
    # Its log-likelihood is that of its frequencies.
    expect_equal(fit$loglik, genotype_loglik(g, f), tolerance = 1e-12)
  }
})

test_that("a fit left no passes to polish is not called verified where EM stopped short", {
  # Five markers (no screened starts): EM from the uniform start alone, then
  # the same fit with exactly those passes, which leaves none to polish.
  g <- rare_design(2, m = 5)
  settings <- tolvane:::haplotype_settings("auto", 4096L, 0.001, 4L, 1L, 1e-8, 100000L, 1e-8, "stop")
  settings$check_maxima <- FALSE
  plain <- tolvane:::fit_genotypes(tolvane:::read_genotypes(g), settings)
  f <- full_haplotype_freq(plain, ncol(g))
  ratio <- em_ratios(g, f)
  estimated <- f >= 1e-6
  expect_gt(max(abs(ratio[estimated] - 1), ratio[!estimated] - 1), 1e-5)
  expect_warning(fit <- estimate_haplotypes(g, max_passes = plain$n_pass), class = "tolvane_maximum_warning")
  expect_identical(fit$freq, plain$freq)
  expect_identical(fit$maximum, "not verified")
  expect_match(fit$maximum_note, "not a stationary point: an EM ratio is off its bound by", fixed = TRUE)
  expect_match(fit$maximum_note, "'max_passes' ran out", fixed = TRUE)
  # With the passes to polish, the same data reach a verified maximum.
  expect_identical(estimate_haplotypes(g)$maximum, "verified")
})

test_that("where polishing stops short, EM run on at tolerance 0 reaches the conditions, and its passes count", {
  # rare_design(2, m = 5): EM from the uniform start stops off the
  # first-order conditions by more than 1e-5 (above). With no polishing
  # allowed, the fit still ends verified, at a point that meets them by
  # the independent ratios; without the run on either, it is not verified.
  g <- rare_design(2, m = 5)
  rounds <- replace_binding("max_polish_rounds", -1L)
  on.exit(replace_binding("max_polish_rounds", rounds), add = TRUE)
  fit <- estimate_haplotypes(g, report_freq = 0)
  expect_identical(fit$maximum, "verified")
  f <- full_haplotype_freq(fit, ncol(g))
  ratio <- em_ratios(g, f)
  estimated <- f >= 1e-6
  expect_lte(max(abs(ratio[estimated] - 1), ratio[!estimated] - 1, 0), 1.1e-6)
  settings <- tolvane:::haplotype_settings("auto", 4096L, 0.001, 4L, 1L, 1e-8, 100000L, 1e-8, "stop")
  settings$check_maxima <- FALSE
  plain <- tolvane:::fit_genotypes(tolvane:::read_genotypes(g), settings)
  expect_gt(fit$n_pass, plain$n_pass)
  # A budget that ends within the run on is kept to.
  short <- suppressWarnings(estimate_haplotypes(g, max_passes = plain$n_pass + 5L))
  expect_lte(short$n_pass, plain$n_pass + 5L)
  passes <- replace_binding("finish_passes", 0L)
  on.exit(replace_binding("finish_passes", passes), add = TRUE)
  expect_warning(stuck <- estimate_haplotypes(g), class = "tolvane_maximum_warning")
  expect_identical(stuck$maximum, "not verified")
  expect_match(stuck$maximum_note, "not a stationary point", fixed = TRUE)
})

test_that("EM run on regrows a haplotype set to 0 whose ratio exceeds the bound", {
  ns <- asNamespace("tolvane")
  fixture <- genotype_table(rare_design(2, m = 5))
  table <- fixture$table
  tolerance <- fixture$tolerance
  model <- ns$likelihood_model(table)
  fit <- ns$climb_to_maximum(table, tolerance, 100000L, "stop", progress = NULL)
  expect_identical(fit$maximum, "verified")
  # The maximum with its most frequent haplotype that every subject can
  # do without taken to 0: EM's multiplicative update keeps it there
  # whatever its ratio.
  without <- function(h) {
    p <- fit$hap_freq
    p[h] <- 0
    p / sum(p)
  }
  possible <- vapply(seq_along(fit$hap_freq), function(h) all(ns$subject_probs(model, without(h)) > 0), NA)
  h <- order(-fit$hap_freq * possible)[1L]
  p <- without(h)
  state <- fit
  state$hap_freq <- p
  state$pair_post <- ns$pair_posteriors(model, p)
  first <- ns$first_order(model, p)
  expect_true(h %in% first$outside)
  expect_gt(first$ratio[h], 1.1)
  done <- ns$finish_em(table, model, state, first, 2000L, "stop")
  expect_lte(ns$first_order(model, done$hap_freq)$violation, 1e-6)
  expect_equal(done$hap_freq[h], fit$hap_freq[h], tolerance = 1e-4)
  expect_gt(done$n_pass, fit$n_pass)
  expect_lte(done$n_pass, fit$n_pass + 2000L)
  expect_true(done$converged)
})
