# The EM driver shared by every fitting function: it runs the compiled
# routine in chunks of passes, so that a long fit can be interrupted between
# chunks and can report progress, and it reads the routine's outcomes into
# plain counts of passes.
#
# The routine numbers its passes from 2: a call with max_pass = k + 1 runs
# at most k passes. It keeps nothing between calls, so a chunk that starts
# from the posteriors and log-likelihood left by the previous chunk gives
# the same bits as one long call.

# `table` holds the routine's pair table (pair_weight, pair_post, pair_hap1,
# pair_hap2, pair_subject, subject_weight, subject_npairs and the three
# counts). Returns the frequencies, posteriors and log-likelihood of the
# last pass, the number of passes run, and whether the run converged or was
# interrupted. `progress`, when given, is called after every chunk with the
# passes run so far and the log-likelihood.
run_em <- function(table, tolerance, max_passes, loglik = -Inf,
                   on_interrupt = c("stop", "return"), progress = NULL) {
  on_interrupt <- match.arg(on_interrupt)
  state <- list(hap_freq = NULL, pair_post = table$pair_post, loglik = loglik,
                n_pass = 0L, converged = FALSE, interrupted = FALSE)
  # One pass is kept back for the end (below), so that no run passes
  # `max_passes`.
  bulk <- max_passes - 1L
  chunk <- chunk_sizer(table, bulk)

  run_chunks <- function() {
    while (state$n_pass < bulk) {
      k <- chunk$next_size(bulk - state$n_pass)
      started <- elapsed()
      out <- em_call(table, state$pair_post, tolerance, k, state$loglik)
      chunk$record(k, elapsed() - started)
      converged <- out$converged == 1L
      ran <- if (converged) out$pass_count - 1L else k
      check_finite_run(table, state, ran, out)
      state <<- list(hap_freq = out$hap_freq, pair_post = out$pair_post, loglik = out$loglik,
                     n_pass = state$n_pass + ran, converged = converged, interrupted = FALSE)
      # The pass kept back follows at once after the last chunk, and is
      # reported with it.
      if (!is.null(progress) && (converged || state$n_pass < bulk)) progress(state$n_pass, state$loglik)
      if (converged) break
    }
  }
  if (on_interrupt == "return") {
    tryCatch(run_chunks(), interrupt = function(e) state$interrupted <<- TRUE)
  } else {
    run_chunks()
  }
  if (state$interrupted) return(state)

  # The last pass runs with tolerance 0, which the routine never meets, so
  # that its frequencies, posteriors and log-likelihood belong together: a
  # converged call leaves the log-likelihood of the pass before its last.
  # After a converged run it is the pass that settles the state; after
  # the others it is the last pass allowed, and it converges by the
  # routine's own test when it changes the log-likelihood by less than the
  # tolerance.
  if (state$converged || state$n_pass < max_passes) {
    out <- em_call(table, state$pair_post, tolerance = 0, passes = 1L, loglik = state$loglik)
    check_finite_run(table, state, 1L, out)
    state$converged <- state$converged || tolerance > abs(state$loglik - out$loglik)
    state[c("hap_freq", "pair_post", "loglik")] <- out[c("hap_freq", "pair_post", "loglik")]
    state$n_pass <- state$n_pass + 1L
    if (!is.null(progress)) progress(state$n_pass, state$loglik)
  }
  state
}

# One call of the routine running at most `passes` passes.
em_call <- function(table, pair_post, tolerance, passes, loglik) {
  out <- .C("em",
    tolerance = tolerance, max_pass = as.integer(passes + 1L), pass_count = 0L,
    converged = 0L, hap_freq = double(table$n_haps), n_pairs = table$n_pairs,
    pair_weight = table$pair_weight, pair_post = pair_post,
    pair_hap1 = table$pair_hap1, pair_hap2 = table$pair_hap2,
    pair_subject = table$pair_subject, subject_weight = table$subject_weight,
    subject_npairs = table$subject_npairs, n_subjects = table$n_subjects,
    loglik = loglik, n_haps = table$n_haps,
    NAOK = TRUE, PACKAGE = "tolvane"
  )
  if (out$pass_count == 0L) {
    stop("internal error: the native routine rejected the pair table", call. = FALSE)
  }
  out
}

