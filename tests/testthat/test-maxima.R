# The default genotype fit ends at a maximum of the likelihood, not at the
# saddle points where EM from the uniform start can stop; references here
# share none of the package's code.

# Small data sets of count genotypes drawn from a few founder haplotypes,
# with a fifth of the genotypes missing. EM from the uniform start stops on
# a saddle point for the first seeds (their maxima come in symmetric
# copies, so none is unique), not for the others (of unique maxima).
saddle_seeds <- c(107, 121, 137, 153, 214, 318, 332, 350)
plain_seeds <- c(1, 2, 4, 5, 9, 13)
draw_small <- function(seed) {
  withr::with_seed(seed, {
    m <- sample(2:4, 1L)
    n <- sample(2:30, 1L)
    k <- sample(2:6, 1L)
    founders <- matrix(rbinom(k * m, 1L, 0.5), k)
    f <- rgamma(k, 1)
    g <- founders[sample.int(k, n, TRUE, f), , drop = FALSE] +
      founders[sample.int(k, n, TRUE, f), , drop = FALSE]
    g[runif(length(g)) < 0.2] <- NA
    g
  })
}
issue_five <- matrix(c(1, 2, NA, 2, 1, 2, NA, 2, 2, 1, 0, 2, 2, NA, 2, 1, 1, 2, NA, 2, NA, 2, 2, 2, 2), 5)

# A fit of few subjects, without the warning that says so (only that one).
fit_small <- function(g, ...) {
  withCallingHandlers(estimate_haplotypes(g, ...), warning = function(w) {
    if (grepl("rest on very little data", conditionMessage(w), fixed = TRUE)) invokeRestart("muffleWarning")
  })
}

# A fit's frequencies over every haplotype of its markers, in the order of
# all_haplotypes().
full_freq <- function(fit, m) {
  labels <- apply(all_haplotypes(m), 1, paste, collapse = "")
  f <- stats::setNames(numeric(length(labels)), labels)
  f[names(fit$freq)] <- fit$freq
  f
}

# Plain EM over every ordered pair of haplotypes, from `n_starts` starts
# drawn from a Dirichlet(1) law: the best log-likelihood reached
# (genotype_loglik() of helper-genotypes.R), and whether every start that
# came within 1e-6 of it ended at the same frequencies (to 1e-4), a sign
# that the maximum is unique.
brute_best <- function(g, n_starts = 20L, passes = 1000L) {
  h <- all_haplotypes(ncol(g))
  k <- nrow(h)
  a <- rep(seq_len(k), k)
  b <- rep(seq_len(k), each = k)
  sums <- h[a, , drop = FALSE] + h[b, , drop = FALSE]
  allowed <- apply(g, 1, function(row) {
    typed <- !is.na(row)
    colSums(t(sums[, typed, drop = FALSE]) == row[typed]) == sum(typed)
  })
  ends <- withr::with_seed(99, vapply(seq_len(n_starts), function(s) {
    f <- rgamma(k, 1)
    f <- f / sum(f)
    for (pass in seq_len(passes)) {
      joint <- f[a] * f[b] * allowed
      mass <- rowSums(sweep(joint, 2, colSums(joint), "/"))
      f <- (rowsum(mass, a, reorder = TRUE)[, 1] + rowsum(mass, b, reorder = TRUE)[, 1]) / (2 * nrow(g))
    }
    c(genotype_loglik(g, f), f)
  }, numeric(k + 1L)))
  best <- max(ends[1L, ])
  top <- ends[-1L, ends[1L, ] > best - 1e-6, drop = FALSE]
  list(loglik = best, unique = max(abs(top - top[, 1L])) < 1e-4)
}

# Labels with the markers reversed, or the allele at marker j swapped.
mirror <- function(labels, j = NULL) {
  vapply(strsplit(labels, ""), function(ch) {
    if (is.null(j)) ch <- rev(ch) else ch[j] <- if (ch[j] == "0") "1" else "0"
    paste(ch, collapse = "")
  }, "")
}

# The data sets and their references, computed once for the tests below;
# not under Valgrind, where their plain-R references would take half an hour
# (the tests that use them skip there).
small_sets <- if (!nzchar(Sys.getenv("TOLVANE_VALGRIND"))) {
  lapply(c(saddle_seeds, plain_seeds), function(seed) {
    g <- draw_small(seed)
    list(seed = seed, g = g, brute = brute_best(g))
  })
}

