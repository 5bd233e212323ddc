# Haplotypes along a chromosome: one fit per window of neighbouring
# markers, mapped with future.apply so that the user's future::plan()
# decides where the windows run. The matrix is read and checked once; each
# window fits its columns of it. From a PLINK file, each chunk of windows
# reads its own markers where it runs.
scan_haplotypes <- function(genotypes, width, step = NULL, ..., windows = NULL, positions = NULL,
                            by = c("markers", "distance"), keep = c("lean", "all"), trait = NULL,
                            covariates = NULL, family = c("gaussian", "binomial"),
                            effect = c("additive", "dominant", "recessive"), min_count = 5, n_perm = 0) {
  call <- match.call()
  args <- scan_arguments(list(...))
  ploidy <- args$read$ploidy
  args$read$ploidy <- NULL
  if (!is.null(ploidy) && !is.null(trait)) refuse_ploidy("scan_haplotypes(trait = )")
  by <- match_choice(by, "by", c("markers", "distance"))
  keep <- match_choice(keep, "keep", c("lean", "all"))
  from_file <- is_genotype_path(genotypes)
  if (from_file) {
    source <- open_genotype_source(genotypes, args$file$region, args$file$samples)
    check_file_format(args$read$format)
    markers <- source$markers
    if (by == "distance" && is.null(windows)) need_source_positions(source, positions, "windows by distance")
    positions <- positions %||% source_positions(source)
    subjects <- source$subjects
    named <- TRUE
    # The windows' ploidy: that given, or the file's at each window's markers.
    args$read$ploidy <- check_ploidy(ploidy, list(subjects = subjects))
    args$read$file_ploidy <- is.null(ploidy)
  } else {
    if (length(args$file)) input_error("'region' and 'samples' choose from a genotype file, not a matrix")
    # A count-form matrix stays counts here: each chunk codes the alleles
    # of its own columns where it runs, so that they are neither built for
    # the whole matrix nor sent.
    if (!is.null(ploidy)) genotypes <- haploid_strings(genotypes, ploidy, args$read$format %||% "auto")
    g <- read_genotypes(genotypes, format = args$read$format %||% "auto", alleles = args$read$alleles,
                        count = args$read$count, empty_markers = "keep", counts_only = TRUE)
    g$ploidy <- check_ploidy(ploidy, g)
    if (!is.null(g$ploidy)) g <- haploid_calls(g, g$ploidy)
    markers <- g$markers
    subjects <- g$subjects
    named <- !(if (is.data.frame(genotypes)) .row_names_info(genotypes) < 0L else is.null(rownames(genotypes)))
  }
  # The trait, its covariates and their null model, checked once (NULL for
  # a plain scan).
  trait <- scan_trait_setup(trait, covariates, family, effect, min_count, n_perm, subjects, named, args$read)
  settings <- do.call(haplotype_settings, args$settings)
  positions <- marker_positions(positions, markers)
  if (is.null(windows)) {
    if (missing(width)) input_error("give 'width' (and 'step'), or the windows as 'windows'")
    windows <- if (by == "markers") windows_by_markers(length(markers), width, step %||% 1L)
               else windows_by_distance(positions, width, step %||% width)
  } else {
    windows <- check_windows(windows, markers)
  }

  # Markers without data fail the windows that hold them; markers with
  # little data are named once here rather than once per window (of a
  # PLINK file, whose markers are read where the windows run, not named).
  # The counts observed at each marker serve the warning and then every
  # chunk, which would otherwise count its columns again.
  if (!from_file) {
    g$observed <- scan_observed(g)
    warn_sparse_markers(g, g$observed)
  }

  p <- progressr::progressor(steps = length(windows))
  workers <- future::nbrOfWorkers()
  n_chunks <- chunk_count(length(windows), workers)
  seeds <- window_seeds(length(windows))
  chunks <- if (from_file) {
    n_chunks <- max(n_chunks, min(length(windows), ceiling(length(markers) / source_block_markers)))
    source_chunks(windows, source, args$read, seeds, n_chunks)
  } else {
    scan_chunks(windows, g, seeds, n_chunks)
  }
  # The chunks' own streams make future's seed only a formality that keeps
  # it from warning about random numbers.
  done <- map_on_workers(chunks, scan_chunk_worker, settings = settings, keep = keep,
                         progress = p, every = progress_every(length(windows)), trait = trait,
                         future.seed = TRUE, future.packages = "tolvane")
  done <- unname(done)
  fits <- unlist(lapply(done, `[[`, "fits"), recursive = FALSE)
  table <- window_table(windows, fits, markers, positions, numbers = do.call(cbind, lapply(done, `[[`, "numbers")),
                        errors = unlist(lapply(done, `[[`, "errors")))
  warn_haploid_calls(lapply(done, `[[`, "haploid_calls"))
  report_windows(table)
  out <- list(windows = table, fits = fits, markers = markers, positions = positions,
              settings = settings, keep = keep, workers = as.integer(workers), call = call)
  if (!is.null(trait)) {
    out$windows <- trait_columns(table, do.call(cbind, lapply(done, `[[`, "tests")),
                                 unlist(lapply(done, `[[`, "test_errors")), trait)
    largest <- if (trait$n_perm > 0L) do.call(pmax, c(unname(lapply(done, `[[`, "largest")), na.rm = TRUE))
    out$association <- list(family = trait$family, effect = trait$effect, min_count = trait$min_count,
                            n = sum(trait$usable), permutation = scan_wide(out$windows, largest, trait))
  }
  structure(out, class = "tolvane_scan")
}

