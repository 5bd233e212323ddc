# Deterministic starts, screened by short runs. Where recombination breaks
# LD and haplotypes are rare, haplotype EM has many local maxima, each
# with a basin that a start reaches only now and then: which of a few
# subjects' rare haplotypes they share decides the maximum. Few starts
# miss the best basin often. Many starts run to convergence cost too
# much, but the order of the log-likelihoods after a few passes already
# tells the basins apart (the short-runs strategy of EM for mixtures,
# Biernacki, Celeux and Govaert 2003): every start runs `screen_passes`
# passes, and the `screen_kept` highest are climbed to their maxima.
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

# The starts `posteriors` (a list), each run `screen_passes` passes
# within the shared `budget`; the highest `screen_kept` of those that were
# not interrupted are climbed to their maxima (climb_to_maximum()), and
# the highest converged maximum that is verified (or unchecked) is
# returned, NULL when none is. `passes` counts every pass run;
# `interrupted` whether a run was.
climb_screened <- function(table, posteriors, tolerance, budget, settings) {
  passes <- 0L
  spend <- function(em) {
    budget$left <- budget$left - em$n_pass
    passes <<- passes + em$n_pass
  }
  ends <- list()
  for (post in posteriors) {
    if (budget$left < 1L) break
    table$pair_post <- post
    em <- run_em(table, tolerance, min(screen_passes, budget$left), on_interrupt = settings$on_interrupt)
    spend(em)
    if (em$interrupted) return(list(best = NULL, passes = passes, interrupted = TRUE))
    ends[[length(ends) + 1L]] <- em
  }
  if (!length(ends)) return(list(best = NULL, passes = passes, interrupted = FALSE))
  ll <- vapply(ends, `[[`, 0, "loglik")
  best <- NULL
  for (k in order(-ll, seq_along(ll))[seq_len(min(screen_kept, length(ll)))]) {
    if (budget$left < 1L) break
    table$pair_post <- ends[[k]]$pair_post
    em <- climb_to_maximum(table, tolerance, budget$left, settings$on_interrupt,
                           progress = NULL, check = settings$check_maxima)
    spend(em)
    if (em$interrupted) return(list(best = best, passes = passes, interrupted = TRUE))
    if (em$converged && em$maximum %in% c("verified", "not checked") &&
        (is.null(best) || em$loglik > best$loglik)) best <- em
  }
  list(best = best, passes = passes, interrupted = FALSE)
}