test_that("the fixtures where EM from the uniform start stops on a saddle reach the maximum", {
  # One double heterozygote: P = 2 (p00 p11 + p01 p10) is at most 1/2.
  one <- fit_small(matrix(1, 1, 2), report_freq = 0)
  expect_equal(one$loglik, log(1 / 2), tolerance = 1e-12)
  expect_equal(genotype_loglik(matrix(1, 1, 2), full_freq(one, 2)), log(1 / 2), tolerance = 1e-12)
  expect_true(one$converged)
  expect_identical(one$maximum, "verified")
  expect_gt(one$escapes, 0L)
})

test_that("five subjects whose uniform start stops on a saddle reach the maximum in both marker orders", {
  skip_on_valgrind()
  best <- brute_best(issue_five)$loglik
  for (g in list(issue_five, issue_five[, 5:1])) {
    fit <- fit_small(g, report_freq = 0)
    expect_equal(genotype_loglik(g, full_freq(fit, 5)), fit$loglik, tolerance = 1e-12)
    expect_gt(fit$loglik, best - 1e-6)
    expect_identical(fit$maximum, "verified")
  }
  expect_gt(best, -9.6) # the reference itself passes the saddle's -10.21
})

test_that("random small data sets reach the best of twenty random starts", {
  skip_on_valgrind()
  for (set in small_sets) {
    fit <- fit_small(set$g, report_freq = 0)
    label <- paste("seed", set$seed)
    expect_equal(genotype_loglik(set$g, full_freq(fit, ncol(set$g))), fit$loglik, tolerance = 1e-12,
                 label = label)
    expect_gt(fit$loglik, set$brute$loglik - 1e-6, label = label)
    expect_identical(fit$maximum, "verified", label = label)
  }
})

test_that("reversing the markers or counting the other allele keeps the maximum", {
  skip_on_valgrind()
  unique_seen <- 0L
  for (set in small_sets) {
    g <- set$g
    m <- ncol(g)
    j <- 1L + set$seed %% m
    swapped <- g
    swapped[, j] <- 2 - swapped[, j]
    fit <- fit_small(g, report_freq = 0)
    reversed <- fit_small(g[, m:1, drop = FALSE], report_freq = 0)
    flipped <- fit_small(swapped, report_freq = 0)
    label <- paste("seed", set$seed)
    expect_lt(abs(reversed$loglik - fit$loglik), 1e-9, label = label)
    expect_lt(abs(flipped$loglik - fit$loglik), 1e-9, label = label)
    f <- full_freq(fit, m)
    if (set$brute$unique) {
      unique_seen <- unique_seen + 1L
      expect_lt(max(abs(full_freq(reversed, m)[mirror(names(f))] - f)), 1e-8, label = label)
      expect_lt(max(abs(full_freq(flipped, m)[mirror(names(f), j)] - f)), 1e-8, label = label)
    }
  }
  expect_gt(unique_seen, 5L)
})

