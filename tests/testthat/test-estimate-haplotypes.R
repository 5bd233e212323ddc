# estimate_haplotypes() against references that share none of its code,
# and the invariances that its canonical pair table promises.

truth <- all_haplotypes(4)
truth_freq <- c(0.30, 0, 0, 0.05, 0, 0.20, 0, 0, 0, 0, 0.25, 0, 0, 0, 0.05, 0.15)

test_that("estimates lie within sampling error of the frequencies drawn from", {
  g <- draw_genotypes(truth, truth_freq, n = 2000, missing = 0.02)
  fit <- estimate_haplotypes(g)
  f <- coef(fit)
  labels <- apply(truth, 1, paste, collapse = "")
  for (h in which(truth_freq > 0)) {
    se <- sqrt(truth_freq[h] * (1 - truth_freq[h]) / (2 * 2000))
    expect_lt(abs(f[[labels[h]]] - truth_freq[h]), 4 * se, label = labels[h])
  }
  expect_equal(sum(fit$haplotypes$freq) + fit$freq_below, 1)
})

test_that("two markers agree with Hill's closed-form estimate", {
  pair <- draw_genotypes(all_haplotypes(2), c(0.4, 0.1, 0.2, 0.3), n = 300, seed = 7)
  expect_gt(sum(pair[, 1] == 1 & pair[, 2] == 1), 20) # double heterozygotes to resolve
  fit <- estimate_haplotypes(pair, tolerance = 1e-15, max_passes = 10000)
  hill <- hill_estimate(pair[, 1], pair[, 2])
  expect_equal(unname(coef(fit)[c("00", "01", "10", "11")]), hill, tolerance = 1e-6)
  expect_gt(min(hill), 0.01) # an interior maximum
})

test_that("three markers with missing genotypes agree with direct maximisation of the likelihood", {
  g <- draw_genotypes(all_haplotypes(3), c(0.3, 0.05, 0.1, 0.15, 0.05, 0.1, 0.05, 0.2), n = 250,
                      missing = 0.1, seed = 3)
  # Frequencies as a softmax of seven log-ratios, the likelihood and its
  # gradient written out.
  h <- all_haplotypes(3)
  k <- nrow(h)
  a <- rep(seq_len(k), k)
  b <- rep(seq_len(k), each = k)
  sums <- h[a, ] + h[b, ]
  fits <- apply(g, 1, function(row) {
    typed <- !is.na(row)
    which(colSums(t(sums[, typed, drop = FALSE]) == row[typed]) == sum(typed))
  }, simplify = FALSE)
  freq_of <- function(theta) { e <- exp(c(0, theta)); e / sum(e) }
  negloglik <- function(theta) {
    f <- freq_of(theta)
    -sum(vapply(fits, function(r) log(sum(f[a[r]] * f[b[r]])), 0))
  }
  gradient <- function(theta) {
    f <- freq_of(theta)
    # d log P / d f_h = sum over the subject's ordered pairs (a, b) of
    # [a = h] f_b + [b = h] f_a, over P.
    df <- Reduce(`+`, lapply(fits, function(r) {
      v <- numeric(k)
      agg <- rowsum(c(f[b[r]], f[a[r]]), c(a[r], b[r]))
      v[as.integer(rownames(agg))] <- agg[, 1]
      v / sum(f[a[r]] * f[b[r]])
    }))
    # d log L / d theta_j = sum_h df_h f_h (delta_hj - f_j)
    -(df * f - f * sum(df * f))[-1]
  }
  opt <- optim(rep(0, k - 1), negloglik, gradient, method = "BFGS",
               control = list(reltol = 1e-14, maxit = 10000))
  expect_identical(opt$convergence, 0L)
  direct <- freq_of(opt$par)

  fit <- estimate_haplotypes(g, tolerance = 1e-15, max_passes = 20000)
  labels <- apply(h, 1, paste, collapse = "")
  em <- fit$haplotypes$freq[match(labels, fit$haplotypes$label)]
  expect_equal(em, direct, tolerance = 1e-5)
  expect_equal(fit$loglik, -opt$value, tolerance = 1e-9)
  expect_equal(fit$loglik, genotype_loglik(g, em), tolerance = 1e-12)
})

