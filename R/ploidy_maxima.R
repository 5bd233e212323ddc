# The check of maxima (maxima.R) for tables with single haplotypes. The
# log-likelihood L(p) = sum_s w_s log P_s, where P_s sums c p_a p_b over a
# diploid pattern's pairs (c = 2 for a != b) and p_a over a haploid
# pattern's haplotypes. P_s is homogeneous of degree k_s (its ploidy), so
# sum_h p_h g_h = sum_s w_s k_s = K, the haplotypes counted, and at a
# maximum over the simplex no haplotype outside the support has an EM
# ratio g_h / K above 1, and the Hessian of L on the tangent space of the
# support has no direction of positive curvature. Where either fails, a
# line search along the offending direction finds a point of higher
# likelihood, from which EM resumes. The thresholds are maxima.R's.

# The rows of a table of pairs and single haplotypes as the check needs
# them: b is 0 for a single haplotype.
ploidy_model <- function(table, tolerance = 0) {
  a <- table$hap1
  b <- table$hap2
  list(a = a, b = b, single = b == 0L, s = table$subject, c = ifelse(b == 0L | a == b, 1, 2),
       w = table$subject_weight, n_subjects = length(table$subject_weight), n_haps = table$n_haps,
       used = which(tabulate(c(a, b[b > 0L]), table$n_haps) > 0L),
       n_copies = sum(table$subject_weight * table$ploidy), escape_gain = escape_factor * tolerance)
}

# Each row's term of P_s: c p_a p_b, or p_a.
ploidy_terms <- function(model, p) {
  b <- model$b
  b[model$single] <- model$a[model$single]
  q <- model$c * p[model$a] * p[b]
  q[model$single] <- p[model$a[model$single]]
  q
}

ploidy_probs <- function(model, p) group_sums(ploidy_terms(model, p), model$s, model$n_subjects)

ploidy_loglik <- function(model, p) sum(model$w * log(ploidy_probs(model, p)))

# The gradient of L: a pair adds w_s c p_b / P_s to a and w_s c p_a / P_s
# to b, a single haplotype w_s / P_s to a.
ploidy_gradient <- function(model, p, P) {
  x <- model$w[model$s] / P[model$s]
  d <- !model$single
  group_sums(c((x * ifelse(d, model$c * p[pmax(model$b, 1L)], 1)), (x * model$c * p[model$a])[d]),
             c(model$a, model$b[d]), model$n_haps)
}

# -d2L / dp dp' over the haplotypes `support` (codes), the others held:
# sum_s w_s (g_s g_s' / P_s^2 - P_s'' / P_s), where a pair adds c at (a, b)
# and (b, a) to P_s'' and a single haplotype adds nothing.
ploidy_information <- function(model, p, P, support) {
  k <- length(support)
  at <- integer(model$n_haps)
  at[support] <- seq_len(k)
  d <- !model$single
  ea <- at[model$a]
  eb <- ifelse(d, at[pmax(model$b, 1L)], 0L)
  n <- model$n_subjects
  value_a <- ifelse(d, model$c * p[pmax(model$b, 1L)], 1)
  value_b <- model$c * p[model$a]
  ka <- ea > 0L
  kb <- eb > 0L
  grad <- matrix(group_sums(c(value_a[ka], value_b[kb]),
                            c(model$s[ka] + (ea[ka] - 1L) * n, model$s[kb] + (eb[kb] - 1L) * n), n * k), n, k)
  x <- model$w / P
  outer_part <- crossprod(grad, grad * (x / P))
  both <- ka & kb
  second <- matrix(group_sums(rep((model$c * x[model$s])[both], 2L),
                              c(ea[both] + (eb[both] - 1L) * k, eb[both] + (ea[both] - 1L) * k), k * k), k, k)
  outer_part - second
}

