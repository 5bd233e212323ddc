# EM stops at any stationary point of the likelihood, and from a start that
# treats haplotypes symmetrically (every candidate pair of a pattern equally
# likely) it can stop at a saddle point: it keeps the symmetry, while the
# maximum breaks it. One double heterozygote at two markers ends at 0.25
# for each haplotype, log 1/4, where 0.5 for 00 and 11 gives log 1/2.
#
# So a converged run is checked to second order. The genotype
# log-likelihood L(p) = sum_s w_s log P_s, P_s = sum over the pattern's
# pairs of c p_a p_b (c = 2 for a != b), is maximised over the simplex.
# Let S be the haplotypes the fit estimates (estimation_threshold) and B the
# other candidates. At a maximum
#  - the Hessian of L on the tangent space {v on S, sum(v) = 0} has no
#    direction of positive curvature, and
#  - no haplotype of B gains by growing: its gradient g_h is at most 2N
#    (N = sum w_s, and sum_h p_h g_h = 2N since P_s is quadratic), i.e. its
#    EM ratio g_h / 2N, by which a pass multiplies p_h, is at most 1.
# Where either fails, a line search along the offending direction finds a
# point of higher likelihood and EM resumes from it. EM stops where a pass
# gains less than its tolerance, short of the stationary point in the slow
# directions, and there a direction of slight positive curvature may gain a
# little more: an escape is taken only where it gains more than
# `escape_factor` times that tolerance, and a point that no escape
# improves by as much counts as a maximum (to that precision).
# Everything here is deterministic and draws no random numbers.

# Escapes allowed in one fit; each raises the likelihood, so the loop ends
# long before this in practice.
max_escapes <- 20L

# Curvature counted as positive, relative to the largest curvature found:
# rounding leaves flat directions (where the maximum is a ridge) within
# about 1e-13 of zero.
curvature_tolerance <- 1e-8

# EM ratio above which a haplotype outside the support counts as growing.
growth_tolerance <- 1e-6

# An escape must raise the log-likelihood by this many times EM's
# (absolute) tolerance: without it, fits of many haplotypes escape again
# and again along nearly flat directions, each time by less than a pass of
# EM would have gained.
escape_factor <- 10

# The first-order conditions of a maximum on the simplex (Karush, Kuhn and
# Tucker): the gradient g_h of L equals 2N on the estimated set S and is
# at most 2N outside it, i.e. the EM ratio g_h / 2N is 1 on S and at most
# 1 elsewhere. A verified maximum meets both within `stationary_tolerance`.
# EM stopped by its tolerance can be far from them on a haplotype whose
# maximum is 0 but that holds a small frequency still: a ratio of 0.98 is
# 2% of shrinkage per pass, slow enough for EM to converge on the change
# of log-likelihood, yet not a stationary point.
stationary_tolerance <- 1e-6

# Rounds of polishing allowed after the first, while the first-order
# conditions fail.
max_polish_rounds <- 8L

# Where the compiled Newton step stops cutting the violation of the
# first-order conditions (over hundreds of haplotypes and a million
# subjects, frequencies near the estimation threshold move in and out of
# the step's set), and again where polishing ends short of them, EM
# itself runs on at tolerance 0, at most `finish_passes` passes (and the
# passes left): it converges linearly on such a point, and its ratios
# then meet the conditions, at far less cost than Newton steps in R.
finish_passes <- 2000L

