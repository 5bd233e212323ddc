# A fit reads the count form without its subjects x markers allele
# matrices and codes the alleles of its patterns alone; it builds its
# pair and subject tables directly. Both against the full path and plain
# references: the same objects, bit for bit.

read_genotypes <- tolvane:::read_genotypes
fit_genotypes <- tolvane:::fit_genotypes
collapse_patterns <- tolvane:::collapse_patterns
observed_subjects <- tolvane:::observed_subjects

default_settings <- function(...) {
  s <- list(method = "auto", max_pairs = 4096L, min_freq = 0.001, block_size = 4L, n_starts = 1L,
            tolerance = 1e-8, max_passes = 100000L, report_freq = 1e-8, on_interrupt = "stop")
  s[names(list(...))] <- list(...)
  do.call(tolvane:::haplotype_settings, s)
}

# A fit without what differs between calls: its timings and its call.
without_seconds <- function(fit) {
  fit$seconds <- NULL
  fit$call <- NULL
  fit
}

test_that("the count form read without allele matrices fits as the full form does", {
  big <- founder_counts(3000, 6, missing = 0.05, seed = 2)
  big[c(5, 100, 2999), ] <- NA # rows missing everywhere, the last among them
  named <- big
  dimnames(named) <- list(paste0("s", seq_len(nrow(big))), paste0("rs", seq_len(ncol(big))))
  small <- founder_counts(300, 5, missing = 0.05, seed = 3)
  small[7, ] <- NA
  cases <- list(
    "native collapse, missing data" = list(big),
    "native collapse, counts with zeros" = list(big, rep_len(c(1L, 0L, 3L, 2L), 3000)),
    "native collapse, names and allele labels" = list(named, NULL, cbind(c("A", "C", "G", "A", "T", "C"),
                                                                        c("G", "T", "T", "C", "A", "G"))),
    "R collapse" = list(small),
    "R collapse, counts with zeros" = list(small, rep_len(c(2L, 0L, 1L), 300)),
    "progressive insertion" = list(founder_counts(2500, 14, missing = 0.05, seed = 5), NULL, NULL, "progressive")
  )
  for (what in names(cases)) {
    a <- cases[[what]]
    read <- function(counts_only) {
      read_genotypes(a[[1L]], format = "counts", count = a[2L][[1L]], alleles = a[3L][[1L]],
                     counts_only = counts_only)
    }
    full <- read(FALSE)
    lean <- read(TRUE)
    expect_null(lean$allele1)
    expect_identical(observed_subjects(lean), observed_subjects(full), label = what)
    expect_identical(collapse_patterns(lean), collapse_patterns(full), label = what)
    settings <- default_settings(method = if (length(a) >= 4L) a[[4L]] else "auto")
    expect_identical(without_seconds(fit_genotypes(lean, settings)),
                     without_seconds(fit_genotypes(full, settings)), label = what)
  }
  # estimate_haplotypes() takes the lean path; its fit is the full path's.
  fit <- estimate_haplotypes(big, count = rep_len(c(1L, 0L, 3L, 2L), 3000))
  reference <- fit_genotypes(read_genotypes(big, count = rep_len(c(1L, 0L, 3L, 2L), 3000)), default_settings())
  expect_identical(without_seconds(fit), without_seconds(reference))
})

test_that("fits of the allele and string forms keep their allele matrices and their results", {
  x <- founder_counts(300, 4, missing = 0.05, seed = 7)
  strings <- matrix(ifelse(is.na(x), NA, c("A/A", "A/G", "G/G")[x + 1L]), nrow(x))
  alleles <- do.call(cbind, lapply(seq_len(ncol(x)), function(j) {
    cbind(ifelse(x[, j] == 2L, "G", "A"), ifelse(x[, j] >= 1L, "G", "A"))
  }))
  for (form in list(list(strings, "strings"), list(alleles, "alleles"))) {
    g <- read_genotypes(form[[1L]], format = form[[2L]], counts_only = TRUE)
    expect_false(is.null(g$allele1))
    fit <- estimate_haplotypes(form[[1L]], format = form[[2L]])
    expect_identical(without_seconds(fit), without_seconds(fit_genotypes(g, default_settings())))
    # The same genotypes as counts: the same frequencies under the labels.
    counts <- estimate_haplotypes(x, alleles = matrix(c("A", "G"), ncol(x), 2L, byrow = TRUE))
    expect_identical(fit$freq, counts$freq)
  }
})