test_that("subjects in any order give the same bits", {
  g <- draw_genotypes(truth, truth_freq, n = 400, missing = 0.05)
  fit <- estimate_haplotypes(g)
  set.seed(9)
  perm <- sample(nrow(g))
  shuffled <- estimate_haplotypes(g[perm, ])
  expect_identical(shuffled$haplotypes, fit$haplotypes)
  expect_identical(shuffled$loglik, fit$loglik)
  expect_identical(shuffled$pairs, fit$pairs)
  expect_identical(shuffled$subjects$posterior, fit$subjects$posterior[perm])
})

test_that("every subject twice doubles the log-likelihood exactly; counts agree with copies", {
  g <- draw_genotypes(truth, truth_freq, n = 300, missing = 0.05)
  once <- estimate_haplotypes(g, tolerance = 0, max_passes = 50)
  twice <- estimate_haplotypes(rbind(g, g), tolerance = 0, max_passes = 50)
  expect_identical(twice$haplotypes$freq, once$haplotypes$freq)
  expect_identical(twice$loglik, 2 * once$loglik)

  thrice <- estimate_haplotypes(rbind(g, g, g), tolerance = 0, max_passes = 50)
  counted <- estimate_haplotypes(g, count = rep(3, nrow(g)), tolerance = 0, max_passes = 50)
  expect_equal(counted$haplotypes$freq, thrice$haplotypes$freq, tolerance = 1e-12)
  expect_equal(counted$loglik, thrice$loglik, tolerance = 1e-12)

  # The pair table of haplotype_em() with one subject per person agrees.
  rows <- expand_pairs(once)
  per_person <- haplotype_em(rows$subject, as.character(rows$hap1), as.character(rows$hap2),
                             tolerance = 0, max_passes = 50)
  expect_equal(unname(per_person$freq[once$haplotypes$label]), once$haplotypes$freq, tolerance = 1e-12)
  expect_equal(per_person$loglik, once$loglik, tolerance = 1e-12)
})

test_that("the count form and the allele form of the same data give the same fit", {
  g <- draw_genotypes(truth, truth_freq, n = 200, missing = 0.03)
  letters2 <- c("A", "C", "G", "T")
  pairs <- do.call(cbind, lapply(seq_len(ncol(g)), function(j) {
    one <- ifelse(g[, j] >= 1, letters2[2], letters2[1])
    two <- ifelse(g[, j] == 2, letters2[2], letters2[1])
    out <- cbind(one, two)
    out[is.na(g[, j]), ] <- NA
    colnames(out) <- paste0(colnames(g)[j], c(".1", ".2"))
    out
  }))
  by_alleles <- estimate_haplotypes(pairs, format = "alleles")
  by_counts <- estimate_haplotypes(g)
  expect_equal(by_alleles$haplotypes$freq, by_counts$haplotypes$freq)
  expect_identical(by_alleles$haplotypes$label, chartr("01", "AC", by_counts$haplotypes$label))
  expect_identical(names(by_alleles$haplotypes)[1:4], colnames(g))
  expect_equal(by_alleles$loglik, by_counts$loglik)
})

test_that("most_likely_pairs() of a genotype fit: the pattern column ties subjects to genotypes and pairs", {
  g <- draw_genotypes(truth, truth_freq, n = 120, missing = 0.05)
  g[7, ] <- NA
  best <- most_likely_pairs(estimate_haplotypes(g))
  fit <- estimate_haplotypes(g)
  # The fit's subjects, the haplotypes as character strings.
  expected <- fit$subjects
  expected[c("hap1", "hap2")] <- lapply(expected[c("hap1", "hap2")], as.character)
  expect_identical(best, expected)
  typed <- !is.na(best$pattern)
  expect_identical(which(!typed), 7L)
  # Equal genotypes, and only they, share a pattern, and the pattern's row
  # of the fit's patterns holds the subject's genotypes.
  key <- apply(g, 1, paste, collapse = ",")
  expect_lt(length(unique(key)), nrow(g))
  expect_identical(match(best$pattern, best$pattern)[typed], match(key, key)[typed])
  read <- tolvane:::read_genotypes(g)
  expect_identical(unname(fit$patterns$allele1[best$pattern[typed], ]), unname(read$allele1[typed, ]))
  expect_identical(unname(fit$patterns$allele2[best$pattern[typed], ]), unname(read$allele2[typed, ]))
  # The subject's pair is its pattern's candidate pair of highest posterior,
  # the first listed among ties.
  at <- vapply(best$pattern[typed], function(p) {
    rows <- which(fit$pairs$pattern == p)
    rows[which.max(fit$pairs$posterior[rows])]
  }, 1L)
  pairs <- fit$pairs[at, c("hap1", "hap2", "posterior")]
  pairs[c("hap1", "hap2")] <- lapply(pairs[c("hap1", "hap2")], as.character)
  expect_identical(best[typed, c("hap1", "hap2", "posterior")], `row.names<-`(pairs, which(typed)))
})

