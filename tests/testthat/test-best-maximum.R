# Exact fits of 6 markers or more screen many deterministic starts by
# short runs (screened_starts.R), of 9 or more start also from progressive
# insertion, and gather subjects on shared haplotypes (gather_moves.R), to
# reach the highest of the maxima that random starts find.

# Haplotypes as mosaics of 6 founders (a founder switch after each marker
# with probability 0.1), genotypes the sums of two, 2% missing; drawn
# with a fixed generator, as bench/maxima_designs.R draws them.
mosaic <- function(seed, m, n) {
  withr::with_seed(seed, .rng_kind = "Mersenne-Twister", .rng_normal_kind = "Inversion",
                   .rng_sample_kind = "Rejection", {
    founders <- matrix(stats::rbinom(6L * m, 1L, stats::runif(6L * m, 0.2, 0.8)), 6L)
    weight <- stats::rgamma(6L, 1)
    one <- function() {
      at <- cumsum(c(1L, stats::rbinom(m - 1L, 1L, 0.1)))
      picks <- sample.int(6L, max(at), TRUE, weight)
      stats::runif(1L) # the draw of a rare mutation, never taken here
      founders[cbind(picks[at], seq_len(m))]
    }
    g <- t(vapply(seq_len(n), function(i) one() + one(), numeric(m)))
    g[stats::runif(length(g)) < 0.02] <- NA
    g <- g[rowSums(!is.na(g)) > 0L, , drop = FALSE]
    colnames(g) <- sprintf("m%02d", seq_len(m))
    g
  })
}

quiet <- function(...) suppressWarnings(estimate_haplotypes(...))

test_that("the default reaches the best of random starts where EM from the uniform start stops lower", {
  skip_on_valgrind()
  # 13 markers: three subjects of haplotypes of their own at the lower
  # maximum share one haplotype at the higher one.
  ns <- asNamespace("tolvane")
  g <- mosaic(7004L, 13L, 100L)
  fit <- quiet(g)
  random <- withr::with_seed(4L, quiet(g, n_starts = 20L))
  progressive <- quiet(g, method = "progressive")
  expect_gt(fit$loglik, max(random$loglik, progressive$loglik) - 1e-3)
  expect_identical(fit$maximum, "verified")
  # The same table from the uniform start alone stops 1.25 lower.
  fixture <- genotype_table(g)
  silent <- list(step = NULL, finish = function() NULL)
  alone <- ns$fit_pairs(fixture$pairs, fixture$patterns$count, fixture$settings, NULL, NULL, silent, screened = 0L)
  expect_lt(alone$loglik, fit$loglik - 0.1)
  # The gathering moves only ever replace a maximum by a higher one.
  old <- replace_binding("max_gather_rounds", 0L)
  on.exit(replace_binding("max_gather_rounds", old), add = TRUE)
  expect_gte(fit$loglik, quiet(g)$loglik)
})

test_that("the default fit draws no random numbers and gives the same bits again", {
  g <- mosaic(8007L, 8L, 50L)
  withr::local_seed(11L)
  before <- .Random.seed
  a <- quiet(g)
  expect_identical(.Random.seed, before)
  b <- quiet(g)
  expect_identical(a$freq, b$freq)
  expect_identical(a$loglik, b$loglik)
  expect_identical(a$n_pass, b$n_pass)
})

