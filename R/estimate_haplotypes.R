estimate_haplotypes <- function(genotypes, ..., format = c("auto", "counts", "alleles", "strings"), alleles = NULL,
                                count = NULL, ploidy = 2L, markers = NULL, region = NULL, samples = NULL,
                                method = c("auto", "exact", "progressive"),
                                max_pairs = 4096L, min_freq = 0.001, block_size = 4L,
                                n_starts = 1L, tolerance = 1e-8, max_passes = 1000L,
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
  if (!is.null(ploidy)) g <- haploid_calls(g, ploidy)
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
  fit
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
# of a window's fit (lean_result()).
fit_genotypes <- function(g, settings, progress = FALSE, tables = TRUE, lean = FALSE) {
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
    em <- fit_pairs(pairs, patterns$count, settings, start = NULL, labels, tracker)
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
# within each pattern. Keeps the start of highest log-likelihood.
fit_pairs <- function(pairs, count, settings, start, labels, tracker) {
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
  starts <- numeric()
  for (s in seq_len(settings$n_starts)) {
    if (s > 1L) table$pair_post <- random_posteriors(pairs$pattern)
    em <- climb_to_maximum(table, tolerance, settings$max_passes, settings$on_interrupt,
                           progress = tracker$step, check = settings$check_maxima)
    tracker$finish()
    starts <- c(starts, em$loglik)
    if (is.null(best) || em$loglik > best$loglik) best <- em
    if (em$interrupted) break
  }
  best$starts <- starts
  best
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