test_that("chunks of 1, 7 and all passes give identical fits", {
  g <- draw_genotypes(truth, truth_freq, n = 300, missing = 0.05)
  fits <- lapply(c(1L, 7L, 100000L), function(k) with_chunk_passes(k, estimate_haplotypes(g)))
  # By default a run this small is one chunk, untimed.
  expect_lte(nrow(fits[[1]]$pairs) * 1000, tolvane:::small_run)
  fits <- c(fits, list(estimate_haplotypes(g)))
  for (fit in fits[-1]) {
    expect_identical(fit$haplotypes, fits[[1]]$haplotypes)
    expect_identical(fit$pairs$posterior, fits[[1]]$pairs$posterior)
    expect_identical(fit$loglik, fits[[1]]$loglik)
  }
})

test_that("the result describes the fit", {
  g <- draw_genotypes(truth, truth_freq, n = 200, missing = 0.05)
  rownames(g) <- sprintf("id%03d", seq_len(nrow(g)))
  g[5, ] <- NA
  fit <- estimate_haplotypes(g, count = c(rep(1, 199), 0))
  expect_s3_class(fit, "tolvane_haplotypes")
  expect_identical(fit$n_uninformative, 2L)
  expect_identical(nobs(fit), 198)
  expect_true(is.na(fit$subjects$pattern[5]) && is.na(fit$subjects$hap1[200]))
  expect_identical(fit$subjects$subject, rownames(g))
  expect_false(is.unsorted(rev(fit$haplotypes$freq)))
  expect_true(all(fit$haplotypes$freq >= fit$settings$report_freq))
  expect_identical(names(fit$haplotypes), c(colnames(g), "label", "freq"))
  expect_true(all(as.matrix(fit$haplotypes[colnames(g)]) %in% 0:1))
  expect_identical(fit$haplotypes$label, do.call(paste0, fit$haplotypes[colnames(g)]))
  expect_identical(levels(fit$pairs$hap1)[seq_len(nrow(fit$haplotypes))], fit$haplotypes$label)

  # Each subject's most likely pair is the best of its pattern's pairs.
  best <- most_likely_pairs(fit)
  top <- tapply(fit$pairs$posterior, fit$pairs$pattern, max)
  expect_identical(best$posterior[-c(5, 200)], as.vector(top[best$pattern[-c(5, 200)]]))

  rows <- expand_pairs(fit)
  expect_identical(nrow(rows), sum(tabulate(fit$pairs$pattern)[fit$subjects$pattern], na.rm = TRUE))
  expect_identical(unique(rows$subject), rownames(g)[-c(5, 200)])
  expect_equal(as.vector(tapply(rows$posterior, rows$subject, sum)), rep(1, 198))
  # The fit as data is its haplotype table; the pairs are expand_pairs().
  expect_identical(as.data.frame(fit), `class<-`(unclass(fit$haplotypes), "data.frame"))

  out <- capture.output(print(fit))
  expect_match(out[1], "^Haplotypes of 4 markers: converged after [0-9]+ passes")
  # Row 5 has no genotypes, row 200 has count 0: each said as what it is.
  expect_match(out[2], "^200 subjects \\(1 without genotypes, 1 of count 0 left out\\)")
  expect_output(print(summary(fit)), "posterior 0.95 or more for [0-9.]+% of the subjects")
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plot(fit), fit)
})