# Runs EM from the table's posteriors and, while the point reached is not a
# verified maximum and passes remain, escapes it or polishes it and runs EM
# again. Returns run_em()'s state with the passes of every run (never more
# than `max_passes` in all), `maximum` ("verified" or "not verified", with
# the reason in `maximum_note`), `escapes`, the number of escapes taken,
# and `stationarity`, the largest violation of the first-order conditions
# at the point returned (first_order()). With `check = FALSE` the first
# run is returned unchecked ("not checked").
climb_to_maximum <- function(table, tolerance, max_passes, on_interrupt, progress, check = TRUE) {
  em <- run_em(table, tolerance, max_passes, on_interrupt = on_interrupt, progress = progress)
  em$escapes <- 0L
  em$maximum <- "not checked"
  em$maximum_note <- ""
  em$stationarity <- NA_real_
  if (!check) {
    em$maximum_note <- "the check was turned off"
    return(em)
  }
  model <- likelihood_model(table)
  model$escape_gain <- escape_factor * tolerance
  # EM again from the point `start`, within the `left` passes, its passes
  # added to those of the fit so far.
  resume <- function(em, start, left) {
    table$pair_post <- pair_posteriors(model, start)
    continued(em, run_em(table, tolerance, left, on_interrupt = on_interrupt, progress = NULL))
  }
  polished <- 0L
  after_verified <- FALSE
  finished <- FALSE
  tried_finish <- FALSE
  # Polishing takes the second library's Newton step (that of
  # second_order_check()) while it cuts the violation of the first-order
  # conditions tenfold a round, and polish_stationary() once it does not.
  native_polish <- TRUE
  previous <- Inf
  repeat {
    em$maximum <- "not verified"
    # An unconverged run is not at a stationary point; with tolerance 0 the
    # caller asked for its passes and the end point is checked as it is.
    if (em$interrupted || (!em$converged && tolerance > 0)) {
      em$maximum_note <- if (em$interrupted) "EM was interrupted" else "EM did not converge"
      break
    }
    left <- max_passes - em$n_pass
    first <- first_order(model, em$hap_freq)
    em$stationarity <- first$violation
    stationary <- first$violation <= stationary_tolerance
    can_polish <- !stationary && polished <= max_polish_rounds && left >= 2L
    if (polished && first$violation > previous / 10) native_polish <- FALSE
    # Where the compiled Newton step no longer cuts the violation, EM run
    # on at tolerance 0 first (at most half of the passes left, so that
    # the Newton steps keep some): its passes cost far less than the
    # Newton steps of polish_stationary() over many haplotypes, and it
    # mostly ends the shrinkage they would; where it does not, they follow.
    if (polished && can_polish && !native_polish && !tried_finish) {
      tried_finish <- TRUE
      em <- finish_em(table, model, em, first, min(finish_passes, left %/% 2L), on_interrupt)
      polished <- polished + 1L
      next
    }
    start <- if (polished && can_polish && !native_polish) polish_stationary(model, em$hap_freq, em$loglik, first)
    # EM run on from the Newton step of a point that passed the
    # second-order check, and ending where the first-order conditions
    # hold: a maximum, without the check again (the step and EM's few
    # passes after it move the point by less than the tolerances of the
    # curvature).
    if (stationary && polished && after_verified) {
      em$maximum <- "verified"
      em$maximum_note <- ""
      break
    }
    after_verified <- FALSE
    if (is.null(start)) {
      # The second-order check, with the Newton step of a verified point
      # where one is wanted: before the first polish, and in native rounds,
      # while the first-order conditions fail. Where EM's end point meets
      # them already (most fits of few markers) the step, and the passes
      # of EM after it, would only move the point by less than they allow.
      found <- second_order_check(model, em$hap_freq, newton = !stationary && (!polished || native_polish))
      if (!found$verified) {
        em$maximum_note <- if (is.null(found$freq)) {
          "no step along a direction of positive curvature raised the likelihood"
        } else if (left < 1L) {
          "'max_passes' ran out at a stationary point that is not a maximum"
        } else if (em$escapes >= max_escapes) {
          sprintf("still at a stationary point that is not a maximum after %d escapes", max_escapes)
        } else ""
        if (nzchar(em$maximum_note)) break
        start <- found$freq
        em$escapes <- em$escapes + 1L
      } else {
        # EM approaches a maximum linearly, and slowly where the likelihood
        # is flat or where a haplotype shrinks towards 0: a Newton step
        # takes the rest of the way while the first-order conditions fail,
        # and EM's last passes from there give frequencies, posteriors and
        # log-likelihood that belong together.
        start <- if (can_polish) found$newton
        if (is.null(start) && can_polish) start <- polish_stationary(model, em$hap_freq, em$loglik, first)
        if (left < 2L || is.null(start) || (polished && stationary)) {
          if (stationary) {
            em$maximum <- "verified"
            em$maximum_note <- ""
            break
          }
          if (finished || left < 2L) {
            em$maximum_note <- not_stationary_note(first$violation, left < 2L)
            break
          }
          # EM on from the checked point, and the conditions tested again
          # without a second check (as after a Newton step).
          finished <- TRUE
          em <- finish_em(table, model, em, first, min(finish_passes, left), on_interrupt)
          polished <- polished + 1L
          after_verified <- TRUE
          next
        }
        previous <- first$violation
        polished <- polished + 1L
        after_verified <- TRUE
      }
    } else {
      previous <- first$violation
      polished <- polished + 1L
    }
    em <- resume(em, start, left)
  }
  em
}

