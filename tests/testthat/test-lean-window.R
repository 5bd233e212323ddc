# A scan's lean window, built directly, against the full fit cut down to
# what a lean window keeps.

settings <- function(...) {
  do.call(tolvane:::haplotype_settings, tolvane:::scan_arguments(list(...))$settings)
}

lean_fixtures <- function() {
  read <- function(x, ...) {
    suppressWarnings(tolvane:::read_genotypes(x, ...), classes = "tolvane_input_warning")
  }
  set.seed(41)
  labels <- c("A-1", "DEL", "T", "A-")
  long <- matrix(sample(labels, 2 * 80 * 3, replace = TRUE), 80)
  long[sample(length(long), 20)] <- NA
  colnames(long) <- paste0("m", rep(1:3, each = 2), c("a", "b"))
  monomorphic <- founder_counts(200, 4, seed = 3)
  monomorphic[, 2] <- 1L
  states <- function(g) {
    g$states <- tolvane:::genotype_states(g)
    g
  }
  list(
    list("count form, missing", states(read(founder_counts(300, 5, missing = 0.2))), settings()),
    list("counts, some 0", read(founder_counts(150, 4), count = rep_len(c(0L, 2L, 1L), 150)), settings()),
    list("monomorphic markers", states(read(monomorphic)), settings()),
    list("allele labels with '-'", read(long, format = "alleles"), settings()),
    list("multi-allelic, two starts", random_alleles(120, c(3, 1, 4), missing = 0.2, seed = 5), settings(n_starts = 2L)),
    # Most haplotypes below the reporting threshold.
    list("haplotypes hidden", read(founder_counts(200, 5, seed = 6)), settings(report_freq = 0.05)),
    list("auto turns progressive", states(read(founder_counts(300, 5, missing = 0.2))),
         settings(max_pairs = 8L, block_size = 2L))
  )
}

test_that("a lean window's fit is the full fit cut down to what a lean window keeps", {
  methods <- character()
  for (case in lean_fixtures()) {
    set.seed(7)
    lean <- tolvane:::fit_genotypes(case[[2L]], case[[3L]], tables = FALSE, lean = TRUE)
    set.seed(7)
    full <- tolvane:::fit_genotypes(case[[2L]], case[[3L]])
    expect_identical(tolvane:::lean_fit(lean), tolvane:::lean_fit(full), label = case[[1L]])
    expect_identical(names(lean), c(names(tolvane:::lean_fit(full)), "seconds"), label = case[[1L]])
    methods <- c(methods, lean$method)
    if (case[[1L]] == "haplotypes hidden") expect_lt(nrow(lean$haplotypes), lean$n_haps)
  }
  expect_setequal(methods, c("exact", "progressive"))
})

test_that("a lean scan keeps of every window what the full scan's window keeps", {
  g <- founder_counts(250, 9, missing = 0.1, seed = 12)
  g[, 4] <- 2L # monomorphic
  count <- rep_len(c(1L, 0L, 3L), 250)
  set.seed(8)
  lean <- suppressWarnings(scan_haplotypes(g, width = 4, count = count))
  set.seed(8)
  all <- suppressWarnings(scan_haplotypes(g, width = 4, count = count, keep = "all"))
  expect_identical(lean$windows, all$windows)
  expect_identical(lean$fits, lapply(all$fits, function(f) c(tolvane:::lean_fit(f), list(seed = f$seed))))
})
