haplotype_em <- function(subject, hap1, hap2, weight = 1, posterior = NULL, ...,
                         count = 1L, subject_weight = 1L, n_haps = NULL, tolerance = 1e-6,
                         max_passes = 1000L, loglik = -Inf, on_interrupt = c("stop", "return")) {
  call <- match.call()
  check_dots(match.call(expand.dots = FALSE)$..., "haplotype_em", 5L)
  on_interrupt <- match_choice(on_interrupt, "on_interrupt", c("stop", "return"))
  check_pair_input(subject)
  if (is.data.frame(subject)) {
    columns <- pair_columns(subject, hap1, hap2, weight, posterior,
                            given = c(weight = !missing(weight), posterior = !missing(posterior)))
    subject <- columns$subject
    hap1 <- columns$hap1
    hap2 <- columns$hap2
    weight <- columns$weight
    posterior <- columns$posterior
  }

  # Every length before any value: a long vector must not reach the checks
  # of its values.
  n_pairs <- length(subject)
  if (n_pairs > .Machine$integer.max) {
    input_error("'subject' has %s rows; at most %d are supported", count_text(n_pairs), .Machine$integer.max)
  }
  if (!n_pairs) input_error("'subject' has no rows: give at least one candidate pair")
  rows <- sprintf("'subject' has length %d", n_pairs)
  check_length(hap1, "hap1", n_pairs, rows)
  check_length(hap2, "hap2", n_pairs, rows)
  check_length(weight, "weight", n_pairs, rows, allow_scalar = TRUE)
  if (!is.null(posterior)) check_length(posterior, "posterior", n_pairs, rows)

  subjects <- subject_codes(subject)
  haps <- haplotype_codes(hap1, hap2, n_haps)
  npairs <- tabulate(subjects$code, subjects$n)
  check_every_subject_has_rows(subjects, npairs)
  check_distinct_pairs(subjects, haps)

  weight <- rep_len(check_nonnegative(weight, "weight"), n_pairs)
  posterior <- if (is.null(posterior)) 1 / npairs[subjects$code] else check_nonnegative(posterior, "posterior")
  count <- check_whole(per_subject(count, "count", subjects), "count", lower = 1)
  subject_weight <- check_whole(per_subject(subject_weight, "subject_weight", subjects),
                                "subject_weight", lower = 0)
  weights_are_counts <- all(weight == 1) && all(subject_weight == 1L)
  subject_weight <- count_times(subject_weight, count)
  tolerance <- check_number(tolerance, "tolerance", lower = 0)
  max_passes <- check_count(max_passes, "max_passes", lower = 1)
  loglik <- check_number(loglik, "loglik")

  scaled <- scale_masses(weight * count[subjects$code], posterior)
  check_mass(subjects, haps, scaled$weight * scaled$posterior)

  # The routine takes the rows grouped by subject; a stable order keeps each
  # subject's rows in the caller's order.
  ord <- if (is.unsorted(subjects$code)) order(subjects$code, method = "radix") else seq_len(n_pairs)
  table <- list(
    n_pairs = as.integer(n_pairs), pair_weight = scaled$weight[ord], pair_post = scaled$posterior[ord],
    pair_hap1 = haps$hap1[ord], pair_hap2 = haps$hap2[ord], pair_subject = subjects$code[ord],
    subject_weight = subject_weight, subject_npairs = npairs,
    n_subjects = as.integer(subjects$n), n_haps = as.integer(haps$n),
    subject_labels = subjects$labels, hap_labels = haps$labels
  )
  fit <- run_em(table, tolerance, max_passes, loglik, on_interrupt, progress = em_progress(max_passes))
  report_stop(fit, tolerance)

  posterior <- double(n_pairs)
  posterior[ord] <- fit$pair_post
  structure(list(
    freq = stats::setNames(pmin(fit$hap_freq, 1), haps$labels %||% as.character(seq_len(haps$n))),
    posterior = posterior,
    loglik = fit$loglik,
    n_pass = fit$n_pass,
    converged = fit$converged,
    interrupted = fit$interrupted,
    tolerance = tolerance,
    max_passes = max_passes,
    n_subjects = subjects$n,
    n_pairs = n_pairs,
    pairs = list(subject = subjects$code, hap1 = haps$hap1, hap2 = haps$hap2),
    subject_labels = subjects$labels %||% as.character(seq_len(subjects$n)),
    count = count,
    weights_are_counts = weights_are_counts,
    call = call
  ), class = "haplotype_em")
}

check_pair_input <- function(subject) {
  if (is.data.frame(subject) || (is.atomic(subject) && is.null(dim(subject))) || is.factor(subject)) {
    return(invisible())
  }
  what <- if (is.matrix(subject)) "a matrix" else if (is.list(subject)) "a list" else sprintf("an object of type %s", typeof(subject))
  input_error(paste(
    "haplotype_em() takes one row per candidate pair: 'subject' as a vector of subject",
    "codes or labels with 'hap1' and 'hap2', or a data frame with columns subject, hap1",
    "and hap2; it got %s (for a genotype matrix use estimate_haplotypes())"
  ), what)
}

