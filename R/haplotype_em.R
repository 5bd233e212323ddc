haplotype_em <- function(subject, hap1, hap2, weight = 1, posterior = NULL,
                         subject_weight = 1L, n_haps = NULL, tolerance = 1e-6,
                         max_pass = 1000L, loglik = -Inf) {
  call <- match.call()
  if (is.data.frame(subject)) {
    columns <- pair_columns(subject, hap1, hap2, weight, posterior,
                            given = c(weight = !missing(weight), posterior = !missing(posterior)))
    subject <- columns$subject
    hap1 <- columns$hap1
    hap2 <- columns$hap2
    weight <- columns$weight
    posterior <- columns$posterior
  }

  n_pairs <- length(subject)
  if (n_pairs > .Machine$integer.max) {
    input_error("'subject' has %.0f rows; at most %d are supported", n_pairs, .Machine$integer.max)
  }
  check_length(hap1, "hap1", n_pairs, "subject")
  check_length(hap2, "hap2", n_pairs, "subject")
  subjects <- subject_codes(subject)
  haps <- haplotype_codes(hap1, hap2, n_haps)
  npairs <- tabulate(subjects$code, subjects$n)
  check_every_subject_has_rows(subjects, npairs)

  check_length(weight, "weight", n_pairs, "subject", allow_scalar = TRUE)
  weight <- rep_len(check_nonnegative(weight, "weight"), n_pairs)
  if (is.null(posterior)) {
    posterior <- 1 / npairs[subjects$code]
  } else {
    check_length(posterior, "posterior", n_pairs, "subject")
    posterior <- check_nonnegative(posterior, "posterior")
  }
  check_length(subject_weight, "subject_weight", subjects$n, "the subjects", allow_scalar = TRUE)
  subject_weight <- rep_len(check_whole(subject_weight, "subject_weight", lower = 0), subjects$n)
  tolerance <- check_number(tolerance, "tolerance")
  max_pass <- check_count(max_pass, "max_pass", lower = 2)
  loglik <- check_number(loglik, "loglik")
  check_mass(subjects, haps, weight * posterior)

  # The routine takes the rows grouped by subject; a stable order keeps each
  # subject's rows in the caller's order.
  ord <- if (is.unsorted(subjects$code)) order(subjects$code, method = "radix") else seq_len(n_pairs)
  out <- .C("em",
    tolerance = tolerance, max_pass = max_pass, pass_count = 0L, converged = 0L,
    hap_freq = double(haps$n), n_pairs = as.integer(n_pairs),
    pair_weight = weight[ord], pair_post = posterior[ord],
    pair_hap1 = haps$hap1[ord], pair_hap2 = haps$hap2[ord], pair_subject = subjects$code[ord],
    subject_weight = subject_weight, subject_npairs = npairs,
    n_subjects = as.integer(subjects$n), loglik = loglik, n_haps = as.integer(haps$n),
    NAOK = TRUE, PACKAGE = "tolvane"
  )
  if (out$pass_count == 0L) {
    stop("internal error: the native routine rejected the pair table", call. = FALSE)
  }
  check_degenerate(out)

  new_haplotype_em(out, ord, haps$labels, call)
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
    s <- first_bad(stuck)
    label <- if (is.null(subjects$labels)) s else sprintf("'%s'", subjects$labels[s])
    input_error(paste(
      "subject %s has probability 0 under any estimate: each of its pairs holds a haplotype",
      "that no row of positive 'weight' and 'posterior' carries"
    ), label)
  }
}

# A haplotype whose only support fades can take its frequency to 0 (or
# below the smallest double); a subject that needs it then has probability
# 0, its posteriors are 0/0, and the next pass spreads NaN everywhere.
check_degenerate <- function(out) {
  if (is.finite(out$loglik) && all(is.finite(out$hap_freq)) && all(is.finite(out$pair_post))) {
    return(invisible())
  }
  stop(errorCondition(paste(
    "the estimate degenerated: in some pass a subject's probability fell to 0, because",
    "haplotypes that its pairs need lost all their frequency, and the frequencies are no",
    "longer finite; look for subjects whose pairs hold haplotypes that only rows of",
    "'weight' 0 carry"
  ), class = "tolvane_degenerate_error"))
}

new_haplotype_em <- function(out, ord, labels, call) {
  converged <- out$converged == 1L
  # Passes are numbered from 2; a converged run stops at its last pass, one
  # that is not converged steps the counter past the limit.
  n_pass <- out$pass_count - if (converged) 1L else 2L
  if (!converged) {
    warning(sprintf(ngettext(n_pass, "EM did not converge in %d pass", "EM did not converge in %d passes"),
                    n_pass), call. = FALSE, domain = NA)
  }
  posterior <- double(length(ord))
  posterior[ord] <- out$pair_post
  structure(list(
    freq = stats::setNames(out$hap_freq, labels),
    posterior = posterior,
    loglik = out$loglik,
    pass = out$pass_count,
    n_pass = n_pass,
    converged = converged,
    tolerance = out$tolerance,
    max_pass = out$max_pass,
    n_subjects = out$n_subjects,
    n_pairs = out$n_pairs,
    call = call
  ), class = "haplotype_em")
}
