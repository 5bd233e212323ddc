estimate_haplotypes <- function(genotypes, ..., format = c("auto", "counts", "alleles", "strings"), alleles = NULL,
                                count = NULL, ploidy = 2L, markers = NULL, region = NULL, samples = NULL,
                                method = c("auto", "exact", "progressive"),
                                max_pairs = 4096L, min_freq = 0.001, block_size = 4L,
                                n_starts = 1L, tolerance = 1e-8, max_passes = 100000L,
                                report_freq = 1e-8, on_interrupt = c("stop", "return"),
                                phase = c("ignore", "known")) {
  started <- elapsed()
  call <- match.call()
  check_dots(match.call(expand.dots = FALSE)$..., "estimate_haplotypes", 1L)
  settings <- haplotype_settings(method, max_pairs, min_freq, block_size, n_starts, tolerance,
                                 max_passes, report_freq, on_interrupt)
  phase <- match_choice(phase, "phase", c("ignore", "known"))
  if (!missing(ploidy)) genotypes <- haploid_strings(genotypes, ploidy, format[1L])
  g <- fit_input(genotypes, markers, format, alleles, count, region, samples, file_ploidy = missing(ploidy),
                 phase = phase == "known")
  # A reader that knows the subjects' ploidy leaves it in g$ploidy.
  ploidy <- check_ploidy(if (missing(ploidy)) g$ploidy %||% ploidy else ploidy, g)
  first <- if (phase == "known") g$first %||% phased_first_alleles(genotypes, g)
  if (!is.null(ploidy)) g <- haploid_calls(g, ploidy, table = is.matrix(genotypes) || is.data.frame(genotypes))
  warn_sparse_markers(g, check_marker_data(g))
  checked <- elapsed() - started
  fit <- if (!is.null(ploidy)) fit_with_ploidy(g, ploidy, settings, progress = TRUE, first = first)
         else if (!is.null(first)) fit_known_phase(g, first, settings, progress = TRUE)
         else fit_genotypes(g, settings, progress = TRUE)
  fit$seconds <- c(check = checked, fit$seconds)
  fit <- record_file_markers(fit, g$markers_table)
  fit$call <- call
  report_stop(fit, settings$tolerance)
  report_maximum(fit, settings$tolerance)
  report_search(fit)
  fit
}

# A verified fit whose search for a higher maximum (the screened starts)
# 'max_passes' cut short says so: it is the best maximum found in its
# passes, perhaps not the best the default finds.
report_search <- function(fit) {
  if (!isTRUE(fit$search_cut) || fit$maximum != "verified") return(invisible())
  warning(warningCondition(
    sprintf(paste("'max_passes' ran out (%s passes) before the search for a higher maximum ended: the fit is the",
                  "best verified maximum found in its passes; raise 'max_passes' for the whole search"),
            format(fit$n_pass, big.mark = ",")),
    class = "tolvane_search_warning", call = NULL
  ))
}

# A fit that stops where it cannot show a maximum says so, unless
# report_stop() has already said that EM stopped short (interrupted, or
# not converged under a positive tolerance).
report_maximum <- function(fit, tolerance) {
  if (fit$maximum == "verified" || fit$interrupted || (!fit$converged && tolerance > 0)) return(invisible())
  warning(warningCondition(
    sprintf("the estimate is not verified as a maximum of the likelihood: %s", fit$maximum_note),
    class = "tolvane_maximum_warning", call = NULL
  ))
}