# EM run on from the state `em` at tolerance 0, `finish_chunk` passes at a
# time, until the first-order conditions hold or `passes` are spent; the
# state returned counts every pass and stays converged (its first run
# met the tolerance). EM cannot grow a haplotype from 0: one outside the
# estimated set whose ratio (`first`, first_order() at em's point) exceeds
# the bound starts at the estimation threshold.
finish_em <- function(table, model, em, first, passes, on_interrupt) {
  p <- em$hap_freq
  # (A ratio that is not a number, from a subject left without
  # probability, asks for growth too.)
  growing <- first$outside[!(first$ratio[first$outside] <= 1 + stationary_tolerance)]
  table$pair_post <- if (length(growing)) {
    p[growing] <- pmax(p[growing], estimation_threshold)
    pair_posteriors(model, p / sum(p))
  } else em$pair_post
  spent <- 0L
  while (spent < passes) {
    more <- run_em(table, 0, min(finish_chunk, passes - spent), on_interrupt = on_interrupt)
    ran <- more$n_pass
    spent <- spent + ran
    more$converged <- !more$interrupted
    em <- continued(em, more)
    if (em$interrupted || ran == 0L ||
        first_order(model, em$hap_freq)$violation <= stationary_tolerance) break
    table$pair_post <- em$pair_post
  }
  em
}
finish_chunk <- 100L

# The state of a further run `more` of EM after `em`: its passes added to
# those of the fit so far, and the check's record carried on.
continued <- function(em, more) {
  more$n_pass <- em$n_pass + more$n_pass
  more[c("escapes", "maximum", "maximum_note", "stationarity")] <-
    em[c("escapes", "maximum", "maximum_note", "stationarity")]
  more
}

# The EM ratios g_h / 2N of the haplotypes the pairs use, and the largest
# violation of the first-order conditions: |ratio - 1| on the estimated
# set, ratio - 1 above 0 outside it.
first_order <- function(model, p) {
  P <- subject_probs(model, p)
  ratio <- numeric(model$n_haps)
  ratio[model$used] <- loglik_gradient(model, p, P)[model$used] / model$twice_n
  first_order_of_ratios(ratio, p, model$used)
}

# The same from the EM ratios `ratio` (over every haplotype) of the
# haplotypes `used`, whatever the likelihood: fits with haploid subjects
# (ploidy_maxima.R) divide their gradient by the haplotypes counted.
first_order_of_ratios <- function(ratio, p, used) {
  estimated <- p[used] >= estimation_threshold
  inside <- used[estimated]
  outside <- used[!estimated]
  violation <- max(abs(ratio[inside] - 1), ratio[outside] - 1, 0)
  list(ratio = ratio, inside = inside, outside = outside,
       violation = if (is.finite(violation)) violation else Inf)
}

# Why a point that passed the second-order check is not verified.
not_stationary_note <- function(violation, ran_out) {
  sprintf("not a stationary point: an EM ratio is off its bound by %s, more than %s%s",
          format(signif(violation, 3L)), format(stationary_tolerance),
          if (ran_out) ", and 'max_passes' ran out" else "")
}

