# A scan window's states collapsed in the second library against the R
# path: the same patterns, counts and subjects, and the same whole fits.

collapse_states <- function(g, native) {
  bases <- as.double(g$n_alleles) * (g$n_alleles + 1) / 2 + 1
  tolvane:::collapse_states(g, bases, native = native)
}
with_states <- function(g) {
  g$states <- tolvane:::genotype_states(g)
  g
}
fit_bits <- function(fit) fit[setdiff(names(fit), c("seconds", "call"))]
settings <- function(...) {
  args <- tolvane:::scan_arguments(list(...))$settings
  do.call(tolvane:::haplotype_settings, args)
}

# Fixtures, each with the part of the keys it stresses.
state_fixtures <- function() {
  read <- function(x, count = NULL) {
    suppressWarnings(tolvane:::read_genotypes(x, count = count), classes = "tolvane_input_warning")
  }
  missing_rows <- founder_counts(300, 5, seed = 2)
  missing_rows[c(1, 17, 300), ] <- NA
  monomorphic <- founder_counts(200, 4, seed = 3)
  monomorphic[, 2] <- 1L
  list(
    "missing genotypes" = read(founder_counts(400, 5, missing = 0.2)),
    "rows missing everywhere" = read(missing_rows),
    "monomorphic markers" = read(monomorphic),
    "counts, some 0" = read(missing_rows, count = rep_len(c(0L, 1L, 3L, 0L, 7L, 1L), 300)),
    "every row missing but one" = read(rbind(matrix(NA_integer_, 20, 3), c(0L, 2L, NA))),
    "multi-allelic markers" = random_alleles(150, c(3, 1, 4, 2), missing = 0.3, seed = 24),
    # 11^9 key values, far more than the subjects: keys ranked by sorting.
    "wide key range" = random_alleles(120, rep(4, 9), missing = 0.1, seed = 26),
    # States of 1,200 alleles are doubles: the R path serves both.
    "markers of many alleles" = random_alleles(60, c(1200, 2), missing = 0.1, seed = 27)
  )
}

test_that("the native collapse of states gives the R path's patterns", {
  for (what in names(state_fixtures())) {
    g <- with_states(state_fixtures()[[what]])
    reference <- collapse_states(g, native = FALSE)
    expect_identical(collapse_states(g, native = TRUE), reference, label = what)
    # The patterns of the genotypes themselves, by the general lex_rank() path.
    plain <- g
    plain$states <- NULL
    expect_identical(reference, tolvane:::collapse_patterns(plain), label = what)
    # The canonical order: reversed subjects keep every pattern's number.
    o <- rev(seq_along(g$subjects))
    h <- tolvane:::genotype_columns(g, seq_along(g$markers))
    h[c("allele1", "allele2")] <- list(g$allele1[o, , drop = FALSE], g$allele2[o, , drop = FALSE])
    h$states <- lapply(g$states, `[`, o)
    h$count <- g$count[o]
    expect_identical(collapse_states(h, native = TRUE)$pattern[o], reference$pattern, label = what)
  }
})

test_that("a window's fit from native states is the fit from the genotypes, exact or progressive", {
  fixtures <- state_fixtures()
  cases <- list(
    list(fixtures[["missing genotypes"]], settings()),
    list(fixtures[["counts, some 0"]], settings()),
    list(fixtures[["monomorphic markers"]], settings()),
    list(fixtures[["multi-allelic markers"]], settings(n_starts = 2L)),
    # Few pairs allowed: "auto" turns progressive.
    list(fixtures[["missing genotypes"]], settings(max_pairs = 8L, block_size = 2L))
  )
  methods <- character()
  for (case in cases) {
    g <- case[[1L]]
    for (tables in c(TRUE, FALSE)) {
      set.seed(5)
      native <- tolvane:::fit_genotypes(with_states(g), case[[2L]], tables = tables)
      set.seed(5)
      plain <- tolvane:::fit_genotypes(g, case[[2L]], tables = tables)
      expect_identical(fit_bits(native), fit_bits(plain))
    }
    methods <- c(methods, native$method)
  }
  expect_setequal(methods, c("exact", "progressive"))
})

test_that("a pattern's counts above the largest integer stop both paths with one message", {
  g <- with_states(tolvane:::read_genotypes(rbind(c(0L, 1L), c(2L, NA), c(0L, 1L)),
                                            count = c(.Machine$integer.max, 5, 1)))
  errors <- lapply(c(FALSE, TRUE), function(native) tryCatch(collapse_states(g, native), error = identity))
  expect_s3_class(errors[[2L]], "tolvane_input_error")
  expect_identical(conditionMessage(errors[[2L]]), conditionMessage(errors[[1L]]))
})

test_that("the native collapse refuses states out of range and counts below 0", {
  g <- with_states(tolvane:::read_genotypes(founder_counts(20, 3)))
  bases <- c(4, 4, 4)
  bad_state <- g$states
  bad_state[[2L]][7L] <- 4L
  expect_error(.Call(tolvane:::C_tolvane_fast_collapse_states$address, bad_state, g$count, bases),
               "marker 2, subject 7")
  expect_error(.Call(tolvane:::C_tolvane_fast_collapse_states$address, g$states, replace(g$count, 3L, -1L), bases),
               "element 3")
  expect_error(.Call(tolvane:::C_tolvane_fast_collapse_states$address, g$states, g$count, c(4, 4)),
               "per marker")
})

