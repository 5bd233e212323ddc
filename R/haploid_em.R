# Fits with haploid subjects. A haploid subject carrying haplotype h has
# probability p_h, so a pattern of haploid subjects has
# P_s = sum of p_h over the haplotypes consistent with its calls, and adds
# one haplotype to the counts where a diploid one adds two. The compiled
# module's likelihood has no such term: these fits run the EM of the second
# library (src/fast/haploid_em.cpp), with the same arithmetic for the
# pairs. The rows of a haploid pattern are its haplotypes, hap2 NA.

# A fit of read genotypes with ploidy (an integer per subject, some 1):
# the diploid and the haploid subjects collapse apart, their candidate
# pairs are enumerated together, and each haploid pattern's pairs give way
# to the haplotypes they hold, which are the haplotypes consistent with its
# calls (its calls are homozygous or missing).
#
# With `first` (phase = "known", phased_first_alleles()), the diploid
# patterns are split by phase and their pairs kept as for a fit of known
# phase; haploid calls carry no phase.
fit_with_ploidy <- function(g, ploidy, settings, progress = FALSE, first = NULL) {
  clock <- stage_clock()
  patterns <- ploidy_patterns(g, ploidy, first)
  clock$lap("collapse")
  if (!length(patterns$count)) {
    input_error("'genotypes' holds no information: every subject is missing at every marker or has count 0")
  }
  if (settings$method == "progressive") {
    input_error("method = \"progressive\" does not take haploid subjects (ploidy 1); use method = \"exact\"")
  }
  n_pairs <- count_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles)
  check_exact_size(n_pairs, exact_fit_bytes(patterns, n_pairs))
  pairs <- enumerate_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles, n_pairs = n_pairs)
  if (!is.null(first)) pairs <- phase_consistent_pairs(pairs, patterns$phase)
  pairs <- single_haplotype_rows(pairs, patterns$ploidy)
  clock$lap("enumerate")
  tracker <- fit_progress(if (progress) settings$n_starts else 0L, settings$max_passes)
  seed <- if (settings$n_starts > 1L) random_seed() else NULL
  em <- fit_ploidy_pairs(pairs, patterns, settings, g$subjects[patterns$first], tracker)
  em$dropped_mass <- 0
  clock$lap("em")
  fit <- new_tolvane_haplotypes(g, patterns, pairs, em, "exact", settings, seed)
  fit$patterns$ploidy <- patterns$ploidy
  fit$subjects$ploidy <- ploidy
  fit$ploidy <- ploidy
  if (!is.null(first)) fit$phase <- "known"
  clock$lap("result")
  fit$seconds <- clock$laps()
  fit
}

# collapse_patterns() of the diploid and of the haploid subjects, the
# diploid patterns first, with each pattern's ploidy.
ploidy_patterns <- function(g, ploidy, first = NULL) {
  parts <- lapply(c(2L, 1L), function(k) {
    rows <- which(ploidy == k)
    if (!length(rows)) return(NULL)
    part <- genotype_rows(g, rows)
    p <- if (k == 2L && !is.null(first)) phased_patterns(part, first[rows, , drop = FALSE]) else collapse_patterns(part)
    if (is.null(p$phase)) p$phase <- matrix(NA_integer_, length(p$count), length(g$markers))
    p$rows <- rows
    p$ploidy <- k
    p
  })
  parts <- parts[!vapply(parts, is.null, logical(1L))]
  n <- vapply(parts, function(p) length(p$count), integer(1L))
  offset <- cumsum(n) - n
  pattern <- rep.int(NA_integer_, length(ploidy))
  for (i in seq_along(parts)) pattern[parts[[i]]$rows] <- parts[[i]]$pattern + offset[i]
  pick <- function(name) unlist(lapply(parts, `[[`, name), use.names = FALSE)
  list(
    pattern = pattern,
    first = unlist(lapply(parts, function(p) p$rows[p$first]), use.names = FALSE),
    count = pick("count"),
    n_uninformative = sum(pick("n_uninformative")),
    uninformative = sort(unlist(lapply(parts, function(p) p$rows[p$uninformative]), use.names = FALSE)),
    n_zero_count = sum(pick("n_zero_count")),
    allele1 = do.call(rbind, lapply(parts, `[[`, "allele1")),
    allele2 = do.call(rbind, lapply(parts, `[[`, "allele2")),
    n_alleles = g$n_alleles,
    phase = do.call(rbind, lapply(parts, `[[`, "phase")),
    ploidy = rep.int(vapply(parts, `[[`, integer(1L), "ploidy"), n)
  )
}