# Runs EM and checks where it stops, escaping as climb_to_maximum() does,
# within `max_passes` in all (counted in n_pass). "Verified" means what it
# means there: the second-order check passed and the EM ratios meet the
# first-order conditions within stationary_tolerance (first_order_of_ratios()).
# Where the check passes but they fail, EM runs on at tolerance 0 for
# rounds of `ploidy_polish_passes` passes, doubling, up to
# max_polish_rounds of them, until they hold or the passes run out.
ploidy_polish_passes <- 50L
climb_ploidy <- function(table, tolerance, max_passes, on_interrupt, progress, check = TRUE) {
  em <- run_ploidy_em(table, tolerance, max_passes, on_interrupt, progress)
  em[c("escapes", "maximum", "maximum_note")] <- list(0L, "not checked", "")
  em$stationarity <- NA_real_
  if (!check) {
    em$maximum_note <- "the check was turned off"
    return(em)
  }
  model <- ploidy_model(table, tolerance)
  polished <- 0L
  repeat {
    em$maximum <- "not verified"
    if (em$interrupted || (!em$converged && tolerance > 0)) {
      em$maximum_note <- if (em$interrupted) "EM was interrupted" else "EM did not converge"
      break
    }
    found <- ploidy_check(model, em$hap_freq)
    left <- max_passes - em$n_pass
    if (isTRUE(found$verified)) {
      first <- ploidy_first_order(model, em$hap_freq)
      em$stationarity <- first$violation
      if (first$violation <= stationary_tolerance) {
        em[c("maximum", "maximum_note")] <- list("verified", "")
        break
      }
      if (left < 1L || polished >= max_polish_rounds) {
        em$maximum_note <- not_stationary_note(first$violation, left < 1L)
        break
      }
      more <- run_ploidy_em(within_table(table, em$pair_post), 0, min(left, ploidy_polish_passes * 2L^polished),
                            on_interrupt, NULL)
      polished <- polished + 1L
      more$n_pass <- em$n_pass + more$n_pass
      more$converged <- TRUE
      more$escapes <- em$escapes
      more$stationarity <- em$stationarity
      em <- more
      next
    }
    em$maximum_note <- if (!is.null(found$note)) found$note
      else if (is.null(found$freq)) "no step along a direction of positive curvature raised the likelihood"
      else if (left < 1L) "'max_passes' ran out at a stationary point that is not a maximum"
      else if (em$escapes >= max_escapes) sprintf("still at a stationary point that is not a maximum after %d escapes", max_escapes)
      else ""
    if (nzchar(em$maximum_note)) break
    terms <- ploidy_terms(model, found$freq)
    table$post <- terms / group_sums(terms, model$s, model$n_subjects)[model$s]
    more <- run_ploidy_em(table, tolerance, left, on_interrupt, NULL)
    more$n_pass <- em$n_pass + more$n_pass
    more$escapes <- em$escapes + 1L
    more$stationarity <- em$stationarity
    em <- more
  }
  em
}

within_table <- function(table, post) {
  table$post <- post
  table
}

# The first-order conditions of maxima.R at p, from this likelihood's EM
# ratios g_h / K.
ploidy_first_order <- function(model, p) {
  ratio <- numeric(model$n_haps)
  g <- ploidy_gradient(model, p, ploidy_probs(model, p))
  ratio[model$used] <- g[model$used] / model$n_copies
  first_order_of_ratios(ratio, p, model$used)
}

# Whether p passes both checks (verified), or a point of higher likelihood
# (freq), or a note of why the check could not be made.
ploidy_check <- function(model, p) {
  P <- ploidy_probs(model, p)
  loglik <- sum(model$w * log(P))
  support <- which(p >= estimation_threshold)
  outside <- setdiff(model$used, support)
  g <- ploidy_gradient(model, p, P)
  ratio <- g[outside] / model$n_copies
  if (length(outside) && max(ratio) > 1 + growth_tolerance) {
    h <- outside[which.max(ratio)]
    towards <- -p
    towards[h] <- towards[h] + 1
    up <- ploidy_line_search(model, p, towards, loglik, 1)
    if (!is.null(up)) return(list(verified = FALSE, freq = up))
  }
  if (length(support) < 2L) return(list(verified = TRUE))
  if (length(support) > max_hessian_size) {
    return(list(verified = FALSE, note = sprintf("the second-order check of fits with haploid subjects covers up to %d estimated haplotypes", max_hessian_size)))
  }
  hessian <- -ploidy_information(model, p, P, support)
  centred <- hessian - rowMeans(hessian)
  centred <- t(t(centred) - colMeans(centred))
  e <- eigen((centred + t(centred)) / 2, symmetric = TRUE)
  if (e$values[1L] <= curvature_tolerance * max(abs(e$values))) return(list(verified = TRUE))
  direction <- numeric(model$n_haps)
  direction[support] <- e$vectors[, 1L] - mean(e$vectors[, 1L])
  if (sum(g * direction) < 0) direction <- -direction
  best <- ploidy_line_search(model, p, direction, loglik) %||% ploidy_line_search(model, p, -direction, loglik)
  if (is.null(best)) return(list(verified = TRUE))
  list(verified = FALSE, freq = best)
}

# The best of the points p + t d in the simplex, t halving from `reach`
# (default half the way to the edge) over 16 steps, if it beats `loglik`
# by more than the escape gain and than rounding; as line_search().
ploidy_line_search <- function(model, p, d, loglik, reach = NULL) {
  line_search(model, p, d, loglik, reach, gain = model$escape_gain, value_of = ploidy_loglik)
}

# The observed information of a fit with haploid subjects over the
# haplotypes marked in `estimated` (logical over fit$freq), for vcov().
fit_ploidy_information <- function(fit, estimated) {
  b <- as.integer(fit$pairs$hap2)
  model <- ploidy_model(list(
    hap1 = as.integer(fit$pairs$hap1), hap2 = ifelse(is.na(b), 0L, b), subject = fit$pairs$pattern,
    subject_weight = as.double(fit$patterns$count), ploidy = fit$patterns$ploidy, n_haps = length(fit$freq)
  ))
  p <- unname(fit$freq)
  ploidy_information(model, p, ploidy_probs(model, p), which(estimated))
}