# Columns of a data frame of pairs; weight and posterior may come from the
# data frame or from the arguments, not from both.
pair_columns <- function(pairs, hap1, hap2, weight, posterior, given) {
  if (!missing(hap1) || !missing(hap2)) {
    input_error("give 'hap1' and 'hap2' as columns of the data frame, not as arguments")
  }
  absent <- setdiff(c("subject", "hap1", "hap2"), names(pairs))
  if (length(absent)) {
    input_error("the data frame of pairs lacks column(s) %s", paste0("'", absent, "'", collapse = ", "))
  }
  used <- c("subject", "hap1", "hap2", "weight", "posterior")
  repeated <- intersect(used, names(pairs)[duplicated(names(pairs))])
  if (length(repeated)) {
    input_error("the data frame of pairs has more than one column named '%s'", repeated[1L])
  }
  for (col in c("weight", "posterior")) {
    if (col %in% names(pairs) && given[[col]]) {
      input_error("'%s' is both a column of the data frame and an argument", col)
    }
  }
  list(
    subject = pairs$subject, hap1 = pairs$hap1, hap2 = pairs$hap2,
    weight = if ("weight" %in% names(pairs)) pairs$weight else weight,
    posterior = if ("posterior" %in% names(pairs)) pairs$posterior else posterior
  )
}

# A subject that lists one unordered pair twice would count it twice.
check_distinct_pairs <- function(subjects, haps) {
  lo <- pmin(haps$hap1, haps$hap2)
  hi <- pmax(haps$hap1, haps$hap2)
  ord <- order(subjects$code, lo, hi, method = "radix")
  s <- subjects$code[ord]
  same <- s[-1L] == s[-length(s)] & lo[ord][-1L] == lo[ord][-length(s)] & hi[ord][-1L] == hi[ord][-length(s)]
  if (!any(same)) return(invisible())
  at <- first_bad(same)
  rows <- sort(ord[c(at, at + 1L)])
  input_error("subject %s lists the pair (%s, %s) twice, in rows %d and %d; list each unordered pair once",
              code_names(s[at], subjects$labels),
              code_names(lo[ord][at], haps$labels), code_names(hi[ord][at], haps$labels), rows[1L], rows[2L])
}

# Subject weights times counts, refused where the product is no integer.
count_times <- function(subject_weight, count) {
  product <- as.double(subject_weight) * count
  bad <- product > .Machine$integer.max
  if (any(bad)) {
    i <- first_bad(bad)
    input_error("'subject_weight' times 'count' is %s for subject %d, above the largest integer %d",
                count_text(product[i]), i, .Machine$integer.max)
  }
  as.integer(product)
}

# A haplotype carries mass once a row of positive weight and posterior names
# it. A subject none of whose rows has two such haplotypes has probability 0
# from the first pass on, so its log term is not finite and its posteriors
# are 0/0. (Support that fades during the run is caught after it.)
check_mass <- function(subjects, haps, mass) {
  if (!any(mass > 0)) {
    input_error("no row carries haplotype mass: 'weight' times 'posterior' is 0 in every row")
  }
  carried <- logical(haps$n)
  carried[haps$hap1[mass > 0]] <- TRUE
  carried[haps$hap2[mass > 0]] <- TRUE
  possible <- carried[haps$hap1] & carried[haps$hap2]
  stuck <- tabulate(subjects$code[possible], subjects$n) == 0L
  if (any(stuck)) {
    input_error(paste(
      "subject %s has probability 0 under any estimate: each of its pairs holds a haplotype",
      "that no row of positive 'weight' and 'posterior' carries"
    ), code_names(first_bad(stuck), subjects$labels))
  }
}

# Reaching the pass limit is worth a warning unless it was asked for
# (tolerance 0); an interrupted fit always says so.
report_stop <- function(fit, tolerance) {
  if (fit$interrupted) {
    convergence_warning(ngettext(fit$n_pass, "EM was interrupted after %d pass; the fit is not converged",
                                 "EM was interrupted after %d passes; the fit is not converged"), fit$n_pass)
  } else if (!fit$converged && tolerance > 0) {
    convergence_warning(ngettext(fit$n_pass, "EM did not converge in %d pass", "EM did not converge in %d passes"),
                        fit$n_pass)
  }
}

# Progress of a long fit, signalled through progressr: shown only when the
# user asks for it with a handler.
em_progress <- function(max_passes, envir = parent.frame()) {
  p <- progressr::progressor(steps = max_passes, envir = envir)
  done <- 0L
  function(n_pass, loglik) {
    p(amount = n_pass - done, message = sprintf("pass %d, log-likelihood %.6f", n_pass, loglik))
    done <<- n_pass
  }
}