# The pairs of each haploid pattern replaced by the distinct haplotypes
# they hold, one row each (hap2 NA); the rows stay in the order of
# pattern, hap1, hap2.
single_haplotype_rows <- function(pairs, ploidy) {
  single <- ploidy[pairs$pattern] == 1L
  if (!any(single)) return(pairs)
  pattern <- rep.int(pairs$pattern[single], 2L)
  hap <- c(pairs$hap1[single], pairs$hap2[single])
  key <- as.double(pattern) * (nrow(pairs$haplotypes) + 1) + hap
  keep <- !duplicated(key)
  p <- c(pairs$pattern[!single], pattern[keep])
  h1 <- c(pairs$hap1[!single], hap[keep])
  h2 <- c(pairs$hap2[!single], rep.int(NA_integer_, sum(keep)))
  o <- order(p, h1, h2, method = "radix")
  list(pattern = p[o], hap1 = h1[o], hap2 = h2[o], haplotypes = pairs$haplotypes)
}

# EM from every start over the table of pairs and single haplotypes, as
# fit_pairs() runs the module's: uniform posteriors within each pattern
# first, then random ones; the tolerance is per subject; the best start is
# kept.
fit_ploidy_pairs <- function(pairs, patterns, settings, labels, tracker) {
  count <- patterns$count
  npairs <- tabulate(pairs$pattern, length(count))
  table <- list(
    hap1 = as.integer(pairs$hap1), hap2 = ifelse(is.na(pairs$hap2), 0L, as.integer(pairs$hap2)),
    subject = as.integer(pairs$pattern), weight = as.double(count[pairs$pattern]),
    post = 1 / npairs[pairs$pattern], subject_weight = as.double(count),
    ploidy = patterns$ploidy, n_haps = nrow(pairs$haplotypes), subject_labels = labels
  )
  tolerance <- settings$tolerance * sum(as.double(count))
  best <- NULL
  starts <- numeric()
  # The starts share one budget of `max_passes`, as fit_pairs()'s do: a
  # start that finds no pass left is not run, and n_pass counts the
  # passes of every start run.
  left <- settings$max_passes
  passes <- 0L
  for (s in seq_len(settings$n_starts)) {
    if (s > 1L) {
      if (left < 1L) {
        tracker$finish()
        next
      }
      table$post <- random_posteriors(pairs$pattern)
    }
    em <- climb_ploidy(table, tolerance, left, settings$on_interrupt, tracker$step,
                       check = settings$check_maxima)
    left <- left - em$n_pass
    passes <- passes + em$n_pass
    tracker$finish()
    starts <- c(starts, em$loglik)
    if (is.null(best) || em$loglik > best$loglik) best <- em
    if (em$interrupted) break
  }
  best$starts <- starts
  best$n_pass <- passes
  best
}

# EM passes in chunks (an interrupt is honoured between them), each chunk
# one call of the native routine, which keeps nothing between calls: the
# chunks give the bits of one long run. Returns the frequencies,
# posteriors and log-likelihood of the last pass (which belong together),
# the passes run, and whether the run converged or was interrupted.
run_ploidy_em <- function(table, tolerance, max_passes, on_interrupt = "stop", progress = NULL) {
  state <- list(hap_freq = rep(NA_real_, table$n_haps), pair_post = table$post, loglik = -Inf,
                n_pass = 0L, converged = FALSE, interrupted = FALSE)
  chunk <- as.integer(getOption("tolvane.chunk_passes", max(1, floor(2^22 / length(table$hap1)))))
  run_chunks <- function() {
    while (state$n_pass < max_passes) {
      k <- as.integer(min(chunk, max_passes - state$n_pass))
      out <- ploidy_em_call(table, state$pair_post, tolerance, k, state$loglik)
      if (!is.finite(out$loglik) || anyNA(out$pair_post)) degenerate_ploidy(table, out, state$n_pass + out$n_pass)
      state <<- list(hap_freq = out$hap_freq, pair_post = out$pair_post, loglik = out$loglik,
                     n_pass = state$n_pass + out$n_pass, converged = out$converged, interrupted = FALSE)
      if (!is.null(progress)) progress(state$n_pass, state$loglik)
      if (state$converged) break
    }
  }
  if (on_interrupt == "return") {
    tryCatch(run_chunks(), interrupt = function(e) state$interrupted <<- TRUE)
  } else {
    run_chunks()
  }
  state
}

ploidy_em_call <- function(table, post, tolerance, passes, loglik) {
  .Call(C_tolvane_fast_haploid_em$address, table$hap1, table$hap2, table$subject, table$weight,
        as.double(post), table$subject_weight, as.integer(table$n_haps), as.double(tolerance),
        as.integer(passes), as.double(loglik))
}

degenerate_ploidy <- function(table, out, pass) {
  stuck <- table$subject[is.nan(out$pair_post)][1L]
  stop(errorCondition(
    sprintf("the estimate degenerated by pass %d: subject %s has probability 0", pass,
            code_names(stuck, table$subject_labels)),
    class = "tolvane_degenerate_error", subject = stuck
  ))
}