test_that("a chunk's states read from the counts are those from the alleles", {
  x <- founder_counts(300, 6, missing = 0.2, seed = 14)
  x[, 3] <- 0L # monomorphic
  x[, 5] <- NA # untyped
  x[7, ] <- NA
  g <- suppressWarnings(tolvane:::read_genotypes(x), classes = "tolvane_input_warning")
  g[c("allele1", "allele2")] <- tolvane:::count_alleles(g$counts)[c("allele1", "allele2")]
  from_counts <- tolvane:::chunk_states(g)
  expect_identical(from_counts, tolvane:::genotype_states(g))
  # The allele form has no counts to read from.
  alleles <- random_alleles(50, c(3, 2), seed = 15)
  expect_identical(tolvane:::chunk_states(alleles), tolvane:::genotype_states(alleles))
  expect_error(.Call(tolvane:::C_tolvane_fast_count_states$address, matrix(c(0L, 3L), 1)), "holds 3 at element 2")
})

test_that("a window's columns taken natively are those R's indexing takes", {
  x <- matrix(c(1L, NA, 2L, 2L, 1L, 1L, NA, 3L, 2L, 1L, 1L, 2L), 3)
  named <- x
  colnames(named) <- paste0("m", 1:4)
  both <- named
  rownames(both) <- c("a", "b", "c")
  labelled <- both
  names(dimnames(labelled)) <- c("subject", "marker")
  rows_only <- x
  rownames(rows_only) <- c("a", "b", "c")
  for (m in list(x, named, both, labelled, rows_only, matrix(integer(), 0, 4))) {
    for (cols in list(2:3, c(4L, 1L), 3L, integer(), c(2L, 2L))) {
      expect_identical(tolvane:::matrix_columns(m, cols), m[, cols, drop = FALSE])
    }
  }
  expect_error(tolvane:::matrix_columns(x, c(1L, 5L)), "outside 1..4 at element 2")
})

test_that("the alleles of genotype states invert genotype_state()", {
  for (A in c(1L, 2L, 3L, 5L, 40L, 1000L)) {
    pairs <- if (A <= 40L) which(upper.tri(diag(A), diag = TRUE), arr.ind = TRUE) else cbind(c(1L, 1L, 17L, 999L, 1000L), c(1L, 1000L, 500L, 1000L, 1000L))
    a1 <- c(pairs[, 1L], NA)
    a2 <- c(pairs[, 2L], NA)
    state <- tolvane:::genotype_state(a1, a2, A)
    rows <- rev(seq_along(state))
    coded <- tolvane:::state_alleles(list(state), rows, A)
    expect_identical(coded, list(allele1 = matrix(a1[rows]), allele2 = matrix(a2[rows])), label = paste(A, "alleles"))
  }
  expect_error(tolvane:::state_alleles(list(c(0L, 4L)), 1:2, 2L), "state 4")
})

test_that("a window collapsed without its allele columns has the patterns of one with them", {
  for (what in names(state_fixtures())) {
    g <- with_states(state_fixtures()[[what]])
    if (!all(vapply(g$states, is.integer, NA))) next
    bare <- g
    bare$allele1 <- bare$allele2 <- NULL
    for (native in c(TRUE, FALSE)) {
      expect_identical(collapse_states(bare, native), collapse_states(g, native), label = what)
    }
  }
})

test_that("every window of a scan fits as the window's own genotypes do", {
  x <- founder_counts(200, 8, missing = 0.15, seed = 21)
  x[, 3] <- 1L      # monomorphic
  x[, 6] <- NA      # unobserved: its windows fail
  colnames(x) <- paste0("s", 1:8)
  count <- rep_len(c(2L, 1L, 0L, 1L), 200)
  coded <- random_alleles(150, c(3, 2, 4, 1, 2), missing = 0.2, seed = 22)
  alleles <- cbind(coded$allele1, coded$allele2)[, c(rbind(1:5, 6:10))]
  colnames(alleles) <- paste0("m", rep(1:5, each = 2), c("a", "b"))
  # Allele labels of several characters at marker 4 alone: the windows
  # without it label their haplotypes without a separator, those with it
  # with one.
  set.seed(23)
  letters_ <- matrix(sample(c("A", "C", "T"), 150 * 10, replace = TRUE), 150)
  letters_[, 7:8] <- sample(c("A-1", "DEL", "T"), 300, replace = TRUE)
  letters_[sample(length(letters_), 40)] <- NA
  colnames(letters_) <- colnames(alleles)
  cases <- list(
    list(x = x, format = "counts", count = count, width = 3L, per_marker = 1L),
    list(x = alleles, format = "alleles", count = NULL, width = 2L, per_marker = 2L),
    list(x = letters_, format = "alleles", count = NULL, width = 2L, per_marker = 2L)
  )
  for (case in cases) {
    scan <- suppressWarnings(scan_haplotypes(case$x, width = case$width, format = case$format, count = case$count))
    # The unobserved marker fails its windows alone.
    if (case$format == "counts") expect_identical(!is.na(scan$windows$error), 1:6 >= 4)
    for (w in seq_len(nrow(scan$windows))) {
      markers <- seq.int(w, w + case$width - 1L)
      cols <- if (case$per_marker == 1L) markers else c(rbind(2L * markers - 1L, 2L * markers))
      own <- tryCatch(
        suppressWarnings(estimate_haplotypes(case$x[, cols, drop = FALSE], format = case$format, count = case$count)),
        error = function(e) conditionMessage(e))
      fit <- scan$fits[[w]]
      if (is.character(own)) {
        expect_identical(fit$error, own)
      } else {
        expect_identical(fit[setdiff(names(fit), "seed")], tolvane:::lean_fit(own))
      }
    }
    if (identical(case$x, letters_)) {
      expect_identical(grepl("-", scan$fits[[1L]]$haplotypes$label[1L], fixed = TRUE), FALSE)
      expect_identical(nchar(scan$fits[[4L]]$haplotypes$label[1L]) > 2L, TRUE)
    }
  }
})