# A point of higher likelihood, or else one nearer the first-order
# conditions and of likelihood no lower (to rounding), NULL if none is
# found: near the maximum the gain of a step is of second order and falls
# below rounding while the first-order conditions still fail, and there a
# step is judged by its violation of them. The candidates, in turn until
# one gains:
#  - the active set of a Newton step: a haplotype the full step on the
#    estimated set takes below 0 is set to 0 and the step solved again on
#    the rest, until it takes none below 0 (near a maximum on the boundary
#    the step of a shrinking haplotype is about (g_h - 2N) / H_hh whatever
#    its frequency, so the small ones cross 0). This ends a shrinkage that
#    EM would take hundreds of passes over;
#  - with a haplotype outside the estimated set whose ratio exceeds
#    1 + the tolerance, a Newton step on the set it joins, and the step of
#    Newton's method along the line towards it;
#  - the haplotypes shrinking by at least 1e-2, 1e-3, 1e-4 or the
#    tolerance per pass set to 0 and a Newton step on the rest;
#  - a Newton step on the estimated set alone.
# Each Newton step is taken in full (frequencies that would turn negative
# set to 0) and within the simplex.
polish_stationary <- function(model, p, loglik, first) {
  r <- first$ratio
  shrinking_out <- first$outside[r[first$outside] < 1]
  # The Newton step on `support` from p with `zero` set to 0: the point
  # set to 0, the direction, and the points it gives.
  newton_from <- function(support, zero) {
    q <- p
    q[zero] <- 0
    q <- q / sum(q)
    P <- subject_probs(model, q)
    if (length(support) < 2L || any(P <= 0)) return(NULL)
    hessian <- tangent_hessian(model, q, P, support)
    tangent <- if (is.null(hessian)) tangent_operator(model, q, P, support) else function(v) drop(hessian %*% v)
    d <- newton_direction(model, q, P, support, tangent)
    if (is.null(d)) return(list(q = q, d = NULL, points = list(q)))
    falling <- d < 0
    edge <- if (any(falling)) min(q[falling] / -d[falling]) else Inf
    points <- lapply(unique(c(1, min(1, 0.9 * edge))), function(t) {
      x <- pmax(q + t * d, 0)
      x / sum(x)
    })
    list(q = q, d = d, points = points)
  }
  active_set <- function() {
    zero <- shrinking_out
    for (round in 1:10) {
      inner <- setdiff(first$inside, zero)
      step <- newton_from(inner, zero)
      if (is.null(step) || is.null(step$d)) return(step$points)
      crossing <- inner[step$q[inner] + step$d[inner] < 0]
      if (!length(crossing)) return(step$points)
      zero <- c(zero, crossing)
    }
    NULL
  }
  growing <- first$outside[r[first$outside] > 1 + stationary_tolerance]
  towards_growing <- function() {
    towards <- -p
    h <- growing[which.max(r[growing])]
    towards[h] <- towards[h] + 1
    P <- subject_probs(model, p)
    slope <- sum(loglik_gradient(model, p, P) * towards)
    curvature <- sum(towards * hessian_times(model, p, P, towards))
    c(newton_from(union(first$inside, growing), shrinking_out)$points,
      if (is.finite(curvature) && curvature < 0 && slope > 0) {
        t <- min(1, slope / -curvature)
        list((p + t * towards) / sum(p + t * towards), line_search(model, p, towards, loglik, min(1, 2 * t)))
      },
      list(line_search(model, p, towards, loglik, 1)))
  }
  zero_sets <- unique(lapply(c(1e-2, 1e-3, 1e-4, stationary_tolerance), function(by) {
    model$used[r[model$used] < 1 - by & p[model$used] > 0]
  }))
  generators <- c(
    list(active_set),
    if (length(growing)) list(towards_growing),
    lapply(Filter(length, zero_sets), function(z) function() newton_from(setdiff(first$inside, z), z)$points),
    list(function() newton_from(first$inside, shrinking_out)$points)
  )
  # The gains here are of second order in steps already small: rounding
  # of a sum of logarithms is nearer 1e-13 of it than line_search()'s
  # 1e-10.
  rounding <- 1e-12 * (1 + abs(loglik))
  fallback <- NULL
  fallback_value <- -Inf
  for (generate in generators) {
    candidates <- Filter(Negate(is.null), generate())
    if (!length(candidates)) next
    values <- vapply(candidates, function(q) model_loglik(model, q), 0)
    values[!is.finite(values)] <- -Inf
    if (max(values) > loglik + rounding) return(candidates[[which.max(values)]])
    for (i in which(values >= loglik - rounding & values > fallback_value)) {
      if (first_order(model, candidates[[i]])$violation < first$violation) {
        fallback <- candidates[[i]]
        fallback_value <- values[i]
      }
    }
  }
  fallback
}

