# Windows along a chromosome: each window is the fit of its markers, under
# any future plan.

founders <- matrix(c(0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1,
                     1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0,
                     0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1,
                     1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0), 4, byrow = TRUE)
g <- draw_genotypes(founders, c(0.4, 0.3, 0.2, 0.1), n = 120, missing = 0.05, seed = 4)

without_rows <- function(x) {
  rownames(x) <- NULL
  x
}

# The numbers of two fits, without their calls.
fit_numbers <- function(fit) fit[c("haplotypes", "loglik", "n_pass", "converged", "starts", "seed")]

test_that("a window is the fit of estimate_haplotypes() on its markers", {
  scan <- scan_haplotypes(g, width = 4, step = 3)
  expect_identical(nrow(scan$windows), 3L)
  expect_identical(scan$windows$first, c("M1", "M4", "M7"))
  expect_identical(scan$windows$last, c("M4", "M7", "M10"))
  for (w in 1:3) {
    cols <- (3 * w - 2):(3 * w + 1)
    alone <- estimate_haplotypes(g[, cols])
    expect_identical(scan$fits[[w]]$haplotypes, alone$haplotypes)
    expect_identical(scan$fits[[w]]$loglik, alone$loglik)
  }
  expect_null(scan$fits[[1]]$pairs) # lean by default
  full <- scan_haplotypes(g, windows = list(1:3, c("M5", "M2")), keep = "all")
  expect_s3_class(full$fits[[1]], "tolvane_haplotypes")
  expect_identical(full$fits[[2]]$markers, c("M5", "M2"))

  # The diversity, and Nei's, from the reported frequencies.
  f <- scan$fits[[2]]$haplotypes$freq
  n <- scan$fits[[2]]$n_counted
  expect_equal(scan$windows$diversity[2], 1 - sum(f^2))
  expect_equal(scan$windows$diversity_nei[2], 2 * n / (2 * n - 1) * (1 - sum(f^2)))
  expect_equal(scan$windows$common[2], sum(f >= 0.01))
  expect_identical(nrow(scan_haplotypes(g, width = 12)$windows), 1L)
  expect_identical(nrow(scan_haplotypes(g, width = 5)$windows), 8L)
})

test_that("random starts follow the seed each window records", {
  set.seed(8)
  scan <- scan_haplotypes(g, width = 3, step = 4, n_starts = 3)
  for (w in seq_along(scan$fits)) {
    assign(".Random.seed", scan$fits[[w]]$seed, envir = globalenv())
    alone <- estimate_haplotypes(g[, (4 * w - 3):(4 * w - 1)], n_starts = 3)
    expect_identical(alone$starts, scan$fits[[w]]$starts)
    expect_identical(alone$haplotypes, scan$fits[[w]]$haplotypes)
  }
})

test_that("chunks carry only their windows' columns and give the fits of the whole matrix", {
  # The chunks set each window's stream as a worker does: not this session's.
  withr::local_preserve_seed()
  read <- tolvane:::read_genotypes(g, format = "counts", alleles = NULL, count = NULL)
  settings <- do.call(tolvane:::haplotype_settings, tolvane:::scan_arguments(list(n_starts = 2))$settings)
  windows <- list(1:3, 2:5, c(4, 7), 8:10, 9:12)
  set.seed(5)
  seeds <- tolvane:::window_seeds(length(windows))
  expect_false(any(duplicated(seeds)))
  run <- function(n_chunks) {
    chunks <- tolvane:::scan_chunks(windows, read, seeds, n_chunks)
    unlist(unname(lapply(chunks, tolvane:::scan_chunk, settings = settings, keep = "all",
                         progress = function(...) NULL, every = 2L)), recursive = FALSE)
  }
  chunks <- tolvane:::scan_chunks(windows, read, seeds, 3L)
  expect_identical(lapply(chunks, function(k) k$g$markers),
                   list("1" = colnames(g)[1:3], "2" = colnames(g)[c(2:5, 7)], "3" = colnames(g)[8:12]))
  for (k in chunks) {
    expect_identical(dim(k$g$allele1), c(nrow(g), length(k$g$markers)))
  }
  whole <- run(1L)
  expect_identical(lapply(run(3L), fit_numbers), lapply(whole, fit_numbers))
  expect_identical(lapply(run(5L), fit_numbers), lapply(whole, fit_numbers))
  expect_identical(whole[[2]]$markers, colnames(g)[2:5])
  expect_identical(whole[[3]]$markers, colnames(g)[c(4, 7)])
  # A lean window builds no tables, and keeps what a full fit has.
  lean <- lapply(tolvane:::scan_chunks(windows, read, seeds, 2L), tolvane:::scan_chunk,
                 settings = settings, keep = "lean", progress = function(...) NULL, every = 2L)
  lean <- unlist(unname(lean), recursive = FALSE)
  expect_identical(lapply(lean, function(f) f[setdiff(names(f), "seconds")]),
                   lapply(whole, function(f) c(tolvane:::lean_fit(f), f["seed"])))
  expect_null(lean[[1]]$subjects)

  # Read as a scan reads the count form, the chunks carry their columns of
  # the counts alone, and code the same alleles where they run.
  counted <- tolvane:::read_genotypes(g, format = "counts", alleles = NULL, count = NULL, counts_only = TRUE)
  counted$observed <- tolvane:::scan_observed(counted)
  expect_identical(unname(counted$observed), unname(tolvane:::observed_subjects(read)))
  # Their counts are packed, two bits a genotype, and unpack to the
  # columns of the whole matrix.
  for (k in tolvane:::scan_chunks(windows, counted, seeds, 3L)) {
    expect_null(k$g$allele1)
    expect_s3_class(k$g$counts, "tolvane_packed_counts")
    expect_lt(object.size(k$g$counts$bits), object.size(counted$counts[, k$g$markers]) / 10)
    unpacked <- tolvane:::chunk_genotypes(k)$counts
    expect_identical(unpacked, without_rows(counted$counts[, k$g$markers, drop = FALSE]))
    expect_length(k$g$observed, length(k$g$markers))
  }
  from_counts <- lapply(tolvane:::scan_chunks(windows, counted, seeds, 3L), tolvane:::scan_chunk,
                        settings = settings, keep = "all", progress = function(...) NULL, every = 2L)
  expect_identical(lapply(unlist(unname(from_counts), recursive = FALSE), fit_numbers), lapply(whole, fit_numbers))
})