# The arguments of estimate_haplotypes() that a scan passes on: those that
# read the matrix, and the settings of every fit.
scan_arguments <- function(dots) {
  read <- c("format", "alleles", "count", "ploidy")
  file <- c("region", "samples")
  # An interrupt stops a scan; the fits inside it have nothing to return.
  settings <- setdiff(names(formals(haplotype_settings)), "on_interrupt")
  given <- names(dots) %||% rep("", length(dots))
  if (!all(nzchar(given))) input_error("arguments of estimate_haplotypes() in '...' must be named")
  unknown <- setdiff(given, c(read, file, settings))
  if ("on_interrupt" %in% unknown) {
    input_error(paste(
      "a scan does not take 'on_interrupt': an interrupt stops the whole scan, whose windows run",
      "apart (perhaps on other workers), so no window's fit so far can be returned; to keep work",
      "from a long scan, scan shorter stretches of the markers in turn"))
  }
  if (length(unknown)) {
    meant <- nearest_name(unknown[1L], c(names(formals(scan_haplotypes)), read, settings))
    input_error("'%s' is not an argument of estimate_haplotypes() that a scan can pass on%s", unknown[1L],
                if (is.na(meant)) "" else sprintf(": did you mean '%s'?", meant))
  }
  defaults <- formals(estimate_haplotypes)[settings]
  values <- c(lapply(defaults, eval), list(on_interrupt = "stop"))
  values[intersect(given, settings)] <- dots[intersect(given, settings)]
  list(read = dots[intersect(given, read)], file = dots[intersect(given, file)], settings = values)
}

# Markers i .. i + width - 1 for i = 1, 1 + step, ... while inside the matrix.
windows_by_markers <- function(n_markers, width, step) {
  width <- check_count(width, "width", lower = 1)
  step <- check_count(step, "step", lower = 1)
  if (width > n_markers) input_error("'width' is %d but the genotypes have %d markers", width, n_markers)
  starts <- seq.int(1L, n_markers - width + 1L, by = step)
  lapply(starts, function(i) i:(i + width - 1L))
}

# Markers whose positions lie in [s, s + width) for s = the first
# position, then every 'step' further, while s lies before the last
# position; windows that hold no marker, or the same markers as another,
# are left out. As s moves on, a window changes only when its start or its
# end passes a marker, so m markers give at most 2m - 1 distinct windows:
# a step that would start more than max_starts_per_marker times as many
# windows as there are markers (and more than min_allowed_starts, which take
# a fraction of a second whatever the markers) only repeats windows or
# finds them empty, at a cost in memory that grows without bound as the step
# shrinks, and is refused.
max_starts_per_marker <- 10
min_allowed_starts <- 1e6

windows_by_distance <- function(positions, width, step) {
  if (is.null(positions)) input_error("windows by distance need 'positions'")
  width <- check_number(width, "width", lower = 0)
  step <- check_number(step, "step", lower = 0)
  if (!(width > 0) || !(step > 0)) input_error("'width' and 'step' must be positive distances")
  if (!is.finite(width) || !is.finite(step)) {
    input_error("'width' and 'step' must be finite distances, not %s", format(if (is.finite(width)) step else width))
  }
  span <- positions[length(positions)] - positions[1L]
  n_starts <- floor(span / step) + 1
  allowed <- max(max_starts_per_marker * length(positions), min_allowed_starts)
  if (n_starts > allowed) {
    size_error(paste(
      "'step' %s would start %s windows over a span of %s, but %d markers allow at most %s",
      "(%s per marker, or a million; they hold at most %d distinct windows); use a step of at least %s"
    ), format(step), count_text(n_starts), format(span), length(positions), count_text(allowed),
    format(max_starts_per_marker), 2L * length(positions) - 1L, format(round_up(span / (allowed - 1))))
  }
  starts <- seq(positions[1L], positions[length(positions)], by = step)
  first <- findInterval(starts, positions, left.open = TRUE) + 1L
  last <- findInterval(starts + width, positions, left.open = TRUE)
  # Each distinct window once, at its first start.
  keep <- last >= first & !duplicated(first * (length(positions) + 1) + last)
  Map(seq.int, first[keep], last[keep])
}

