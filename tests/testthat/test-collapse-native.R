# The native collapse of the count form against the R path, which is the
# reference: the same patterns, numbers, counts, subjects' patterns and
# errors, on fixtures that each stress one part of the keys.

read_genotypes <- tolvane:::read_genotypes
collapse_patterns <- tolvane:::collapse_patterns
observed_subjects <- tolvane:::observed_subjects

read_quietly <- function(x, count = NULL) {
  suppressWarnings(read_genotypes(x, format = "counts", count = count), classes = "tolvane_input_warning")
}

test_that("the native collapse gives the R path's result on a table of fixtures", {
  all_missing <- founder_counts(300, 5, seed = 2)
  all_missing[c(1, 17, 300), ] <- NA
  monomorphic <- founder_counts(300, 6, seed = 3)
  monomorphic[, c(2, 5)] <- 1L
  monomorphic[c(4, 9), 2] <- NA
  # Keys of 4^m: 4^27 passes 2^53 (the R path folds), 4^33 passes 2^64 (two
  # native words), 70 markers three words; rows differing only in the last
  # marker of a word, or the first of the next.
  wide <- founder_counts(200, 70, missing = 0.05, seed = 4)
  wide[2, ] <- wide[1, ]
  wide[2, 32] <- if (is.na(wide[1, 32]) || wide[1, 32] != 0L) 0L else 1L
  wide[3, ] <- wide[1, ]
  wide[3, 33] <- NA
  # 40 markers whose rows all share their first 32 (one word of the key):
  # they differ, or repeat, only in the second word.
  shared <- founder_counts(60, 40, missing = 0.1, seed = 8)
  shared[, 1:32] <- rep(shared[1, 1:32], each = 60)
  shared[41:60, ] <- shared[1:20, ]
  cases <- list(
    "40 markers sharing their first 32" = list(shared, rep_len(c(1L, 4L), 60)),
    "8 markers, missing data" = list(founder_counts(2500, 8)),
    "rows missing everywhere" = list(all_missing),
    "every row missing but one" = list(rbind(matrix(NA_integer_, 20, 3), c(0L, 2L, NA))),
    "counts, some 0" = list(all_missing, rep_len(c(0L, 1L, 3L, 0L, 7L, 1L), 300)),
    "every count 0" = list(all_missing, integer(300)),
    "monomorphic markers" = list(monomorphic),
    "one marker" = list(founder_counts(400, 1, missing = 0.3, seed = 5), rep_len(0:2, 400)),
    "one subject" = list(matrix(c(2L, NA, 0L), 1)),
    "27 markers" = list(founder_counts(300, 27, seed = 6)),
    "33 markers" = list(founder_counts(300, 33, seed = 7)),
    "32 markers, two equal keys but for the last" = list(wide[1:40, 1:32]),
    "70 markers" = list(wide, rep_len(c(1L, 2L, 0L), 200)),
    "every row distinct" = list(as.matrix(rev(expand.grid(rep(list(c(0:2, NA)), 5)))))
  )
  for (what in names(cases)) {
    x <- cases[[what]][[1L]]
    count <- cases[[what]][2L][[1L]]
    g <- read_quietly(x, count = count)
    reference <- collapse_patterns(g, native = FALSE)
    expect_identical(collapse_patterns(g, native = TRUE), reference, label = what)
    expect_identical(observed_subjects(g, native = TRUE), observed_subjects(g, native = FALSE), label = what)
    # The canonical order: shuffled rows keep every pattern's number.
    o <- rev(seq_len(nrow(x)))
    h <- read_quietly(x[o, , drop = FALSE], count = count[o])
    expect_identical(collapse_patterns(h, native = TRUE)$pattern[o], reference$pattern, label = what)
  }
})

test_that("a pattern's counts above the largest integer stop both paths with one message", {
  x <- rbind(c(0L, 1L), c(2L, NA), c(0L, 1L))
  g <- read_genotypes(x, count = c(.Machine$integer.max, 5, 1))
  errors <- lapply(c(FALSE, TRUE), function(native) {
    tryCatch(collapse_patterns(g, native = native), error = identity)
  })
  expect_s3_class(errors[[2L]], "tolvane_input_error")
  expect_match(conditionMessage(errors[[2L]]), "adds up to 2147483648 .* subject '1' \\(row 1\\)")
  expect_identical(conditionMessage(errors[[2L]]), conditionMessage(errors[[1L]]))
  expect_identical(class(errors[[2L]]), class(errors[[1L]]))
  # Exactly the largest is still a count.
  g$count[1] <- .Machine$integer.max - 1L
  expect_identical(collapse_patterns(g, native = TRUE)$count, c(.Machine$integer.max, 5L))
})