test_that("a chunk's packed counts unpack to its columns, and other matrices go as they are", {
  set.seed(12)
  for (n in c(1L, 4L, 5L, 6L, 7L, 13L)) {
    x <- matrix(sample(c(0:2, NA), n * 6L, replace = TRUE), n, 6L,
                dimnames = list(subject = paste0("s", seq_len(n)), marker = paste0("M", 1:6)))
    x[, 1L] <- NA
    x[, 2L] <- 2L
    cols <- c(5L, 2L, 2L, 1L, 6L)
    packed <- tolvane:::pack_counts(x, cols)
    expect_length(packed$bits, ceiling(n / 4) * length(cols))
    expect_identical(tolvane:::unpack_counts(packed), without_rows(x[, cols, drop = FALSE]))
    expect_identical(tolvane:::unpack_counts(tolvane:::pack_counts(unname(x), 3:4)), unname(x)[, 3:4, drop = FALSE])
  }
  # A value the count form refuses, and a matrix of doubles, are taken as
  # columns.
  for (bad in list(3L, -1L)) {
    y <- x
    y[2L, 3L] <- bad
    expect_identical(tolvane:::pack_counts(y, c(4L, 3L)), y[, c(4L, 3L)])
  }
  expect_identical(tolvane:::pack_counts(x * 1, 2:3), x[, 2:3] * 1)
  expect_error(tolvane:::unpack_counts(list(bits = packed$bits[-1L], n = packed$n, k = packed$k)), "bytes")
})

test_that("a chunk signals progress in steps that add up to its windows", {
  # The chunks set each window's stream as a worker does: not this session's.
  withr::local_preserve_seed()
  read <- tolvane:::read_genotypes(g[, 1:6], format = "counts", alleles = NULL, count = NULL)
  settings <- do.call(tolvane:::haplotype_settings, tolvane:::scan_arguments(list())$settings)
  windows <- lapply(1:5, function(i) i:(i + 1))
  chunk <- tolvane:::scan_chunks(windows, read, tolvane:::window_seeds(5), 1L)[[1]]
  for (every in 1:6) {
    amounts <- integer()
    tolvane:::scan_chunk(chunk, settings, "lean", function(amount) amounts <<- c(amounts, amount), every)
    expect_identical(sum(amounts), 5L)
    expect_length(amounts, ceiling(5 / every))
  }
  expect_identical(tolvane:::progress_every(150), 1L)
  expect_identical(tolvane:::progress_every(1996), 10L)
})

test_that("a two-worker multisession plan gives the fits of a sequential one", {
  skip_on_valgrind()
  set.seed(21)
  sequential <- scan_haplotypes(g, width = 4, step = 2, n_starts = 2)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old))
  set.seed(21)
  parallel <- scan_haplotypes(g, width = 4, step = 2, n_starts = 2)
  expect_identical(parallel$workers, 2L)
  expect_identical(lapply(parallel$fits, fit_numbers), lapply(sequential$fits, fit_numbers))
  expect_identical(parallel$windows, sequential$windows)
})

test_that("a window that fails costs no other, and one warning sums up", {
  broken <- g
  broken[, 6:7] <- NA
  expect_warning(scan <- scan_haplotypes(broken, windows = list(1:3, 6:7, 8:10)),
                 "1 of 3 windows failed \\(the first, M6..M7: 'genotypes' holds no information")
  expect_identical(is.na(scan$windows$error), c(TRUE, FALSE, TRUE))
  expect_true(all(is.na(scan$windows[2, c("loglik", "diversity")])))
  expect_identical(scan$fits[[3]]$loglik, estimate_haplotypes(g[, 8:10])$loglik)

  warnings <- character()
  withCallingHandlers(scan_haplotypes(g, width = 4, max_passes = 2),
                      warning = function(w) {
                        warnings <<- c(warnings, conditionMessage(w))
                        invokeRestart("muffleWarning")
                      })
  expect_identical(warnings, "EM did not converge in 9 of 9 windows; see the 'converged' column")
})