# Up to three significant digits, rounded up.
round_up <- function(x) {
  unit <- 10^(floor(log10(x)) - 2)
  ceiling(x / unit) * unit
}

check_windows <- function(windows, markers) {
  if (is.data.frame(windows)) windows <- windows_of_blocks(windows, markers)
  if (!is.list(windows) || !length(windows)) {
    input_error("'windows' must be a list of column indices or marker names")
  }
  lapply(seq_along(windows), function(w) {
    x <- windows[[w]]
    cols <- if (is.character(x)) match(x, markers) else x
    if (!is.numeric(cols) || !length(cols) || anyNA(cols) || any(cols < 1 | cols > length(markers) | cols != trunc(cols))) {
      input_error("'windows' element %d names %s that the genotypes do not have", w,
                  if (is.character(x)) sprintf("marker '%s'", x[is.na(cols)][1L]) else "a column")
    }
    if (anyDuplicated(cols)) input_error("'windows' element %d repeats a marker", w)
    as.integer(cols)
  })
}

# One window: its columns of the checked genotypes, fitted; a failure is
# recorded in place of the fit, so that it costs no other window.
scan_window <- function(cols, g, settings, keep, trait = NULL, perms = NULL) {
  seed <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  fit <- tryCatch({
    # Only a window with a marker unobserved has anything to refuse, from
    # its alleles. The others collapse their states (of integers, folding
    # into one exact key), whose patterns' alleles come from the states:
    # they need no columns of the allele matrices.
    unobserved <- is.null(g$observed) || any(g$observed[cols] == 0)
    coded <- !unobserved && !is.null(g$state_bases) && prod(g$state_bases[cols]) <= 2^53
    ploidy <- window_ploidy(g, cols)
    if (!is.null(ploidy)) {
      # The trait's tests model two haplotypes per subject.
      if (!is.null(trait)) refuse_ploidy("scan_haplotypes(trait = )")
      # Haploid subjects collapse apart from the diploid ones, from the
      # alleles; the fit is made lean below.
      window <- genotype_columns(g, cols)
      window$states <- window$state_bases <- NULL
      if (unobserved) check_marker_data(window)
      fit_with_ploidy(window, ploidy, settings)
    } else {
      window <- genotype_columns(g, cols, alleles = !coded)
      if (unobserved) check_marker_data(window)
      fit_genotypes(window, settings, tables = keep == "all", lean = keep == "lean", score = !is.null(trait))
    }
  }, error = function(e) conditionMessage(e))
  if (is.character(fit)) {
    failed <- list(error = fit, seed = seed)
    if (!is.null(trait)) failed$test <- failed_test("the window's fit failed", trait)
    return(failed)
  }
  test <- if (!is.null(trait)) window_test(fit$score_data, trait, perms, settings)
  fit$score_data <- NULL
  if (keep == "lean") fit <- lean_fit(fit)
  # A kept window of a file holds its markers as the file gives them, for
  # write_haplotypes().
  else if (!is.null(g$markers_table)) fit <- record_file_markers(fit, marker_table_columns(g$markers_table, cols))
  fit$seed <- seed
  fit$test <- test
  fit
}

# Subjects observed at each marker, as observed_subjects() counts them:
# of an integer count matrix natively, in one pass; otherwise, with every
# count 1, without a matrix of doubles of the whole size.
scan_observed <- function(g) {
  if (is.integer(g$counts) && is.integer(g$count)) return(observed_counts(g))
  if (native_collapse_applies(g) || !all(g$count == 1L)) return(observed_subjects(g))
  colSums(!is.na(g$allele1 %||% g$counts))
}

# The columns `cols` of the genotypes (of the alleles, or of the counts
# where the alleles are not yet coded); without `alleles`, none of the
# allele matrices.
genotype_columns <- function(g, cols, alleles = TRUE) {
  if (!alleles) {
    g$allele1 <- g$allele2 <- NULL
  } else if (!is.null(g$allele1)) {
    g$allele1 <- matrix_columns(g$allele1, cols)
    g$allele2 <- matrix_columns(g$allele2, cols)
  }
  if (!is.null(g$counts)) g$counts <- matrix_columns(g$counts, cols)
  if (!is.null(g$states)) g$states <- g$states[cols]
  g$n_alleles <- g$n_alleles[cols]
  g$alleles <- g$alleles[cols]
  g$markers <- g$markers[cols]
  g
}