# The settings of a genotype fit, checked once (a scan checks them once for
# all its windows).
haplotype_settings <- function(method, max_pairs, min_freq, block_size, n_starts, tolerance,
                               max_passes, report_freq, on_interrupt) {
  list(
    method = match_choice(method, "method", c("auto", "exact", "progressive")),
    max_pairs = check_count(max_pairs, "max_pairs", lower = 1),
    min_freq = check_fraction(min_freq, "min_freq"),
    block_size = check_count(block_size, "block_size", lower = 1),
    n_starts = check_starts(n_starts),
    tolerance = check_number(tolerance, "tolerance", lower = 0),
    max_passes = check_count(max_passes, "max_passes", lower = 1),
    report_freq = check_fraction(report_freq, "report_freq"),
    on_interrupt = match_choice(on_interrupt, "on_interrupt", c("stop", "return")),
    # Every run is checked to second order (maxima.R); FALSE keeps EM's
    # first stationary point, for comparison.
    check_maxima = TRUE
  )
}

check_fraction <- function(x, arg) {
  x <- check_number(x, arg, lower = 0)
  if (x > 1) input_error("'%s' must lie in 0..1, not %s", arg, format(x))
  x
}

# Genotypes read by read_genotypes() to a fitted "tolvane_haplotypes"
# object: collapse, count the candidate pairs, enumerate them (or insert
# the markers progressively), run EM from every start, build the result.
# Markers without data are the callers' to refuse (check_marker_data()):
# a fit of a subset of the subjects may have none at a marker, which then
# changes no likelihood. With `lean`, the result is only what a scan keeps
# of a window's fit (lean_result()). With `score`, the fit also holds what
# a scan window's score test takes of it (score_data(), in scan_trait.R).
fit_genotypes <- function(g, settings, progress = FALSE, tables = TRUE, lean = FALSE, score = FALSE) {
  clock <- stage_clock()
  patterns <- collapse_patterns(g)
  clock$lap("collapse")
  if (!length(patterns$count)) {
    input_error("'genotypes' holds no information: every subject is missing at every marker or has count 0")
  }
  n_pairs <- count_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles)
  method <- settings$method
  exact_bytes <- if (method != "progressive") exact_fit_bytes(patterns, n_pairs)
  # "auto" takes full enumeration only where it fits, which the size check
  # would find again.
  checked <- method == "auto"
  if (checked) {
    method <- if (max(n_pairs) <= settings$max_pairs && exact_fits(exact_bytes)) "exact" else "progressive"
  }
  blocks <- if (method == "exact") 1L else progressive_fits(length(g$markers), settings$block_size)
  tracker <- fit_progress(if (progress) blocks * settings$n_starts else 0L, settings$max_passes)
  labels <- g$subjects[patterns$first]
  seed <- if (settings$n_starts > 1L) random_seed() else NULL

  if (method == "exact") {
    if (!checked) check_exact_size(n_pairs, exact_bytes)
    pairs <- enumerate_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles, n_pairs = n_pairs)
    clock$lap("enumerate")
    screened <- screened_starts(length(g$markers), settings$n_starts)
    budget <- pass_budget(settings$max_passes)
    guide <- if (screened > 0L && length(g$markers) >= guide_markers) {
      progressive_guide(patterns, pairs, settings, labels, budget)
    }
    # An interrupt during the guide ends the fit there: no pass is left
    # for the starts, and the fit is interrupted.
    if (isTRUE(guide$interrupted)) budget$left <- 0L
    em <- fit_pairs(pairs, patterns$count, settings, start = NULL, labels, tracker, budget,
                    screened = screened, guide = guide$pair_post)
    em$n_pass <- em$n_pass + (guide$n_pass %||% 0L)
    if (isTRUE(guide$interrupted)) em$interrupted <- TRUE
    em$dropped_mass <- 0
    clock$lap("em")
  } else {
    progressive <- fit_progressive(patterns, settings, labels, tracker)
    pairs <- progressive$pairs
    em <- progressive$em
    clock$lap("progressive")
  }
  fit <- if (lean) lean_result(g, patterns, pairs, em, method, settings)
         else new_tolvane_haplotypes(g, patterns, pairs, em, method, settings, seed, tables)
  if (score) fit$score_data <- score_data(g, patterns, pairs, em)
  clock$lap("result")
  fit$seconds <- clock$laps()
  fit
}