# What the checks need of a pair table whose rows of a subject carry its
# weight (pair_weight = subject_weight[pair_subject], as in a genotype fit).
likelihood_model <- function(table) {
  a <- as.integer(table$pair_hap1)
  b <- as.integer(table$pair_hap2)
  list(a = a, b = b, s = as.integer(table$pair_subject), c = 2 - (a == b),
       w = as.double(table$subject_weight), n_subjects = table$n_subjects,
       n_haps = table$n_haps, used = which(tabulate(c(a, b), table$n_haps) > 0L),
       twice_n = 2 * sum(as.double(table$subject_weight)))
}

# Sums of x by subject, and by haplotype over both members of each pair.
by_subject <- function(model, x) group_sums(x, model$s, model$n_subjects)
by_haplotype <- function(model, x1, x2) group_sums(c(x1, x2), c(model$a, model$b), model$n_haps)

# The pair sums of the checks run in the second library
# (src/fast/likelihood.cpp), a pass over the pairs each, the same bits as
# the vectorised R beside them (native = FALSE), which the tests hold them
# to: the R passes cost a vector per operation, many times over in every
# line search.
subject_probs <- function(model, p, native = TRUE) {
  if (!native) return(by_subject(model, model$c * p[model$a] * p[model$b]))
  .Call(C_tolvane_fast_subject_probs$address, model$a, model$b, model$s, model$c, as.double(p),
        as.integer(model$n_subjects))
}

model_loglik <- function(model, p) sum(model$w * log(subject_probs(model, p)))

# Posteriors of the pairs under frequencies p: EM's E step.
pair_posteriors <- function(model, p) {
  joint <- model$c * p[model$a] * p[model$b]
  joint / subject_probs(model, p)[model$s]
}

# The gradient of L in p, one entry per haplotype.
loglik_gradient <- function(model, p, P, native = TRUE) {
  if (native) {
    return(.Call(C_tolvane_fast_loglik_gradient$address, model$a, model$b, model$s, model$c,
                 model$w, as.double(p), as.double(P)))
  }
  x <- model$w[model$s] * model$c / P[model$s]
  by_haplotype(model, x * p[model$b], x * p[model$a])
}

# The Hessian of L times v:
# sum_s w_s [P_s'' v / P_s - P_s' (P_s' . v) / P_s^2], gathered pair by pair
# (with the same bits in the second library, R/hessian_products.R).
hessian_times <- function(model, p, P, v, native = TRUE) {
  if (native) return(native_hessian_times(model, p, P, v))
  a <- model$a
  b <- model$b
  u <- by_subject(model, model$c * (v[a] * p[b] + v[b] * p[a])) / P
  x <- model$w[model$s] * model$c / P[model$s]
  us <- u[model$s]
  by_haplotype(model, x * (v[b] - us * p[b]), x * (v[a] - us * p[a]))
}

# The Hessian of L at p on the tangent space of the support, as a function
# of a vector over the support: products gathered pair by pair
# (hessian_operator(), R/hessian_products.R).
tangent_operator <- function(model, p, P, support) {
  product <- hessian_operator(model, p, P)
  function(v) {
    full <- numeric(model$n_haps)
    full[support] <- v
    hv <- product(full)[support]
    hv - mean(hv)
  }
}

# The same Hessian as a matrix C H C (C the centring projection, so that
# the constant direction has eigenvalue 0), where it is small enough:
# H = sum_s w_s [P_s'' / P_s - P_s' P_s'^T / P_s^2], the first term from
# the pairs (d^2 (c p_a p_b) / dp_a dp_b = c, and 2 for a = b), the second
# a cross product of the subjects' gradients. One pass over the pairs
# instead of one per product: much faster than products for all but the
# largest supports. NULL beyond `max_hessian_size` haplotypes (its
# eigenvalues cost k^3) or `max_hessian_cells` cells.
max_hessian_size <- 200L
max_hessian_cells <- 4e6
tangent_hessian <- function(model, p, P, support, native = TRUE) {
  k <- length(support)
  if (k > max_hessian_size || (k + model$n_subjects) * as.double(k) > max_hessian_cells) return(NULL)
  at <- integer(model$n_haps)
  at[support] <- seq_len(k)
  terms <- if (native) {
    .Call(C_tolvane_fast_tangent_terms$address, model$a, model$b, model$s, model$c, model$w,
          as.double(p), as.double(P), at)
  } else tangent_terms(model, p, P, at, k)
  hessian <- terms$hessian + t(terms$hessian)
  grads <- terms$grads * (sqrt(model$w) / P)
  hessian <- hessian - crossprod(grads)
  centred <- hessian - rowMeans(hessian)
  centred <- t(t(centred) - colMeans(centred))
  (centred + t(centred)) / 2
}