elapsed <- function() proc.time()[[3L]]

# Chunks are sized by time, not by a fixed number of passes. Every .C call
# copies all its arguments, which costs several passes' worth of time on a
# large table; a chunk lasts long enough to make that copy a few percent of
# its time (and at least a quarter of a second), and short enough that an
# interrupt is honoured soon. The option tolvane.chunk_passes fixes the
# size instead. A run of at most `small_run` pair-passes in all (a few
# hundredths of a second) is one chunk, without the call that times the
# copy: a scan's windows are such runs, and that call cost a tenth of
# their EM; so is the first chunk of a longer run.
small_run <- 2^22
chunk_sizer <- function(table, max_passes = Inf) {
  fixed <- getOption("tolvane.chunk_passes")
  largest <- .Machine$integer.max - 2L
  if (!is.null(fixed)) {
    return(list(next_size = function(left) min(left, as.integer(fixed)), record = function(k, t) NULL))
  }
  if (as.double(table$n_pairs) * max_passes <= small_run) {
    return(list(next_size = function(left) as.integer(min(left, largest)), record = function(k, t) NULL))
  }
  # A run allowed more passes starts with a chunk of `small_run`
  # pair-passes, untimed: most runs converge within it, in one call. Only
  # a run that goes on times the copy (a call that runs no pass costs the
  # copy alone) and sizes its further chunks by time.
  timed <- NULL
  per_pass <- NULL
  copy <- target <- 0
  list(
    next_size = function(left) {
      if (is.null(timed)) {
        timed <<- FALSE
        return(as.integer(min(left, largest, max(1, floor(small_run / table$n_pairs)))))
      }
      if (!timed) {
        started <- elapsed()
        em_call(table, table$pair_post, tolerance = 0, passes = 0L, loglik = 0)
        copy <<- elapsed() - started
        target <<- max(0.25, 30 * copy)
        per_pass <<- per_pass %||% max(copy, 1e-6) # a first guess, replaced once a chunk has run
        timed <<- TRUE
      }
      k <- floor((target - copy) / per_pass)
      as.integer(min(left, largest, max(1, k)))
    },
    record = function(k, seconds) {
      if (isTRUE(timed) && seconds > 0.05) per_pass <<- max((seconds - copy) / k, 1e-9)
    }
  )
}

# A pass that takes a subject's probability to 0 leaves a log-likelihood
# that is not finite and posteriors of 0/0. Replays the chunk one pass at a
# time from its start to name the first subject concerned and the
# haplotypes its pairs needed. `table$subject_labels` and
# `table$hap_labels`, when not NULL, name the codes.
check_finite_run <- function(table, start, ran, out) {
  if (is.finite(out$loglik) && !anyNA(out$pair_post) && all(is.finite(out$hap_freq))) {
    return(invisible())
  }
  post <- start$pair_post
  loglik <- start$loglik
  for (pass in seq_len(ran)) {
    step <- em_call(table, post, tolerance = 0, passes = 1L, loglik = loglik)
    if (!is.finite(step$loglik) || anyNA(step$pair_post)) break
    post <- step$pair_post
    loglik <- step$loglik
  }
  stuck <- table$pair_subject[is.nan(step$pair_post)][1L]
  rows <- which(table$pair_subject == stuck)
  haps <- sort(unique(c(table$pair_hap1[rows], table$pair_hap2[rows])))
  lost <- haps[step$hap_freq[haps] == 0]
  why <- if (length(lost)) {
    sprintf("%s %s of its pairs lost all their frequency; their only support came from rows of small or zero 'weight'",
            if (length(lost) > 1L) "haplotypes" else "haplotype",
            paste(code_names(lost, table$hap_labels), collapse = ", "))
  } else {
    "the probabilities of its pairs underflowed to 0"
  }
  stop(errorCondition(
    sprintf("the estimate degenerated in pass %d: subject %s has probability 0, because %s",
            start$n_pass + pass, code_names(stuck, table$subject_labels), why),
    class = "tolvane_degenerate_error", subject = stuck, haplotypes = lost
  ))
}

# Codes as the user knows them: quoted labels, or the codes themselves.
code_names <- function(code, labels) {
  if (is.null(labels)) as.character(code) else sprintf("'%s'", labels[code])
}