test_that("the default fit is deterministic and leaves the random number stream alone", {
  g <- draw_small(107)
  drop_times <- function(fit) fit[setdiff(names(fit), c("seconds", "call"))]
  set.seed(5)
  before <- .Random.seed
  first <- fit_small(g)
  expect_identical(.Random.seed, before)
  expect_gt(first$escapes, 0L) # the path through an escape is the one exercised
  expect_identical(drop_times(fit_small(g)), drop_times(first))

  # No seed yet (a fresh session): none is created.
  old <- .Random.seed
  rm(".Random.seed", envir = globalenv())
  on.exit(assign(".Random.seed", old, envir = globalenv()))
  expect_identical(drop_times(fit_small(g)), drop_times(first))
  expect_false(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
})

test_that("a point that cannot be shown to be a maximum is said so, with a warning", {
  # The uniform start is a fixed point of EM for one double heterozygote:
  # the run converges at once on the saddle, and the passes left decide
  # whether an escape is possible.
  # EM that stops short under a positive tolerance has its own warning.
  cases <- list(
    list(args = list(max_passes = 2L), converged = TRUE, note = "'max_passes' ran out", warns = TRUE),
    list(args = list(max_passes = 1L), converged = FALSE, note = "EM did not converge", warns = FALSE),
    list(args = list(tolerance = 0, max_passes = 4L), converged = FALSE, note = "'max_passes' ran out",
         warns = TRUE)
  )
  for (case in cases) {
    fit <- NULL
    caught <- 0L
    withCallingHandlers(
      fit <- suppressWarnings(do.call(estimate_haplotypes, c(list(matrix(1, 1, 2)), case$args)),
                              classes = c("tolvane_input_warning", "tolvane_convergence_warning")),
      tolvane_maximum_warning = function(w) {
        caught <<- caught + 1L
        invokeRestart("muffleWarning")
      }
    )
    expect_identical(caught, as.integer(case$warns))
    expect_identical(fit$maximum, "not verified")
    expect_identical(fit$converged, case$converged)
    expect_match(fit$maximum_note, case$note, fixed = TRUE)
    expect_output(print(fit), "Not verified as a maximum", fixed = TRUE)
    expect_output(print(summary(fit)), "Not verified as a maximum", fixed = TRUE)
  }
  # A verified fit does not warn of its maximum (it may of its one subject).
  expect_no_warning(fit_small(matrix(1, 1, 2)))
})

test_that("the degrees of freedom of logLik count the estimated haplotypes, whatever report_freq", {
  g <- draw_small(332)
  fits <- lapply(c(0, 1e-8, 0.05, 0.3), function(r) fit_small(g, report_freq = r))
  f <- fits[[1]]$freq
  expect_true(any(f > 1e-6 & f < 0.3)) # haplotypes the thresholds tell apart
  for (fit in fits) {
    expect_identical(attr(logLik(fit), "df"), sum(f >= 1e-6) - 1L)
    expect_identical(AIC(fit), AIC(fits[[1]]))
  }
  # EM leaves haplotype 3, whose maximum is 0, at a tiny positive
  # frequency: it is not estimated.
  em <- haplotype_em(subject = c(1, 2, 2, 3, 4, 4), hap1 = c(1, 1, 2, 1, 2, 1),
                     hap2 = c(1, 2, 3, 2, 2, 3), tolerance = 1e-10)
  expect_gt(em$freq[[3]], 0)
  expect_lt(em$freq[[3]], 1e-8)
  expect_identical(attr(logLik(em), "df"), 1L)
})

test_that("the curvature the check reads is the Hessian of the likelihood on the simplex", {
  ns <- asNamespace("tolvane")
  g <- tolvane:::read_genotypes(draw_small(4))
  patterns <- ns$collapse_patterns(g)
  pairs <- ns$enumerate_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles)
  model <- ns$likelihood_model(list(
    pair_hap1 = pairs$hap1, pair_hap2 = pairs$hap2, pair_subject = pairs$pattern,
    subject_weight = patterns$count, n_subjects = length(patterns$count), n_haps = nrow(pairs$haplotypes)
  ))
  k <- model$n_haps
  p <- withr::with_seed(8, { x <- rgamma(k, 1); x / sum(x) })
  P <- ns$subject_probs(model, p)
  # An orthonormal basis of the vectors summing to 0, and the numerical
  # Hessian of L along it.
  basis <- qr.Q(qr(cbind(1, diag(k))))[, -1L][, seq_len(k - 1L)]
  numeric_hessian <- stats::optimHess(numeric(k - 1L), function(x) ns$model_loglik(model, p + drop(basis %*% x)),
                                      control = list(ndeps = rep(1e-5, k - 1L)))
  explicit <- ns$tangent_hessian(model, p, P, seq_len(k))
  products <- vapply(seq_len(k - 1L), function(i) ns$tangent_operator(model, p, P, seq_len(k))(basis[, i]), numeric(k))
  scale <- max(abs(numeric_hessian))
  expect_lt(max(abs(crossprod(basis, explicit %*% basis) - numeric_hessian)), 1e-5 * scale)
  expect_lt(max(abs(crossprod(basis, products) - numeric_hessian)), 1e-5 * scale)
  expect_lt(max(abs(explicit %*% rep(1, k))), 1e-9 * scale) # the constant direction is left out

  # The Krylov estimate of the top curvature, on an operator of curvatures
  # over twelve orders of magnitude: its vector stays in the tangent space
  # however the rounding goes, and a top curvature well apart from the rest
  # is found.
  n <- 300L
  d <- c(-10^seq(9, -3, length.out = n - 1L), 5)
  op <- function(v) { h <- d * (v - mean(v)); h - mean(h) }
  top <- ns$top_curvature(op, n)
  expect_lt(abs(sum(top$vector)), 1e-9)
  d <- c(-seq(1, 100, length.out = n - 1L), 50)
  top <- ns$top_curvature(op, n)
  projected <- diag(n) - 1 / n
  expect_equal(top$value, max(eigen(projected %*% diag(d) %*% projected, symmetric = TRUE)$values),
               tolerance = 1e-6)
  expect_lt(abs(sum(top$vector)), 1e-9)
})