# The two pair sums of tangent_hessian(): the first term's cells (a, b)
# over the pairs within the support, and the subjects' gradients over it.
tangent_terms <- function(model, p, P, at, k) {
  a <- at[model$a]
  b <- at[model$b]
  x <- model$w[model$s] * model$c / P[model$s]
  both <- a > 0L & b > 0L
  hessian <- matrix(group_sums(x[both], a[both] + (b[both] - 1L) * k, k * k), k, k)
  # The subjects' gradients P_s' over the support (tangent_hessian() scales
  # them by sqrt(w_s) / P_s).
  pa <- a > 0L
  pb <- b > 0L
  rows <- c(model$s[pa], model$s[pb])
  cols <- c(a[pa], b[pb])
  vals <- c((model$c * p[model$b])[pa], (model$c * p[model$a])[pb])
  grads <- matrix(group_sums(vals, rows + (cols - 1L) * model$n_subjects, model$n_subjects * k),
                  model$n_subjects, k)
  list(hessian = hessian, grads = grads)
}

# Whether the frequencies p pass both checks; when not, `freq` is a point of
# higher likelihood found along the offending direction (NULL if none was
# found). A verified point comes with the polished point of polish() as
# `newton`, unless `newton` is FALSE.
#
# The second library runs the same check (src/fast/maxima.cpp) where the
# Hessian is a matrix, with the bits of the R code below, which the tests
# hold it to: in R, each of the many small vector operations of the line
# searches and the Newton step costs more than the arithmetic. It leaves
# to the R code what it does not follow (values that are not finite, or
# matrix products that R's option "matprod" sends elsewhere than the BLAS)
# by returning NULL.
second_order_check <- function(model, p, newton = TRUE, native = TRUE) {
  if (native && native_check_applies(model, p)) {
    found <- .Call(C_tolvane_fast_second_order_check$address, model$a, model$b, model$s,
                   model$c, model$w, as.double(p), model$used,
                   c(estimation_threshold, growth_tolerance, curvature_tolerance, model$escape_gain,
                     model$twice_n, max_hessian_size, max_hessian_cells),
                   isTRUE(newton))
    if (!is.null(found)) return(found)
  }
  P <- subject_probs(model, p)
  loglik <- sum(model$w * log(P))
  support <- which(p >= estimation_threshold)
  outside <- setdiff(model$used, support)
  ratio <- loglik_gradient(model, p, P)[outside] / model$twice_n
  if (length(outside) && max(ratio) > 1 + growth_tolerance) {
    # Mass moved towards the haplotype that gains most: along
    # (1 - t) p + t e_h the slope at t = 0 is g_h - 2N > 0.
    h <- outside[which.max(ratio)]
    towards <- -p
    towards[h] <- towards[h] + 1
    up <- line_search(model, p, towards, loglik, 1, gain = model$escape_gain)
    if (!is.null(up)) return(list(verified = FALSE, freq = up))
  }
  if (length(support) < 2L) return(list(verified = TRUE))
  hessian <- tangent_hessian(model, p, P, support)
  top <- if (is.null(hessian)) {
    # Curvatures scale as 1 / p: in the coordinates u = v / sqrt(p) their
    # range narrows, which a Krylov space needs to find the largest, and
    # the signs of the curvatures are kept (Sylvester's law of inertia).
    # The tangent space becomes the vectors orthogonal to sqrt(p).
    root <- sqrt(p[support])
    product <- tangent_operator(model, p, P, support)
    project <- function(u) u - root * (sum(root * u) / sum(root^2))
    scaled <- top_curvature(function(u) project(root * product(root * u)), length(support),
                            project = project)
    v <- root * scaled$vector
    scaled$vector <- (v - mean(v)) / sqrt(sum((v - mean(v))^2))
    scaled
  } else {
    e <- eigen(hessian, symmetric = TRUE)
    list(value = e$values[1L], vector = e$vectors[, 1L], scale = max(abs(e$values)))
  }
  verified <- function() {
    list(verified = TRUE, newton = if (newton) polish(model, p, loglik, support, outside[ratio < 1]))
  }
  if (top$value <= curvature_tolerance * top$scale) return(verified())
  direction <- numeric(model$n_haps)
  direction[support] <- top$vector - mean(top$vector)
  # Positive curvature: either sign raises L to second order; the sign of
  # rising slope (if any) first, the other where it gains too little.
  if (sum(loglik_gradient(model, p, P) * direction) < 0) direction <- -direction
  best <- line_search(model, p, direction, loglik, gain = model$escape_gain) %||%
    line_search(model, p, -direction, loglik, gain = model$escape_gain)
  if (is.null(best)) return(verified())
  list(verified = FALSE, freq = best)
}

