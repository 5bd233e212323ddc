# Moves between maxima. Where recombination breaks LD and haplotypes are
# rare, the lower maxima of haplotype EM differ from the higher ones
# mostly in which pairs carry the subjects of rare haplotypes: at one
# maximum three subjects each hold a haplotype of their own (a frequency
# of one copy each); at a higher one they share a haplotype h of three
# copies. EM cannot cross between them: h given mass on its own loses it
# again, since each subject's own haplotypes keep theirs, and each
# subject follows the frequencies. The move that crosses gathers the
# subjects on h: every pattern with a candidate pair (h, h') whose most
# likely pair a, b holds a haplotype of its own (one of frequency about
# its share, w_j / 2N) takes its count from a, b and gives it to the pair
# of h whose partner h' is the most frequent,
#   q = p + sum_j (w_j / 2N) (e_h + e_h' - e_a - e_b),
# and EM runs from q.
#
# The candidates h are the haplotypes outside the estimated set that the
# gradient favours: the largest EM ratios g_h / 2N (at most 1 at a
# maximum; near 1 where many subjects could use h), `gather_candidates`
# of them. They are screened by the likelihood of the point each jumps
# to (one pass over the pairs each); the best `gather_trials` run EM for
# `gather_passes` passes, and the best of those that end above the
# maximum by more than the escape gain is climbed to its own maximum
# (climb_to_maximum()), which replaces the old one where it is a
# verified maximum and higher. Rounds repeat while a move gains, at most
# `max_gather_rounds`. Deterministic: candidates are ranked by value,
# ties by their code.
gather_candidates <- 60L
gather_trials <- 8L
gather_passes <- 40L
max_gather_rounds <- 6L

# The points the gathering moves from the maximum `p` jump to, best first,
# at most `gather_trials`: a list of frequency vectors.
gather_points <- function(model, p) {
  first <- first_order(model, p)
  out <- first$outside
  if (!length(out)) return(list())
  r <- first$ratio[out]
  candidates <- out[order(-r, out)][seq_len(min(gather_candidates, length(out)))]
  P <- subject_probs(model, p)
  post <- model$c * p[model$a] * p[model$b] / P[model$s]
  o <- order(model$s, -post, seq_along(post))
  top <- integer(model$n_subjects)
  top[model$s[o[!duplicated(model$s[o])]]] <- o[!duplicated(model$s[o])]
  share <- model$w / model$twice_n
  joint <- (model$c * p[model$a] * p[model$b])[top]
  ta <- model$a[top]
  tb <- model$b[top]
  own <- 1.5 * share * (1 + (ta == tb))
  owner <- p[ta] <= own | p[tb] <= own
  points <- lapply(candidates, function(h) {
    rows <- which(model$a == h | model$b == h)
    partner <- model$a[rows] + model$b[rows] - h
    o <- order(model$s[rows], -p[partner], partner)
    rows <- rows[o][!duplicated(model$s[rows][o])]
    partner <- model$a[rows] + model$b[rows] - h
    j <- model$s[rows]
    # The joint probability of the pair of h once h holds the joiners'
    # shares m_h (its partner at least the pattern's share), beside that
    # of the most likely pair: the patterns where it is higher join, m_h
    # taken again over them until the set is stable.
    mate <- pmax(p[partner], share[j]) * (2 - (partner == h))
    joins <- rep(TRUE, length(j))
    for (round in 1:20) {
      m_h <- sum(share[j[joins]])
      now <- m_h * mate > joint[j]
      if (identical(now, joins)) break
      joins <- now
    }
    # Also the patterns whose most likely pair holds a haplotype of their
    # own, of frequency at most 1.5 times their share (3 times for a
    # homozygote).
    owns <- owner[j]
    lapply(unique(Filter(function(k) sum(k) >= 2L, list(joins, owns))), function(k) {
      d <- share[j[k]]
      t <- top[j[k]]
      q <- p + group_sums(c(d, d, -d, -d), c(rep(h, length(d)), partner[k], model$a[t], model$b[t]),
                          model$n_haps)
      q <- pmax(q, 0)
      q / sum(q)
    })
  })
  points <- unlist(points, recursive = FALSE)
  if (!length(points)) return(list())
  values <- vapply(points, function(q) model_loglik(model, q), 0)
  values[!is.finite(values)] <- -Inf
  best <- order(-values, seq_along(values))[seq_len(min(gather_trials, length(values)))]
  points[best[is.finite(values[best])]]
}

# Gathering moves from the maximum `best` (a climb_to_maximum() state) of the
# pair table, within the shared `budget`; returns the best state found
# and the passes run (`passes`), counted against the budget.
climb_by_gathering <- function(table, best, tolerance, budget, settings) {
  model <- likelihood_model(table)
  passes <- 0L
  spend <- function(em) {
    budget$left <- budget$left - em$n_pass
    passes <<- passes + em$n_pass
  }
  for (round in seq_len(max_gather_rounds)) {
    if (best$interrupted || budget$left < gather_passes + 2L) break
    bar <- best$loglik + escape_factor * tolerance
    found <- NULL
    for (q in gather_points(model, best$hap_freq)) {
      if (budget$left < gather_passes + 2L) break
      table$pair_post <- pair_posteriors(model, q)
      em <- run_em(table, tolerance, gather_passes, on_interrupt = settings$on_interrupt)
      spend(em)
      if (em$interrupted) {
        best$interrupted <- TRUE
        break
      }
      if (em$loglik > bar && (is.null(found) || em$loglik > found$loglik)) found <- em
    }
    if (is.null(found) || best$interrupted) break
    table$pair_post <- found$pair_post
    em <- climb_to_maximum(table, tolerance, budget$left, settings$on_interrupt, progress = NULL)
    spend(em)
    if (em$interrupted) best$interrupted <- TRUE
    if (em$interrupted || !em$converged || em$maximum != "verified" ||
        em$loglik <= best$loglik + 1e-9 * (1 + abs(best$loglik))) break
    em$gathered <- (best$gathered %||% 0L) + 1L
    best <- em
  }
  list(best = best, passes = passes)
}