# The tables as data.frame() and factor() build them.
reference_tables <- function(subjects, pattern, pairs, posterior, labels, levels) {
  best <- vapply(seq_len(max(pairs$pattern)), function(p) {
    rows <- which(pairs$pattern == p)
    rows[which.max(posterior[rows])] # the first of equal posteriors
  }, 1L)
  at <- best[pattern]
  list(
    pairs = data.frame(pattern = pairs$pattern, hap1 = factor(labels[pairs$hap1], levels = levels),
                       hap2 = factor(labels[pairs$hap2], levels = levels), posterior = posterior),
    subjects = data.frame(subject = subjects, pattern = pattern,
                          hap1 = factor(labels[pairs$hap1[at]], levels = levels),
                          hap2 = factor(labels[pairs$hap2[at]], levels = levels),
                          posterior = posterior[at], stringsAsFactors = FALSE)
  )
}

test_that("the pair and subject tables are those of data.frame() and factor()", {
  set.seed(4)
  n_haps <- 9L
  labels <- c("AAC", "AAG", "ATC", "ATG", "TAC", "TAG", "TTC", "TTG", "AGG")
  k <- c(1L, 3L, 2L, 4L, 1L) # pairs per pattern
  pairs <- list(pattern = rep.int(seq_along(k), k), hap1 = sample.int(n_haps, sum(k), TRUE),
                hap2 = sample.int(n_haps, sum(k), TRUE))
  posterior <- c(1, 0.25, 0.5, 0.25, 0.5, 0.5, 0.1, 0.4, 0.4, 0.1, 1) # ties within patterns 3 and 4
  pattern <- c(2L, NA, 5L, 1L, 4L, 2L, 3L, NA, 4L, 4L)
  patterns <- list(pattern = pattern, count = tabulate(pattern, length(k)),
                   allele1 = matrix(1L, length(k), 3L), allele2 = matrix(2L, length(k), 3L))
  g <- list(subjects = paste0("id", seq_along(pattern)))
  for (levels in list(labels[c(4, 1, 9, 2, 3, 5, 6, 8, 7)], labels)) {
    tables <- tolvane:::fit_tables(g, patterns, pairs, list(pair_post = posterior), labels, levels)
    reference <- reference_tables(g$subjects, pattern, pairs, posterior, labels, levels)
    expect_identical(tables$pairs, reference$pairs)
    expect_identical(tables$subjects, reference$subjects)
    expect_identical(tables$patterns$first_pair, c(1L, 2L, 5L, 7L, 11L))
  }
  # Labels that repeat are refused as levels, as factor() refuses them.
  twice <- c(labels[-9], labels[1])
  expect_error(tolvane:::fit_tables(g, patterns, pairs, list(pair_post = posterior), twice, twice),
               "duplicated")
})

test_that("counts held as doubles or in a data frame read as the integer matrix, bad values named alike", {
  x <- founder_counts(5000, 3, missing = 0.05, seed = 9) # more values than one block of the native check
  dimnames(x) <- list(NULL, c("a", "b", "c"))
  reference <- read_genotypes(x, counts_only = TRUE)
  expect_identical(read_genotypes(x * 1, counts_only = TRUE), reference)
  expect_identical(read_genotypes(as.data.frame(x * 1), counts_only = TRUE), reference)
  expect_identical(read_genotypes(replace(x * 1, is.na(x), NaN), counts_only = TRUE), reference)
  # The first bad value in column order, in a later block of an earlier
  # column than another.
  y <- x * 1
  y[4500, 1] <- 1.5
  y[10, 3] <- 7
  for (form in list(y, as.data.frame(y))) {
    expect_error(read_genotypes(form), "holds 1.5 at marker 'a' \\(column 1\\), subject '4500' \\(row 4500\\)",
                 class = "tolvane_input_error")
  }
  # A data frame's columns are checked as they are held (integer, double,
  # all NA), and its values named as doubles, as when the table was read
  # as doubles.
  d <- as.data.frame(x)
  d$b <- as.double(d$b)
  d$c <- NA
  expect_identical(read_genotypes(d, counts_only = TRUE),
                   read_genotypes(cbind(x[, 1:2], c = NA_integer_), counts_only = TRUE))
  d$c[4999] <- 100000L
  d$b[5000] <- -9
  expect_error(read_genotypes(d), "holds -9 at marker 'b' \\(column 2\\), subject '5000' \\(row 5000\\).*PLINK",
               class = "tolvane_input_error")
  d$b[5000] <- 1
  expect_error(read_genotypes(d), "holds 1e\\+05 at marker 'c' \\(column 3\\), subject '4999'",
               class = "tolvane_input_error")
})