# Whether the native check follows this one: the Hessian of the support is
# a matrix (tangent_hessian()), and R's matrix products use the BLAS.
native_check_applies <- function(model, p) {
  k <- sum(p >= estimation_threshold)
  k <= max_hessian_size && (k + model$n_subjects) * as.double(k) <= max_hessian_cells &&
    getOption("matprod", "default") %in% c("default", "blas") && !is.null(model$escape_gain)
}

# The rest of the way to a verified maximum: the haplotypes outside the
# support that EM shrinks (ratio below 1) are set to 0, where their
# maximum lies, and a Newton step is taken on the support. EM shrinks them
# by a constant factor per pass, and while they remain they cost about
# (1 - ratio) 2N p_h of log-likelihood, more than their frequency suggests.
# NULL when nothing raises L by more than rounding.
polish <- function(model, p, loglik, support, shrinking) {
  q <- p
  q[shrinking] <- 0
  q <- q / sum(q)
  P <- subject_probs(model, q)
  if (any(P <= 0)) return(NULL)
  base <- sum(model$w * log(P))
  hessian <- tangent_hessian(model, q, P, support)
  tangent <- if (is.null(hessian)) tangent_operator(model, q, P, support) else function(v) drop(hessian %*% v)
  step <- newton_step(model, q, P, max(base, loglik), support, tangent)
  if (!is.null(step)) return(step)
  if (base > loglik + 1e-10 * (1 + abs(loglik))) q else NULL
}

# A Newton step on the support, within the tangent space: conjugate
# gradients solve -H d = g there (stopping where the curvature is not
# negative, along flat directions of a ridge), and the step is taken in
# full or halved until it raises L above `loglik`, staying inside the
# simplex. NULL when no step does.
newton_step <- function(model, p, P, loglik, support, tangent) {
  direction <- newton_direction(model, p, P, support, tangent)
  if (is.null(direction)) return(NULL)
  falling <- direction < 0
  edge <- if (any(falling)) min(p[falling] / -direction[falling]) else Inf
  # Near the maximum a Newton step gains less than the 1e-10 (relative)
  # that an escape must beat, and still mends the first-order conditions:
  # it is taken where it gains more than 1e-12, nearer rounding.
  found <- line_search(model, p, direction, loglik, reach = min(1, 0.9 * edge), steps = 12L, rounding = 1e-12)
  # Where the edge is nearer than the full step, the full step with the
  # frequencies it takes below 0 set to 0 (a haplotype whose maximum is 0
  # reaches it), when it is higher.
  if (edge < 1) {
    full <- line_search(model, p, direction, loglik, reach = 1, steps = 1L, rounding = 1e-12)
    if (!is.null(full) && (is.null(found) || model_loglik(model, full) > model_loglik(model, found))) {
      return(full)
    }
  }
  found
}

# The Newton direction of newton_step(), over every haplotype (0 off the
# support); NULL where the gradient is already flat or no step is found.
newton_direction <- function(model, p, P, support, tangent) {
  g <- loglik_gradient(model, p, P)[support]
  r <- g - mean(g)
  if (sqrt(sum(r^2)) <= 1e-14 * model$twice_n) return(NULL)
  d <- numeric(length(support))
  q <- r
  rr <- sum(r^2)
  for (k in seq_len(min(length(support) - 1L, 100L))) {
    hq <- -tangent(q)
    curvature <- sum(q * hq)
    if (curvature <= 0) break
    alpha <- rr / curvature
    d <- d + alpha * q
    r <- r - alpha * hq
    rr_next <- sum(r^2)
    if (sqrt(rr_next) <= 1e-12 * sqrt(sum(g^2))) break
    q <- r + (rr_next / rr) * q
    rr <- rr_next
  }
  if (!any(d != 0)) return(NULL)
  direction <- numeric(model$n_haps)
  direction[support] <- d - mean(d)
  direction
}