test_that("windows by distance hold the markers within the width", {
  positions <- c(100, 150, 400, 420, 900, 1000, 1001, 1500, 1600, 2000, 2100, 2950)
  scan <- scan_haplotypes(g, width = 500, step = 500, positions = positions, by = "distance")
  # Windows start at 100, 600, ..., 2600 and hold the markers before the
  # next start; start and end give the positions of their first and last.
  expect_identical(scan$windows$first, c("M1", "M5", "M8", "M9", "M11", "M12"))
  expect_identical(scan$windows$last, c("M4", "M7", "M8", "M10", "M11", "M12"))
  expect_identical(scan$windows$start, c(100, 900, 1500, 1600, 2100, 2950))
  expect_identical(scan$windows$end, c(420, 1001, 1500, 2000, 2100, 2950))
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plot(scan), scan)
  expect_output(print(scan), "6 windows over 12 markers")
  expect_output(print(summary(scan)), "lowest haplotype diversity")
  for (bad in list("bogus", character(), c("diversity", "bogus"))) {
    expect_error(plot(scan, statistics = bad), "'statistics' must name", class = "tolvane_input_error")
  }
})

test_that("bad scans are input errors before any window runs", {
  cases <- list(
    list(list(g, width = 13), "'width' is 13 but the genotypes have 12 markers"),
    list(list(g), "give 'width'"),
    list(list(g, width = 2, positions = 1:11), "'positions' has length 11"),
    list(list(g, width = 2, positions = c(1:10, 5, 12)), "'positions' must not decrease.*'M11'"),
    list(list(g, width = 100, by = "distance"), "windows by distance need 'positions'"),
    list(list(g, windows = list(1:3, c("M1", "X9"))), "'windows' element 2 names marker 'X9'"),
    list(list(g, width = 2, max_pass = 3), "not an argument of estimate_haplotypes"),
    list(list(g, width = 2, tolerance = -1), "'tolerance' must be 0 or more"),
    list(list(g, width = 2, on_interrupt = "return"), "does not take 'on_interrupt': an interrupt stops the whole scan"),
    list(list(replace(g, 5, 3), width = 2), "'genotypes'")
  )
  for (case in cases) {
    expect_error(do.call(scan_haplotypes, case[[1]]), case[[2]], class = "tolvane_input_error",
                 label = case[[2]])
  }
})

test_that("a scan of counts, its alleles coded chunk by chunk, gives each window's own fit", {
  counts <- draw_genotypes(founders, c(0.4, 0.3, 0.2, 0.1), n = 90, missing = 0.1, seed = 35)
  counts[4:90, 6] <- NA # observed in 3 subjects: named once for the whole scan
  weights <- rep(c(1L, 3L, 0L), 30)
  sparse <- NULL
  scan <- withCallingHandlers(scan_haplotypes(counts, width = 3, count = weights, max_passes = 5000),
    tolvane_input_warning = function(w) {
      sparse <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    })
  expect_match(sparse, "marker 'M6' is observed in fewer than 5 subjects")
  expect_identical(nrow(scan$windows), 10L) # in 4 chunks on a sequential plan
  fields <- c("haplotypes", "loglik", "n_pass", "n_subjects", "n_counted", "n_uninformative", "n_patterns", "n_pairs")
  for (w in seq_along(scan$fits)) {
    alone <- suppressWarnings(estimate_haplotypes(counts[, w:(w + 2)], count = weights, max_passes = 5000))
    expect_identical(scan$fits[[w]][fields], unclass(alone)[fields], label = sprintf("window %d", w))
  }
})

test_that("a window's diversity stays in [0, 1] where EM spreads the frequency thinly", {
  # Four subjects, each typed (heterozygous) at one marker of its own: EM
  # spreads the frequency over all 2^4 haplotypes, so that sum p^2 < 1 / (2n)
  # and Nei's small-sample value exceeds 1; the diversity is 1 - sum p^2.
  g <- matrix(NA_integer_, 4, 4, dimnames = list(letters[1:4], paste0("m", 1:4)))
  diag(g) <- 1L
  scan <- suppressWarnings(scan_haplotypes(g, width = 4))
  p <- scan$fits[[1]]$haplotypes$freq
  expect_lt(sum(p^2), 1 / 8)
  expect_equal(scan$windows$diversity, 1 - sum(p^2))
  expect_true(scan$windows$diversity >= 0 && scan$windows$diversity <= 1)
  expect_equal(scan$windows$diversity_nei, 8 / 7 * (1 - sum(p^2)))
  expect_gt(scan$windows$diversity_nei, 1)
})