test_that("gather_points() makes the moves its definition gives, pattern by pattern", {
  # A transcription in loops: for each candidate h (EM ratios outside the
  # estimated set, largest first), the patterns whose pair (h, h') of most
  # frequent partner beats their most likely pair once h holds their
  # shares join, until the set is stable; and, a second move, those whose
  # most likely pair holds a haplotype of frequency at most 1.5 (3 for a
  # homozygote) times their share. Each move takes the shares from the
  # most likely pair to (h, h').
  ns <- asNamespace("tolvane")
  fixture <- genotype_table(mosaic(7004L, 9L, 60L))
  table <- fixture$table
  model <- ns$likelihood_model(table)
  p <- ns$run_em(table, fixture$tolerance, 10000L)$hap_freq
  found <- ns$gather_points(model, p)
  expect_gt(length(found), 0L)

  n2 <- model$twice_n
  share <- model$w / n2
  joint <- function(r) model$c[r] * p[model$a[r]] * p[model$b[r]]
  top <- vapply(seq_len(model$n_subjects), function(j) {
    rows <- which(model$s == j)
    rows[which.max(vapply(rows, joint, 0))]
  }, 0L)
  first <- ns$first_order(model, p)
  out <- first$outside
  candidates <- out[order(-first$ratio[out], out)][seq_len(min(ns$gather_candidates, length(out)))]
  moves <- list()
  for (h in candidates) {
    j <- integer(); partner <- integer()
    for (s in seq_len(model$n_subjects)) {
      rows <- which(model$s == s & (model$a == h | model$b == h))
      if (!length(rows)) next
      mates <- model$a[rows] + model$b[rows] - h
      best <- which(p[mates] == max(p[mates]))
      j <- c(j, s)
      partner <- c(partner, min(mates[best]))
    }
    if (!length(j)) next
    mate <- pmax(p[partner], share[j]) * ifelse(partner == h, 1, 2)
    joins <- rep(TRUE, length(j))
    repeat {
      now <- sum(share[j[joins]]) * mate > vapply(top[j], joint, 0)
      if (identical(now, joins)) break
      joins <- now
    }
    owns <- vapply(j, function(s) {
      a <- model$a[top[s]]; b <- model$b[top[s]]
      limit <- 1.5 * share[s] * (if (a == b) 2 else 1)
      p[a] <= limit || p[b] <= limit
    }, NA)
    sets <- unique(Filter(function(k) sum(k) >= 2L, list(joins, owns)))
    for (k in sets) {
      q <- p
      for (i in which(k)) {
        t <- top[j[i]]
        d <- share[j[i]]
        q[model$a[t]] <- q[model$a[t]] - d
        q[model$b[t]] <- q[model$b[t]] - d
        q[h] <- q[h] + d
        q[partner[i]] <- q[partner[i]] + d
      }
      q <- pmax(q, 0)
      moves[[length(moves) + 1L]] <- q / sum(q)
    }
  }
  values <- vapply(moves, function(q) sum(model$w * log(ns$subject_probs(model, q, native = FALSE))), 0)
  values[!is.finite(values)] <- -Inf
  keep <- order(-values, seq_along(values))[seq_len(min(ns$gather_trials, length(values)))]
  keep <- keep[is.finite(values[keep])]
  expect_equal(length(found), length(keep))
  for (i in seq_along(keep)) expect_equal(found[[i]], moves[[keep[i]]], tolerance = 1e-12)
})

test_that("max_passes bounds the guide, the starts and the moves, and n_pass counts them", {
  skip_on_valgrind()
  g <- mosaic(7004L, 13L, 100L)
  for (limit in c(20L, 400L, 3000L)) {
    fit <- quiet(g, max_passes = limit)
    expect_lte(fit$n_pass, limit, label = limit)
  }
  full <- quiet(g)
  # The guide's progressive fit alone runs more than 20 passes.
  expect_gt(full$n_pass, 400L)
})

test_that("screened starts are posteriors of their patterns, and the screen climbs the highest short runs", {
  ns <- asNamespace("tolvane")
  fixture <- genotype_table(mosaic(8007L, 8L, 50L))
  patterns <- fixture$patterns
  pairs <- fixture$pairs
  starts <- lapply(1:6, function(k) ns$screened_posteriors(pairs, k))
  for (k in seq_along(starts)) {
    expect_true(all(starts[[k]] > 0), label = k)
    expect_equal(unname(rowsum(starts[[k]], pairs$pattern)[, 1L]), rep(1, length(patterns$count)),
                 tolerance = 1e-14, label = k)
  }
  # Even starts come from frequencies: within a pattern a pair's
  # posterior is c f_a f_b over the pattern's sum.
  f <- ns$hashed_uniforms(nrow(pairs$haplotypes), 2L)^3 + 0.01
  joint <- ifelse(pairs$hap1 == pairs$hap2, 1, 2) * f[pairs$hap1] * f[pairs$hap2]
  expect_equal(starts[[2L]], joint / ave(joint, pairs$pattern, FUN = sum), tolerance = 1e-14)
  expect_false(isTRUE(all.equal(starts[[1L]], starts[[3L]])))

  # The screen against its definition: every start runs screen_passes
  # passes, the screen_kept highest run on to convergence, the highest of
  # those climbs to its maximum, and every pass is counted. Twelve starts
  # make one round.
  table <- fixture$table
  tolerance <- fixture$tolerance
  settings <- fixture$settings
  starts <- lapply(1:12, function(k) ns$screened_posteriors(pairs, k))
  budget <- ns$pass_budget(100000L)
  screened <- ns$climb_screened(table, length(starts), function(k) starts[[k]], tolerance, budget, settings)
  short <- lapply(starts, function(p) {
    table$pair_post <- p
    ns$run_em(table, tolerance, ns$screen_passes)
  })
  ll <- vapply(short, `[[`, 0, "loglik")
  kept <- order(-ll)[seq_len(ns$screen_kept)]
  ends <- lapply(kept, function(k) {
    table$pair_post <- short[[k]]$pair_post
    ns$run_em(table, tolerance, 100000L)
  })
  top <- ends[[which.max(vapply(ends, `[[`, 0, "loglik"))]]
  table$pair_post <- top$pair_post
  climbed <- ns$climb_to_maximum(table, tolerance, 100000L, "stop", progress = NULL)
  expect_identical(screened$best$loglik, climbed$loglik)
  expect_identical(screened$best$maximum, "verified")
  passes <- sum(vapply(short, `[[`, 0L, "n_pass")) + sum(vapply(ends, `[[`, 0L, "n_pass")) + climbed$n_pass
  expect_identical(screened$passes, passes)
  expect_identical(budget$left, 100000L - passes)
  # A budget that runs out during the screen ends it there.
  tight <- ns$pass_budget(100L)
  cut <- ns$climb_screened(table, length(starts), function(k) starts[[k]], tolerance, tight, settings)
  expect_identical(cut$passes, 100L)
  expect_identical(tight$left, 0L)
})