# The best of the points p + t d (in the simplex), t halving from `reach`
# (default: half the way to the edge of the simplex) over up to 16 steps
# (below 2^-15 of the reach a rise of second order is 2^-30 of its size),
# if it beats `loglik` by more than `gain` and than rounding (`rounding`
# times 1 + |loglik|). d sums to 0.
line_search <- function(model, p, d, loglik, reach = NULL, steps = 16L, gain = 0, rounding = 1e-10,
                        value_of = model_loglik) {
  if (is.null(reach)) {
    falling <- d < 0
    if (!any(falling)) return(NULL)
    reach <- 0.5 * min(p[falling] / -d[falling])
  }
  steps <- reach * 2^-(seq_len(steps) - 1L)
  # Each point is evaluated as it is returned, in the simplex.
  point <- function(t) {
    q <- pmax(p + t * d, 0)
    q / sum(q)
  }
  # From the longest step down, until a step that beats the bar is
  # followed by a worse one: along a line the likelihood rises and falls
  # once in practice, and each evaluation costs a pass over the pairs.
  bar <- loglik + max(gain, rounding * (1 + abs(loglik)))
  best <- -Inf
  for (t in steps) {
    value <- value_of(model, point(t))
    if (!is.finite(value)) value <- -Inf
    if (value > best) {
      best <- value
      at <- t
    } else if (best > bar) {
      break
    }
  }
  if (best <= bar) return(NULL)
  point(at)
}

# The largest eigenvalue of a symmetric operator on the vectors of length
# n in the image of `project` (by default those that sum to 0, dimension
# n - 1), by Rayleigh-Ritz on a Krylov space
# with full reorthogonalisation: exact when the space fills the tangent
# space (up to 60 dimensions), the extreme eigenvalues otherwise. The
# starting vectors are fixed, spread and free of any symmetry between
# haplotypes, so that the space is not confined to the symmetric directions
# of a symmetric saddle; a new one is taken whenever the space closes.
# Returns the value, its unit vector and the largest absolute Ritz value.
top_curvature <- function(op, n, max_dim = 60L, project = function(q) q - mean(q)) {
  dim <- min(n - 1L, max_dim)
  basis <- matrix(0, n, dim)
  images <- matrix(0, n, dim)
  probes <- 0L
  q <- NULL
  for (j in seq_len(dim)) {
    fresh <- is.null(q)
    repeat {
      if (fresh) {
        probes <- probes + 1L
        q <- probe_vector(n, probes)
      }
      q <- project(q)
      size <- sqrt(sum(q^2))
      if (j > 1L) {
        done <- basis[, seq_len(j - 1L), drop = FALSE]
        # Projected again each time: a Krylov vector of curvatures ranging
        # over many orders of magnitude loses its projection to rounding.
        for (twice in 1:2) q <- project(drop(q - done %*% crossprod(done, q)))
      }
      left <- sqrt(sum(q^2))
      if (left > 1e-8 * size) break
      if (probes > n) {
        dim <- j - 1L
        break
      }
      fresh <- TRUE
    }
    if (dim < j) break
    q <- q / left
    basis[, j] <- q
    images[, j] <- op(q)
    q <- images[, j]
  }
  if (dim < 1L) return(list(value = 0, vector = numeric(n), scale = 0))
  basis <- basis[, seq_len(dim), drop = FALSE]
  ritz <- crossprod(basis, images[, seq_len(dim), drop = FALSE])
  e <- eigen((ritz + t(ritz)) / 2, symmetric = TRUE)
  list(value = e$values[1L], vector = drop(basis %*% e$vectors[, 1L]),
       scale = max(abs(e$values)))
}

# Fixed vectors of irrational steps modulo 1, centred: the k-th steps by
# the fractional part of k times the golden ratio plus a square root.
probe_vector <- function(n, k) {
  step <- (k * 0.6180339887498949 + sqrt(2 * k + 1)) %% 1
  ((seq_len(n) * step + 0.5 * k) %% 1) - 0.5
}