test_that("the pair sums of the check are the bits of their vectorised R transcription", {
  ns <- asNamespace("tolvane")
  genotype_model <- function(seed) {
    g <- tolvane:::read_genotypes(draw_small(seed))
    patterns <- ns$collapse_patterns(g)
    pairs <- ns$enumerate_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles)
    ns$likelihood_model(list(
      pair_hap1 = pairs$hap1, pair_hap2 = pairs$hap2, pair_subject = pairs$pattern,
      subject_weight = patterns$count, n_subjects = length(patterns$count), n_haps = nrow(pairs$haplotypes)
    ))
  }
  # Pairs of one subject apart from each other, fractional weights, and a
  # subject whose pairs all hold a haplotype of frequency 0 (P = 0, so that
  # the gradient's terms are infinite or NaN).
  scattered <- withr::with_seed(5, {
    n <- 40L
    s <- sample(rep(1:9, length.out = n))
    a <- sample.int(6, n, TRUE)
    b <- pmax(a, sample.int(6, n, TRUE))
    a[s == 9L] <- 6L
    ns$likelihood_model(list(pair_hap1 = a, pair_hap2 = b, pair_subject = s,
                             subject_weight = runif(9) * 3, n_subjects = 9L, n_haps = 7L))
  })
  cases <- list(genotypes = genotype_model(4), weighted = genotype_model(17), scattered = scattered)
  for (name in names(cases)) {
    model <- cases[[name]]
    k <- model$n_haps
    p <- withr::with_seed(8, { x <- rgamma(k, 1); x / sum(x) })
    if (name == "scattered") p[6] <- 0
    P <- ns$subject_probs(model, p)
    expect_identical(P, ns$subject_probs(model, p, native = FALSE), label = name)
    expect_identical(ns$loglik_gradient(model, p, P), ns$loglik_gradient(model, p, P, native = FALSE),
                     label = name)
    supports <- list(seq_len(k), which(p >= stats::median(p)), c(k, 1L))
    for (support in supports) {
      expect_identical(ns$tangent_hessian(model, p, P, support),
                       ns$tangent_hessian(model, p, P, support, native = FALSE), label = name)
    }
  }
  model <- cases$genotypes
  model$a[3] <- model$n_haps + 1L
  expect_error(ns$subject_probs(model, rep(0.1, model$n_haps)), "must lie in")
  model <- cases$genotypes
  model$s[1] <- NA_integer_
  expect_error(ns$loglik_gradient(model, rep(0.1, model$n_haps), rep(1, model$n_subjects)), "must lie in")
})

test_that("a fit of the shipped data by progressive insertion ends at a verified maximum", {
  skip_on_valgrind()
  expect_no_warning(fit <- estimate_haplotypes(chromosome$genotypes))
  expect_identical(fit$maximum, "verified")
})

test_that("a scan says which windows are verified maxima, and warns of those that are not", {
  g <- matrix(1, 1, 4)
  quiet <- function(...) {
    withCallingHandlers(scan_haplotypes(...), warning = function(w) {
      if (grepl("rest on very little data", conditionMessage(w), fixed = TRUE)) invokeRestart("muffleWarning")
    })
  }
  good <- expect_no_warning(quiet(g, width = 2))
  expect_identical(good$windows$maximum, rep(TRUE, 3))
  expect_equal(good$windows$loglik, rep(log(1 / 2), 3), tolerance = 1e-12)
  expect_warning(stuck <- quiet(g, width = 2, max_passes = 2), "in 3 of 3 windows",
                 class = "tolvane_maximum_warning")
  expect_identical(stuck$windows$maximum, rep(FALSE, 3))
  expect_identical(stuck$windows$converged, rep(TRUE, 3))
})

