# Windows are mapped in contiguous chunks, each carrying only the columns
# its windows use, so that what crosses to a worker is of the size of its
# windows, not of the whole matrix. Each window has its own random number
# stream, drawn in window order before any chunk runs, so that a window's
# fit does not depend on the chunks, the plan or the number of workers.

# A few chunks per worker. future.apply sends each worker one future of
# consecutive chunks (its default scheduling): on 4 and 8 workers, two or
# four futures a worker, each one more round trip, were no faster
# (2,000 x 2,000 in windows of 5).
chunk_count <- function(n_windows, workers) {
  if (!is.finite(workers)) return(n_windows)
  as.integer(min(n_windows, 4 * workers))
}

# What a chunk carries: the genotypes its windows fit, once (the counts of
# the count form, uncoded, otherwise the alleles) and, when the whole matrix
# was counted once (g$observed), its markers' observed subjects; no row
# names, which the fits do not read. Row names go from each chunk's own
# columns: dropped from the whole matrix, they would copy it.
scan_chunks <- function(windows, g, seeds, n_chunks) {
  index <- seq_along(windows)
  if (!is.null(g$allele1)) g$counts <- NULL
  if (n_chunks <= 1L) return(list(list(g = without_row_names(g), windows = windows, seeds = seeds)))
  groups <- split(index, ceiling(index * n_chunks / length(index)))
  lapply(groups, function(w) {
    cols <- sort(unique(unlist(windows[w], use.names = FALSE)))
    part <- genotype_columns(g[setdiff(names(g), "counts")], cols)
    if (!is.null(g$counts)) part$counts <- pack_counts(g$counts, cols)
    part$observed <- g$observed[cols]
    list(g = without_row_names(part), windows = lapply(windows[w], match, cols), seeds = seeds[w])
  })
}

without_row_names <- function(g) {
  for (x in c("allele1", "allele2", "counts")) if (is.matrix(g[[x]]) && !is.null(rownames(g[[x]]))) rownames(g[[x]]) <- NULL
  g
}

# A chunk's columns of an integer count matrix, two bits a genotype (0, 1,
# 2, or 3 for NA): a sixteenth of the integers that would cross to its
# worker; other matrices as they are. Without row names, as every chunk.
pack_counts <- function(x, cols) {
  cols <- as.integer(cols)
  bits <- if (is.integer(x)) .Call(C_tolvane_fast_pack_columns$address, x, cols)
  if (is.null(bits)) return(matrix_columns(x, cols))
  names <- dimnames(x)
  if (!is.null(names)) names[1L] <- list(NULL)
  if (!is.null(names[[2L]])) names[[2L]] <- names[[2L]][cols]
  structure(list(bits = bits, n = nrow(x), k = length(cols), dimnames = names), class = "tolvane_packed_counts")
}

# The chunk's count matrix where it runs, as matrix_columns() would take it.
unpack_counts <- function(packed) {
  x <- .Call(C_tolvane_fast_unpack_columns$address, packed$bits, packed$n, packed$k)
  if (!is.null(packed$dimnames)) dimnames(x) <- packed$dimnames
  x
}

# One L'Ecuyer-CMRG stream per window, the streams consecutive from a start
# drawn from the session's generator (so set.seed() reproduces a scan).
# The six seed values lie in [1, 2^31 - 1], inside both moduli of the
# generator and never all zero.
window_seeds <- function(n) {
  seed <- c(10407L, sample.int(.Machine$integer.max, 6L, replace = TRUE))
  seeds <- vector("list", n)
  for (i in seq_len(n)) {
    seeds[[i]] <- seed
    seed <- parallel::nextRNGStream(seed)
  }
  seeds
}

# What future_lapply() maps: scan_chunk_rows(), looked up where it runs.
# Given the function itself, future searches its body for globals and
# ships the package functions it finds with every future, which took a
# scan of 2,000 windows of 5 markers on 4 workers from 0.65 s to 1.6 s
# (bench/bench_scan.R).
scan_chunk_worker <- function(chunk, ...) get("scan_chunk_rows", envir = asNamespace("tolvane"))(chunk, ...)

# A chunk's fits, and their numbers and errors for the scan's table,
# gathered where the chunks run in parallel rather than for every window in
# the session that combines them.
scan_chunk_rows <- function(chunk, ..., trait = NULL) {
  fits <- scan_chunk(chunk, ..., trait = trait)
  out <- list(fits = fits, numbers = vapply(fits, window_numbers, numeric(10)), errors = window_errors(fits),
              haploid_calls = attr(fits, "haploid_calls"))
  if (is.null(trait)) return(out)
  # The windows' tests leave their fits for the table's columns.
  tests <- lapply(fits, `[[`, "test")
  out$fits <- lapply(fits, function(f) f[names(f) != "test"])
  out$tests <- vapply(tests, `[[`, numeric(4), "numbers")
  out$test_errors <- vapply(tests, `[[`, "", "error")
  out$largest <- largest_permuted(tests, trait$n_perm)
  out
}

# Progress is signalled every `every` windows and at the chunk's end: a
# signal from a worker costs about as much as a small window's fit.
scan_chunk <- function(chunk, settings, keep, progress, every, trait = NULL) {
  g <- chunk_genotypes(chunk)
  # Heterozygous calls where a file makes its subject haploid are set
  # missing here and counted for the scan's one warning.
  cleared <- if (!is.null(g$haploid)) clear_haploid_calls(g, g$haploid %in% TRUE, offset = chunk$source$offset %||% 0L)
  if (!is.null(cleared)) g <- cleared$g
  if (is.null(g$allele1)) g[c("allele1", "allele2")] <- count_alleles(g$counts)[c("allele1", "allele2")]
  # Once for all the chunk's windows: the genotype states and the subjects
  # observed at each marker. The fits read the alleles, not the counts, and
  # name subjects from g$subjects, not from row names that every window's
  # columns would copy.
  g$states <- chunk_states(g)
  # Whether every allele label is one character, so that no window's
  # haplotype labels need a separator (window_separator()).
  g$one_char_alleles <- all(nchar(unlist(g$alleles), type = "chars") == 1L)
  # Bases of the states' keys, where every marker's states are integers,
  # for the windows that collapse them natively (scan_window()).
  if (all(vapply(g$states, is.integer, NA))) g$state_bases <- as.double(g$n_alleles) * (g$n_alleles + 1) / 2 + 1
  g$observed <- g$observed %||% observed_subjects(g)
  g$counts <- NULL
  rownames(g$allele1) <- rownames(g$allele2) <- NULL
  n <- length(chunk$windows)
  # The replicates' permutations of a trait, the same in every chunk.
  perms <- trait_permutations(trait)
  fits <- lapply(seq_len(n), function(w) {
    assign(".Random.seed", chunk$seeds[[w]], envir = globalenv())
    fit <- scan_window(chunk$windows[[w]], g, settings, keep, trait, perms)
    if (w %% every == 0L) progress(amount = every)
    else if (w == n) progress(amount = n %% every)
    fit
  })
  attr(fits, "haploid_calls") <- cleared$calls
  fits
}

# About 200 progress signals in all, whatever the number of windows.
progress_every <- function(n_windows) max(1L, as.integer(ceiling(n_windows / 200)))
