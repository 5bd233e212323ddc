# Deterministic starts, screened by short runs. Where recombination breaks
# LD and haplotypes are rare, haplotype EM has many local maxima, each
# with a basin that a start reaches only now and then: which of a few
# subjects' rare haplotypes they share decides the maximum. Few starts
# miss the best basin often. Many starts run to convergence cost too
# much, but the order of the log-likelihoods after a few passes already
# tells the basins apart (the short-runs strategy of EM for mixtures,
# Biernacki, Celeux and Govaert 2003): every start runs `screen_passes`
# passes, the `screen_kept` highest run on to EM's convergence, and the
# highest of those is checked and climbed to its maximum. A first round
# of few starts that finds no maximum but the fit's own ends the screen
# there.
#
# The starts draw on no random numbers of R's, so a fit gives the same
# bits whatever the user's random stream. They come in two kinds, in
# turn: posteriors drawn pair by pair (as random starts are), whose
# frequencies lie near the uniform start's, and frequencies with a few
# common haplotypes and many rare ones, as in real data, which reach
# basins far from it.
screen_passes <- 30L
screen_kept <- 8L

# How many screened starts a fit adds to the user's single start: none on
# fewer than 6 markers, whose fits stay as fast as they were; from 6
# markers, 25 per marker beyond 4, at most 200. None when the user asks
# for random starts.
screened_starts <- function(n_markers, n_starts) {
  if (n_starts != 1L || n_markers < screen_markers) return(0L)
  as.integer(min(max_screened_starts, 25L * (n_markers - 4L)))
}
screen_markers <- 6L
max_screened_starts <- 200L

# Posteriors of start k. Odd k: a weight u per pair, normalised within its
# pattern. Even k: frequencies f_h proportional to u_h^3 + 0.01, whose cube
# makes a few haplotypes common, and each pair's posterior its share
# c f_a f_b of its pattern's probability. The u are a fixed function of
# the index and of k in [0, 1): squarings modulo a prime below 2^26,
# exact in double precision.
screened_posteriors <- function(pairs, k) {
  if (k %% 2L == 1L) {
    u <- hashed_uniforms(length(pairs$pattern), k) + 1e-3
  } else {
    f <- hashed_uniforms(nrow(pairs$haplotypes), k)^3 + 0.01
    u <- (2 - (pairs$hap1 == pairs$hap2)) * f[pairs$hap1] * f[pairs$hap2]
  }
  u / rowsum(u, pairs$pattern, reorder = TRUE)[pairs$pattern]
}

hashed_uniforms <- function(n, k) {
  m <- 67108859
  x <- (seq_len(n) * 40692 + k * 9973) %% m
  x <- (x * x) %% m
  x <- (x * x + k) %% m
  x / m
}

# The `n` starts that `start(k)` gives (posteriors, made only when run) in
# two rounds within the shared `budget`: the first `screen_first`, then,
# unless every maximum the first round reached lies within `screen_agree`
# (or 100 times EM's `tolerance`, when larger) of the highest, and so
# does `reference` (the log-likelihood of the maximum the fit already
# has), the rest. A likelihood with one maximum
# that matters so costs a round of few starts; one with many shows them
# in the first round. Returns the highest converged maximum that is
# verified (or unchecked), NULL when none is; `passes` counts every pass
# run, `interrupted` whether a run was, `cut` whether the passes ran out
# before the screen ended.
climb_screened <- function(table, n, start, tolerance, budget, settings, reference = -Inf) {
  first <- seq_len(min(screen_first, n))
  one <- screen_round(table, first, start, tolerance, budget, settings, reference)
  if (one$interrupted || one$cut || length(first) == n) return(one)
  # EM stops where a pass gains less than `tolerance`, short of its
  # maximum by up to some hundred times that where EM is slow: over many
  # subjects, ends in one basin differ by that, not by screen_agree.
  top <- max(one$maxima, reference)
  if (all(top - c(one$maxima, reference) <= max(screen_agree, 100 * tolerance))) return(one)
  two <- screen_round(table, seq.int(length(first) + 1L, n), start, tolerance, budget, settings, reference)
  higher <- is.null(one$best) || (!is.null(two$best) && two$best$loglik > one$best$loglik)
  best <- if (higher) two$best else one$best
  list(best = best, passes = one$passes + two$passes, interrupted = two$interrupted,
       maxima = c(one$maxima, two$maxima), cut = two$cut)
}
screen_first <- 16L
screen_agree <- 1e-3

# One round of the screen: every start `start(k)`, k in `ks`, runs
# `screen_passes` passes; the `screen_kept` highest run on to EM's
# convergence, except a run already converged within `screen_agree` of
# `reference` (the maximum the fit has already checked stands for it),
# and the highest of their end points, where it lies above `reference`,
# is climbed to its maximum (climb_to_maximum(): checked, escaped,
# polished) and returned as `best` where that is verified. `maxima`
# holds the log-likelihoods of the converged runs; `cut`, whether the
# passes ran out before the round ended.
screen_round <- function(table, ks, start, tolerance, budget, settings, reference) {
  passes <- 0L
  spend <- function(em) {
    budget$left <- budget$left - em$n_pass
    passes <<- passes + em$n_pass
  }
  ends <- list()
  maxima <- numeric()
  cut <- FALSE
  stopped <- function() list(best = NULL, passes = passes, interrupted = TRUE, maxima = maxima, cut = TRUE)
  for (k in ks) {
    if (budget$left < 1L) {
      cut <- TRUE
      break
    }
    table$pair_post <- start(k)
    em <- run_em(table, tolerance, min(screen_passes, budget$left), on_interrupt = settings$on_interrupt)
    spend(em)
    if (em$interrupted) return(stopped())
    ends[[length(ends) + 1L]] <- em
  }
  best <- NULL
  top <- NULL
  ll <- vapply(ends, `[[`, 0, "loglik")
  for (k in order(-ll, seq_along(ll))[seq_len(min(screen_kept, length(ll)))]) {
    if (budget$left < 1L) {
      cut <- TRUE
      break
    }
    if (ends[[k]]$converged && abs(ll[k] - reference) <= screen_agree) {
      maxima <- c(maxima, ll[k])
      next
    }
    table$pair_post <- ends[[k]]$pair_post
    em <- run_em(table, tolerance, budget$left, on_interrupt = settings$on_interrupt)
    spend(em)
    if (em$interrupted) return(stopped())
    if (em$converged) {
      maxima <- c(maxima, em$loglik)
      if (is.null(top) || em$loglik > top$loglik) top <- em
    }
  }
  if (!is.null(top) && top$loglik > reference) {
    if (budget$left < 1L) {
      cut <- TRUE
    } else {
      table$pair_post <- top$pair_post
      em <- climb_to_maximum(table, tolerance, budget$left, settings$on_interrupt,
                             progress = NULL, check = settings$check_maxima)
      spend(em)
      if (em$interrupted) return(stopped())
      if (em$converged && em$maximum %in% c("verified", "not checked")) best <- em
      cut <- cut || !em$converged
    }
  }
  list(best = best, passes = passes, interrupted = FALSE, maxima = maxima, cut = cut)
}