test_that("the screen stops after its first round where that round finds only the fit's maximum", {
  ns <- asNamespace("tolvane")
  screen <- function(g) {
    fixture <- genotype_table(g)
    table <- fixture$table
    tolerance <- fixture$tolerance
    settings <- fixture$settings
    pairs <- fixture$pairs
    reference <- ns$climb_to_maximum(table, tolerance, 100000L, "stop", progress = NULL)$loglik
    start <- function(k) ns$screened_posteriors(pairs, k)
    run <- function(n) ns$climb_screened(table, n, start, tolerance, ns$pass_budget(100000L), settings, reference)
    list(first = run(ns$screen_first), all = run(40L), reference = reference)
  }
  # Whole haplotypes of 4 founders in 400 subjects: one maximum, found by
  # every start of the first round, and the other 24 starts never run.
  founders <- matrix(c(0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1), 4)
  one <- withr::with_seed(3L, founders[sample.int(4L, 400L, TRUE), ] + founders[sample.int(4L, 400L, TRUE), ])
  easy <- screen(one)
  expect_true(all(abs(easy$first$maxima - easy$reference) <= ns$screen_agree))
  expect_identical(easy$all$passes, easy$first$passes)
  # A mosaic whose first round finds maxima of its own: the second round
  # runs, and the result is never below the first round's.
  hard <- screen(mosaic(7004L, 13L, 100L))
  expect_gt(max(hard$first$maxima) - min(hard$first$maxima), ns$screen_agree)
  expect_gt(hard$all$passes, hard$first$passes)
  expect_gte(hard$all$best$loglik, hard$first$best$loglik)
})

test_that("a search for a higher maximum that max_passes cuts short says so", {
  skip_on_valgrind()
  g <- chromosome$genotypes[1:80, 1:8]
  full <- suppressWarnings(estimate_haplotypes(g))
  expect_false(full$search_cut)
  # Enough passes for the uniform start's verified maximum, not for the
  # whole screen.
  expect_warning(cut <- estimate_haplotypes(g, max_passes = 1000L), class = "tolvane_search_warning")
  expect_true(cut$search_cut)
  expect_identical(cut$maximum, "verified")
  expect_lte(cut$n_pass, 1000L)
  expect_lte(cut$loglik, full$loglik + 1e-9)
})

test_that("a progressive fit whose budget ends in an earlier block is not called verified", {
  skip_on_valgrind()
  g <- chromosome$genotypes[, 1:8]
  for (budget in c(200L, 500L)) {
    fit <- suppressWarnings(estimate_haplotypes(g, method = "progressive", max_passes = budget))
    expect_false(fit$converged, label = budget)
    expect_identical(fit$maximum, "not verified", label = budget)
  }
  expect_identical(suppressWarnings(estimate_haplotypes(g, method = "progressive", max_passes = 500L))$maximum_note,
                   "EM did not converge in every block of progressive insertion")
})