test_that("random starts are reproducible from the seed the fit records", {
  g <- draw_genotypes(truth, truth_freq, n = 150, missing = 0.3)
  set.seed(42)
  fit <- estimate_haplotypes(g, n_starts = 4)
  expect_length(fit$starts, 4)
  expect_identical(fit$loglik, max(fit$starts))
  assign(".Random.seed", fit$seed, envir = globalenv())
  again <- estimate_haplotypes(g, n_starts = 4)
  expect_identical(again$starts, fit$starts)
  expect_output(print(summary(fit)), "best of 4 starts")
  expect_null(estimate_haplotypes(g)$seed)
})

test_that("progressive insertion recovers the founders of many markers", {
  skip_on_valgrind()
  set.seed(11)
  founders <- matrix(stats::rbinom(6 * 40, 1, 0.5), 6)
  freq <- c(0.3, 0.25, 0.2, 0.12, 0.08, 0.05)
  g <- draw_genotypes(founders, freq, n = 300, missing = 0.01, seed = 12)
  fit <- estimate_haplotypes(g)
  expect_identical(fit$method, "progressive")
  expect_true(fit$approximate)
  expect_output(print(fit), "Approximate \\(progressive insertion")
  # Every table of progressive insertion is closed over its haplotypes: the
  # log-likelihood is the genotypes', not a bound to warn about.
  expect_silent(logLik(fit))
  # Frequencies in the sample drawn, known here from the draw itself.
  set.seed(12)
  drawn <- c(sample.int(6, 300, replace = TRUE, prob = freq), sample.int(6, 300, replace = TRUE, prob = freq))
  sample_freq <- tabulate(drawn, 6) / 600
  labels <- apply(founders, 1, paste, collapse = "")
  found <- coef(fit)[labels]
  expect_false(anyNA(found[sample_freq >= 0.05]))
  expect_lt(max(abs(found - sample_freq)[sample_freq >= 0.05]), 0.02)
  expect_gte(fit$dropped_mass, 0)
  # A share of the subjects' posterior mass, however many blocks pruned.
  many <- estimate_haplotypes(chromosome$genotypes, block_size = 2)
  expect_true(many$dropped_mass >= 0 && many$dropped_mass <= 1)
})

test_that("counted rows print as subjects, and n of print and plot is checked", {
  g <- draw_genotypes(truth, truth_freq, n = 100)
  keys <- apply(g, 1, paste, collapse = "")
  first <- !duplicated(keys)
  counted <- estimate_haplotypes(g[first, ], count = as.vector(table(keys)[keys[first]]))
  expect_output(print(counted), sprintf("^Haplotypes.*\n%d rows counting 100 subjects", sum(first)))
  for (bad in list(0, -1, "a")) {
    expect_error(print(counted, n = bad), "'n'", class = "tolvane_input_error")
    expect_error(plot(counted, n = bad), "'n'", class = "tolvane_input_error")
  }
  large <- estimate_haplotypes(g, count = rep(2000, 100))
  expect_output(print(summary(large)), "counted 200,000")
})

test_that("bad genotypes and settings are input errors", {
  g <- draw_genotypes(truth, truth_freq, n = 20)
  cases <- list(
    list(list(g, tolerance = -1), "'tolerance' must be 0 or more"),
    list(list(g, n_starts = 0), "'n_starts' must lie in 1"),
    list(list(g, min_freq = 2), "'min_freq' must lie in 0..1"),
    list(list(g, method = "fast"), "'method' must be one of"),
    list(list(g, max_pass = 10), "'max_passes' gives the number of passes"),
    list(list(g, 1e-3), "takes only its first argument by position"),
    list(list(matrix(NA_real_, 3, 2)), "holds no information"),
    list(list(g, method = "exact", max_passes = 0), "'max_passes' must lie in 1")
  )
  for (case in cases) {
    expect_error(do.call(estimate_haplotypes, case[[1]]), case[[2]], class = "tolvane_input_error",
                 label = case[[2]])
  }
})