test_that("the native routines refuse what breaks their contract, without touching memory", {
  collapse <- function(x, w) .Call(tolvane:::C_tolvane_fast_collapse_counts$address, x, w)
  observed <- function(x, w) .Call(tolvane:::C_tolvane_fast_observed_counts$address, x, w)
  x <- matrix(c(0L, 1L, 2L, NA, 1L, 0L), 3)
  cases <- list(
    list(x, 1:3 * 0L + 1L, NULL),
    list(replace(x, 5, 3L), rep(1L, 3), "'counts' holds 3 at element 5"),
    list(replace(x, 2, -1L), rep(1L, 3), "'counts' holds -1 at element 2"),
    list(x, c(1L, -2L, 1L), "'weight' holds a negative count or NA at element 2"),
    list(x, c(1L, 1L, NA), "'weight' holds a negative count or NA at element 3"),
    list(x, rep(1L, 2), "'weight' must be an integer vector of 3 elements"),
    list(x, c(1, 1, 1), "'weight' must be an integer vector"),
    list(as.vector(x), rep(1L, 3), "'counts' must be an integer matrix"),
    list(x * 1, rep(1L, 3), "'counts' must be an integer matrix")
  )
  for (case in cases) {
    if (is.null(case[[3L]])) {
      expect_identical(collapse(case[[1L]], case[[2L]]),
                       list(pattern = 1:3, first = 1:3, count = c(1, 1, 1), uninformative = integer(),
                            n_zero = 0L))
      expect_identical(observed(case[[1L]], case[[2L]]), c(3, 2))
    } else {
      expect_error(collapse(case[[1L]], case[[2L]]), case[[3L]], fixed = TRUE)
    }
  }
  expect_error(observed(x, rep(1L, 4)), "'weight' must be an integer vector of 3 elements", fixed = TRUE)
  # No columns: every row is missing everywhere.
  empty <- collapse(matrix(integer(), 4, 0), rep(1L, 4))
  expect_identical(empty, list(pattern = rep(NA_integer_, 4), first = integer(), count = double(),
                              uninformative = 1:4, n_zero = 0L))
  # Rows of count 0 are left out and counted.
  expect_identical(collapse(x, c(0L, 2L, 0L)),
                   list(pattern = c(NA, 1L, NA), first = 2L, count = 2, uninformative = c(1L, 3L), n_zero = 2L))
})

test_that("a fit of a matrix above the native threshold is the fit of the R path", {
  rows <- tolvane:::native_collapse_rows
  x <- founder_counts(rows + 100L, 6, missing = 0.05, seed = 8)
  x[5, ] <- NA
  count <- rep_len(c(1L, 0L, 2L), nrow(x))
  native <- estimate_haplotypes(x, count = count)
  ns <- asNamespace("tolvane")
  unlockBinding("native_collapse_rows", ns)
  assign("native_collapse_rows", .Machine$integer.max, envir = ns)
  on.exit({
    assign("native_collapse_rows", rows, envir = ns)
    lockBinding("native_collapse_rows", ns)
  })
  reference <- estimate_haplotypes(x, count = count)
  expect_false(tolvane:::native_collapse_applies(tolvane:::read_genotypes(x)))
  native$seconds <- reference$seconds <- native$call <- reference$call <- NULL
  expect_identical(native, reference)
})

test_that("the count form's alleles coded natively are those of R's arithmetic", {
  named <- matrix(c(0L, 1L, 2L, NA, 2L, 0L), 3, dimnames = list(c("a", "b", "c"), c("M1", "M2")))
  cases <- list(named = named, unnamed = unname(named), "no rows" = named[0, , drop = FALSE],
                "no columns" = named[, 0, drop = FALSE], "all missing" = matrix(NA_integer_, 2, 2))
  for (what in names(cases)) {
    x <- cases[[what]]
    expect_identical(tolvane:::count_alleles(x), tolvane:::count_alleles(x, native = FALSE), label = what)
  }
  expect_identical(tolvane:::count_alleles(named)$allele1[, "M2"], c(a = NA, b = 2L, c = 1L))
  # As read: counts and alleles named alike, and the counts not copied to a double.
  g <- read_genotypes(named)
  expect_identical(g$allele2, tolvane:::count_alleles(named, native = FALSE)$allele2)
  expect_identical(g$counts, named)
  expect_identical(read_genotypes(unname(named) * 1)$counts, read_genotypes(unname(named))$counts)
})