# x[, cols, drop = FALSE], of an integer matrix natively: a scan takes a
# window's columns this way for every window, where R's indexing costs a
# few times the copy.
matrix_columns <- function(x, cols) {
  if (is.integer(x) && is.integer(cols)) return(.Call(C_tolvane_fast_columns$address, x, cols))
  x[, cols, drop = FALSE]
}

# A window's fit without its per-pattern and per-subject tables (a lean
# fit_genotypes() has no more than these, and its timings).
lean_fit <- function(fit) {
  fit[c("haplotypes", "freq_below", "loglik", "starts", "n_pass", "converged", "n_subjects",
        "n_counted", "n_uninformative", "n_patterns", "n_pairs", "n_haps", "markers", "method",
        "approximate", "dropped_mass", "maximum")]
}

# A window's haplotypes of this frequency or more count as common.
common_freq <- 0.01

# One row per window: where it lies and what its fit found. Diversity is
# 1 - sum p^2 of the estimated frequencies, the chance that two haplotypes
# drawn at random differ, which lies in [0, 1]. Nei's small-sample value
# 2n / (2n - 1) (1 - sum p^2) over the 2n haplotypes of the n counted
# subjects has a column of its own: it exceeds 1 where EM spreads the
# frequency so thinly that sum p^2 < 1 / (2n), which an unbiased estimate
# of a probability may do. The chunks of a scan give the fits' numbers and
# errors as they return.
window_table <- function(windows, fits, markers, positions,
                         numbers = vapply(fits, window_numbers, numeric(10)), errors = window_errors(fits)) {
  # One pass over the fits, a column of numbers per window (NA for a
  # failed one): far fewer calls than a pass per statistic.
  first <- vapply(windows, `[`, 0L, 1L)
  last <- vapply(windows, function(w) w[length(w)], 0L)
  n <- numbers[1L, ]
  table <- data.frame(
    first = markers[first], last = markers[last], n_markers = lengths(windows),
    # Subjects as counted (`count`), as the diversity counts them, not rows.
    subjects = n,
    haplotypes = numbers[2L, ], common = numbers[3L, ], top_freq = numbers[4L, ],
    diversity = 1 - numbers[5L, ],
    diversity_nei = 2 * n / (2 * n - 1) * (1 - numbers[5L, ]),
    loglik = numbers[6L, ], n_pass = numbers[7L, ],
    converged = numbers[8L, ] == 1,
    approximate = numbers[9L, ] == 1,
    # Whether the estimate is verified as a maximum (maxima.R).
    maximum = numbers[10L, ] == 1,
    error = errors,
    stringsAsFactors = FALSE
  )
  if (!is.null(positions)) {
    table <- cbind(table[1:2], start = positions[first], end = positions[last], table[-(1:2)])
  }
  attr(table, "diversity") <- paste("haplotype diversity, 1 - sum of squared frequencies; diversity_nei:",
                                     "Nei's 2n/(2n - 1) (1 - sum of squared frequencies)")
  table
}

# A window's numbers for its row of the table: subjects counted,
# haplotypes, common ones, the top frequency, the sum of squared
# frequencies, log-likelihood and passes, then whether it converged, is
# approximate and is verified as a maximum (1 or 0).
window_numbers <- function(f) {
  flags <- c(isTRUE(f$converged), isTRUE(f$approximate), identical(f$maximum, "verified"))
  if (!is.null(f$error)) return(c(rep(NA_real_, 7L), flags))
  freq <- f$haplotypes$freq
  c(as.double(f$n_counted), nrow(f$haplotypes), sum(freq >= common_freq), freq[1L], sum(freq^2),
    f$loglik, f$n_pass, flags)
}

# Each window's error, NA for a fit.
window_errors <- function(fits) vapply(fits, function(f) f$error %||% NA_character_, "")

# One warning for all the windows that failed, one for all that did not
# converge.
report_windows <- function(table) {
  failed <- !is.na(table$error)
  if (any(failed)) {
    warning(warningCondition(
      sprintf("%d of %d windows failed (the first, %s..%s: %s); see the 'error' column",
              sum(failed), nrow(table), table$first[failed][1L], table$last[failed][1L],
              table$error[failed][1L]),
      class = "tolvane_window_warning"))
  }
  unconverged <- !failed & !table$converged
  if (any(unconverged)) {
    convergence_warning("EM did not converge in %d of %d windows; see the 'converged' column",
                        sum(unconverged), nrow(table))
  }
  # Converged windows whose estimate is not verified as a maximum.
  unverified <- !failed & table$converged & !table$maximum
  if (any(unverified)) {
    warning(warningCondition(
      sprintf("the estimate is not verified as a maximum of the likelihood in %d of %d windows; see the 'maximum' column",
              sum(unverified), nrow(table)),
      class = "tolvane_maximum_warning", call = NULL
    ))
  }
}