test_that("the check in the second library has the bits of the R check on each of its branches", {
  ns <- asNamespace("tolvane")
  # A fit's table and check model, and the end point of EM from the
  # uniform start.
  stationary <- function(g) {
    patterns <- ns$collapse_patterns(tolvane:::read_genotypes(g))
    pairs <- ns$enumerate_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles)
    npairs <- tabulate(pairs$pattern, length(patterns$count))
    table <- list(
      n_pairs = length(pairs$pattern), pair_weight = as.double(patterns$count[pairs$pattern]),
      pair_post = 1 / npairs[pairs$pattern], pair_hap1 = pairs$hap1, pair_hap2 = pairs$hap2,
      pair_subject = pairs$pattern, subject_weight = patterns$count, subject_npairs = npairs,
      n_subjects = length(patterns$count), n_haps = nrow(pairs$haplotypes)
    )
    tolerance <- 1e-10 * sum(patterns$count)
    model <- ns$likelihood_model(table)
    model$escape_gain <- 10 * tolerance
    list(model = model, p = ns$run_em(table, tolerance, 5000L)$hap_freq)
  }
  sets <- c(lapply(c(saddle_seeds, plain_seeds), function(seed) stationary(draw_small(seed))),
            list(stationary(issue_five), stationary(matrix(1, 1, 2)), stationary(matrix(2, 3, 2))))
  # Beside each end point: the point with the most frequent haplotype that
  # no subject needs set to 0 (so that it gains by growing), and a point of
  # the simplex away from any stationary point.
  emptied <- function(model, p) {
    for (h in order(p, decreasing = TRUE)) {
      q <- p
      q[h] <- 0
      q <- q / sum(q)
      if (isTRUE(all(ns$subject_probs(model, q) > 0))) return(q)
    }
    NULL
  }
  points <- list()
  for (i in seq_along(sets)) {
    set <- sets[[i]]
    k <- set$model$n_haps
    random <- withr::with_seed(i, { x <- rgamma(k, 1); x / sum(x) })
    for (p in list(set$p, emptied(set$model, set$p), random)) {
      if (!is.null(p)) points[[length(points) + 1L]] <- list(model = set$model, p = p)
    }
  }
  branch <- function(found) {
    if (!found$verified) "escape" else if (!"newton" %in% names(found)) "one haplotype"
    else if (is.null(found$newton)) "nothing to polish" else "polished"
  }
  seen <- character()
  for (point in points) {
    for (newton in c(TRUE, FALSE)) {
      expected <- ns$second_order_check(point$model, point$p, newton, native = FALSE)
      expect_identical(ns$second_order_check(point$model, point$p, newton), expected)
      seen <- c(seen, branch(expected))
    }
  }
  expect_setequal(seen, c("escape", "one haplotype", "nothing to polish", "polished"))

  # Where a subject has probability 0, or R's matrix products leave the
  # BLAS, the second library leaves the check to the R code.
  # The first point where some haplotype needed by no pair of subject 1
  # has frequency: the others set to 0, P_1 = 0.
  for (zero in points) {
    first <- zero$model$s == 1L
    zero$p[c(zero$model$a[first], zero$model$b[first])] <- 0
    if (sum(zero$p) > 0) break
  }
  zero$p <- zero$p / sum(zero$p)
  expect_true(any(ns$subject_probs(zero$model, zero$p) == 0))
  expect_null(.Call(ns$C_tolvane_fast_second_order_check$address, zero$model$a, zero$model$b,
                    zero$model$s, zero$model$c, zero$model$w, zero$p, zero$model$used,
                    c(1e-6, 1e-6, 1e-8, zero$model$escape_gain, zero$model$twice_n, 200, 4e6), TRUE))
  withr::local_options(matprod = "internal")
  expect_false(ns$native_check_applies(points[[1L]]$model, points[[1L]]$p))
})

test_that("the screened starts of a fit of 6 markers or more leave the random stream alone and never lower the fit", {
  skip_on_valgrind()
  g <- chromosome$genotypes[, 1:12]
  drop_times <- function(fit) fit[setdiff(names(fit), c("seconds", "call"))]
  set.seed(5)
  before <- .Random.seed
  fit <- estimate_haplotypes(g)
  expect_identical(.Random.seed, before)
  expect_identical(drop_times(estimate_haplotypes(g)), drop_times(fit))
  # The same table fitted from the uniform start alone and with the
  # screened starts: never lower, more passes counted, and here the higher
  # maximum that progressive insertion finds.
  patterns <- tolvane:::collapse_patterns(tolvane:::read_genotypes(g))
  pairs <- tolvane:::enumerate_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles)
  settings <- tolvane:::haplotype_settings("exact", 4096L, 0.001, 4L, 1L, 1e-8, 100000L, 1e-8, "stop")
  quiet <- list(step = NULL, finish = function() NULL)
  alone <- tolvane:::fit_pairs(pairs, patterns$count, settings, NULL, NULL, quiet, screened = 0L)
  n <- tolvane:::screened_starts(ncol(g), 1L)
  screened <- tolvane:::fit_pairs(pairs, patterns$count, settings, NULL, NULL, quiet, screened = n)
  expect_gte(screened$loglik, alone$loglik)
  expect_gt(screened$n_pass, alone$n_pass)
  expect_identical(screened$maximum, "verified")
  progressive <- estimate_haplotypes(g, method = "progressive")
  expect_gt(progressive$loglik, alone$loglik + 0.1)
  expect_gt(fit$loglik, progressive$loglik - 1e-3)
})