# Seconds spent in each stage of a fit.
stage_clock <- function() {
  last <- elapsed()
  laps <- numeric()
  list(
    lap = function(stage) {
      now <- elapsed()
      laps[[stage]] <<- now - last
      last <<- now
    },
    laps = function() laps
  )
}

# The state of R's random number generator before the random starts draw
# from it, so that assigning it to .Random.seed reproduces the fit.
random_seed <- function() {
  if (!exists(".Random.seed", envir = globalenv(), inherits = FALSE)) stats::runif(1L)
  get(".Random.seed", envir = globalenv(), inherits = FALSE)
}

# EM on a table of candidate pairs of the patterns: every row's weight and
# every pattern's log-likelihood weight is the pattern's count, so the
# log-likelihood is that of the genotypes, sum over subjects of log P(G).
# The tolerance applies per subject. Start 1 is `start` (uniform within
# each pattern by default); further starts draw posteriors at random
# within each pattern. Keeps the start of highest log-likelihood. Every
# pass is drawn from `budget` (pass_budget()), which a fit shares among
# all its starts, blocks and paths; a start that finds no pass left is not
# run, and `n_pass` is the passes of every start run.
fit_pairs <- function(pairs, count, settings, start, labels, tracker,
                      budget = pass_budget(settings$max_passes), screened = 0L, guide = NULL) {
  npairs <- tabulate(pairs$pattern, length(count))
  table <- list(
    n_pairs = length(pairs$pattern), pair_weight = as.double(count[pairs$pattern]),
    pair_post = start %||% (1 / npairs[pairs$pattern]),
    pair_hap1 = pairs$hap1, pair_hap2 = pairs$hap2, pair_subject = pairs$pattern,
    subject_weight = count, subject_npairs = npairs, n_subjects = length(count),
    n_haps = nrow(pairs$haplotypes), subject_labels = labels, hap_labels = NULL
  )
  tolerance <- settings$tolerance * sum(as.double(count))
  best <- NULL
  # Whether 'max_passes' ended the search for a higher maximum early.
  cut <- FALSE
  starts <- numeric()
  passes <- 0L
  for (s in seq_len(settings$n_starts)) {
    if (s > 1L) {
      if (budget$left < 1L) {
        tracker$finish()
        next
      }
      table$pair_post <- random_posteriors(pairs$pattern)
    }
    em <- if (budget$left < 1L) unfitted_state(table) else {
      climb_to_maximum(table, tolerance, budget$left, settings$on_interrupt,
                       progress = tracker$step, check = settings$check_maxima)
    }
    budget$left <- budget$left - em$n_pass
    passes <- passes + em$n_pass
    tracker$finish()
    starts <- c(starts, em$loglik)
    if (is.null(best) || em$loglik > best$loglik) best <- em
    if (em$interrupted) break
  }
  # The screened starts (screened_starts.R) after the user's, the guide's
  # posteriors (progressive_guide()) first when given, none once the passes
  # run out. Their best maximum replaces the best fit's where it is
  # higher by more than rounding could explain.
  if (!best$interrupted && (screened > 0L || !is.null(guide))) {
    guided <- as.integer(!is.null(guide))
    start <- function(k) if (k <= guided) guide else screened_posteriors(pairs, k - guided)
    climbed <- climb_screened(table, screened + guided, start, tolerance, budget, settings, reference = best$loglik)
    passes <- passes + climbed$passes
    if (climbed$interrupted) best$interrupted <- TRUE
    cut <- climbed$cut
    em <- climbed$best
    if (!is.null(em) && !climbed$interrupted && em$loglik > best$loglik + 1e-9 * (1 + abs(best$loglik))) {
      best <- em
    }
  }
  # From the winner, moves that gather subjects on a haplotype, to higher
  # maxima (gather_moves.R), on the tables that take the screened starts.
  if (screened > 0L && settings$check_maxima && !best$interrupted) {
    moved <- climb_by_gathering(table, best, tolerance, budget, settings)
    best <- moved$best
    passes <- passes + moved$passes
  }
  best$starts <- starts
  best$n_pass <- passes
  best$search_cut <- cut && !best$interrupted
  best
}

# The start from progressive insertion (progressive_guide()) from 9
# markers on: below, the screened starts and the gathering moves reach the
# best maxima of the benchmark's designs without it.
guide_markers <- 9L

# A start for the full table from progressive insertion (both marker
# orders, every block checked as a fit of its own is, so that its point
# is the maximum progressive insertion reports): over many markers its
# pruning keeps the haplotypes of the common ones' blocks and so often
# reaches a higher maximum than EM from the full table's starts, which
# spread mass over recombinants.
# Its frequencies, mixed with 1e-4 of the uniform over the table's
# haplotypes so that none the pruning lost starts at 0 (EM cannot grow a
# haplotype from 0), give the pairs' posteriors c f_a f_b / P_s. Its
# passes are drawn from `budget` and returned as `n_pass`; NULL when no
# pass is left, and no posteriors but `interrupted` when it was
# interrupted.
progressive_guide <- function(patterns, pairs, settings, labels, budget) {
  if (budget$left < 1L) return(NULL)
  path <- fit_progressive(patterns, settings, labels, fit_progress(0L, 0L), budget)
  if (path$em$interrupted) return(list(pair_post = NULL, n_pass = path$em$n_pass, interrupted = TRUE))
  key <- function(h) do.call(paste, c(as.data.frame(h), sep = "\r"))
  at <- match(key(pairs$haplotypes), key(path$pairs$haplotypes))
  f <- path$em$hap_freq[at]
  f[is.na(f)] <- 0
  f <- (1 - 1e-4) * f / sum(f) + 1e-4 / length(f)
  c2 <- 2 - (pairs$hap1 == pairs$hap2)
  joint <- c2 * f[pairs$hap1] * f[pairs$hap2]
  list(pair_post = joint / rowsum(joint, pairs$pattern, reorder = TRUE)[pairs$pattern], n_pass = path$em$n_pass)
}

# The passes one fit may still run, shared by reference among its parts.
pass_budget <- function(max_passes) {
  budget <- new.env(parent = emptyenv())
  budget$left <- as.integer(max_passes)
  budget
}

# A table reached with no pass left: the frequencies its posteriors give
# (EM's M step), with the posteriors and log-likelihood of those
# frequencies, not converged, and no pass counted.
unfitted_state <- function(table) {
  model <- likelihood_model(table)
  mass <- table$pair_weight * table$pair_post
  freq <- by_haplotype(model, mass, mass) / (2 * sum(mass))
  list(hap_freq = freq, pair_post = pair_posteriors(model, freq), loglik = model_loglik(model, freq),
       n_pass = 0L, converged = FALSE, interrupted = FALSE, escapes = 0L, maximum = "not verified",
       maximum_note = "'max_passes' ran out before this fit", stationarity = NA_real_)
}

# Posteriors drawn uniformly and normalised within each pattern.
random_posteriors <- function(pattern) {
  u <- stats::runif(length(pattern))
  u / rowsum(u, pattern, reorder = TRUE)[pattern]
}

# Progress of a genotype fit through progressr: one unit per pass that may
# run, over every fit (starts, blocks), advanced past the unused passes
# when a fit stops early.
fit_progress <- function(fits, max_passes, envir = parent.frame()) {
  if (fits == 0L) return(list(step = NULL, finish = function() NULL))
  p <- progressr::progressor(steps = fits * max_passes, envir = envir)
  done <- 0L
  list(
    step = function(n_pass, loglik) {
      p(amount = n_pass - done, message = sprintf("pass %d, log-likelihood %.6f", n_pass, loglik))
      done <<- n_pass
    },
    finish = function() {
      p(amount = max(0L, max_passes - done))
      done <<- 0L
    }
  )
}
