# The lean paths of small fits (all markers enumerated at once, the result's
# table put together directly) give the bits of the plain ones.

# Runs `code` with enumeration forced block by block.
blockwise <- function(code) {
  ns <- asNamespace("tolvane")
  old <- get("direct_completions", envir = ns)
  unlockBinding("direct_completions", ns)
  assign("direct_completions", 0, envir = ns)
  on.exit({
    assign("direct_completions", old, envir = ns)
    lockBinding("direct_completions", ns)
  })
  code
}

# A fit's numbers, without its timings and call.
fit_bits <- function(fit) fit[setdiff(names(fit), c("seconds", "call"))]

# The result's haplotype table as it was built before: as.data.frame()
# of the marker columns, then label and freq assigned with `$<-`.
plain_allele_columns <- function(haplotypes, g, label, freq) {
  columns <- lapply(seq_along(g$markers), function(j) {
    if (g$format == "counts") haplotypes[, j] - 1L else g$alleles[[j]][haplotypes[, j]]
  })
  names(columns) <- g$markers
  table <- as.data.frame(columns, optional = TRUE, stringsAsFactors = FALSE)
  table$label <- label
  table$freq <- freq
  rownames(table) <- NULL
  table
}

test_that("fits through the lean paths equal fits block by block, bit for bit", {
  counts <- draw_genotypes(all_haplotypes(4), c(0.4, 0.3, 0.2, 0.1, rep(0, 12)), n = 150, missing = 0.1, seed = 21)
  monomorphic <- counts
  monomorphic[, 2] <- 0 # every subject homozygous for the first allele
  alleles <- random_alleles(120, c(3, 2, 4), missing = 0.1, seed = 22)
  allele_matrix <- cbind(alleles$allele1, alleles$allele2)[, c(1, 4, 2, 5, 3, 6)]
  colnames(allele_matrix) <- paste0("m", rep(1:3, each = 2), c("a", "b"))
  cases <- list(
    "counts, missing" = list(counts),
    "monomorphic" = list(monomorphic),
    "allele form, multi-allelic" = list(allele_matrix, format = "alleles"),
    "count weights" = list(counts, count = rep(c(1L, 3L, 0L), length.out = nrow(counts))),
    "random starts" = list(counts, n_starts = 3)
  )
  expect_identical(blockwise(tolvane:::direct_completions), 0)
  for (what in names(cases)) {
    args <- cases[[what]]
    set.seed(23)
    lean <- suppressWarnings(do.call(estimate_haplotypes, args))
    set.seed(23)
    plain <- blockwise(suppressWarnings(do.call(estimate_haplotypes, args)))
    expect_identical(fit_bits(lean), fit_bits(plain), label = what)
  }
  # A scan's windows too.
  scan <- scan_haplotypes(counts, width = 2)
  plain <- blockwise(scan_haplotypes(counts, width = 2))
  expect_identical(scan$windows, plain$windows)
})

test_that("the haplotype table is the data frame as.data.frame() builds", {
  haps <- rbind(c(1L, 2L, 1L), c(2L, 1L, 2L), c(2L, 2L, 1L))
  g <- list(format = "counts", markers = c("a", "b", "c"), alleles = list(c("0", "1"), c("0", "1"), c("0", "1")))
  more <- list(label = c("010", "101", "110"), freq = c(0.5, 0.3, 0.2))
  cases <- list(
    "counts" = list(g, haps),
    "alleles" = list(modifyList(g, list(format = "alleles", alleles = list(c("A", "G"), c("C", "T"), c("del", "ins")))), haps),
    "a marker named freq" = list(modifyList(g, list(markers = c("a", "freq", "label"))), haps),
    "no haplotypes" = list(g, haps[0, , drop = FALSE])
  )
  for (what in names(cases)) {
    g <- cases[[what]][[1]]
    h <- cases[[what]][[2]]
    extra <- lapply(more, `[`, seq_len(nrow(h)))
    expect_identical(tolvane:::allele_columns(h, g, extra),
                     plain_allele_columns(h, g, extra$label, extra$freq), label = what)
  }
})

test_that("patterns from a scan's precomputed states are those from the genotypes", {
  alleles <- random_alleles(90, c(3, 1, 2, 4), missing = 0.3, seed = 24) # some rows missing throughout
  counted <- tolvane:::read_genotypes(draw_genotypes(all_haplotypes(3), rep(1 / 8, 8), n = 60, missing = 0.2, seed = 25),
                                      count = rep(c(2L, 0L, 1L), 20))
  for (g in list(alleles, counted)) {
    with_states <- g
    with_states$states <- tolvane:::genotype_states(g)
    expect_identical(tolvane:::collapse_patterns(with_states), tolvane:::collapse_patterns(g))
    window <- tolvane:::genotype_columns(with_states, c(3L, 1L))
    plain <- tolvane:::genotype_columns(g, c(3L, 1L))
    expect_identical(tolvane:::collapse_patterns(window), tolvane:::collapse_patterns(plain))
  }
  expect_gt(tolvane:::collapse_patterns(alleles)$n_uninformative, 0)
})

# The enumeration, the pair counts and the scan's window table as they were
# written before they were made leaner, kept as references.
plain_direct_pairs <- function(allele1, allele2, n_alleles, options) {
  dimnames(allele1) <- dimnames(allele2) <- NULL
  storage.mode(options) <- "integer"
  # Each haplotype's key folds its alleles as lex_rank() folds columns
  # (key * A + allele - 1, first marker most significant), so that the
  # keys' dense ranks are lex_rank()'s codes. Marker by marker, every
  # completion so far expands into the options of the next marker, in
  # order: the first marker varies slowest.
  pattern <- seq_len(nrow(allele1))
  key_x <- key_y <- numeric(length(pattern))
  for (j in seq_along(n_alleles)) {
    k <- options[pattern, j]
    pattern <- rep.int(pattern, k)
    key_x <- rep.int(key_x * n_alleles[j], k)
    key_y <- rep.int(key_y * n_alleles[j], k)
    o <- sequence(k) - 1L
    a1 <- allele1[pattern, j]
    d <- (allele2[, j] - allele1[, j])[pattern]
    # Heterozygous: option 0 is (a1, a2), option 1 (a2, a1); homozygous:
    # d is 0.
    x <- a1 + o * d
    y <- a1 + (1L - o) * d
    open <- which(is.na(a1))
    if (length(open)) {
      A <- n_alleles[j]
      x[open] <- o[open] %/% A + 1L
      y[open] <- o[open] %% A + 1L
    }
    key_x <- key_x + (x - 1L)
    key_y <- key_y + (y - 1L)
  }
  total <- length(pattern)
  code <- tolvane:::dense_rank(c(key_x, key_y), prod(as.double(n_alleles)))
  hap1 <- code[seq_len(total)]
  hap2 <- code[total + seq_len(total)]
  kept <- which(hap1 <= hap2)
  kept <- kept[order(pattern[kept], hap1[kept], hap2[kept], method = "radix")]
  list(pattern = pattern[kept], hap1 = hap1[kept], hap2 = hap2[kept],
       haplotypes = tolvane:::key_alleles(c(key_x, key_y)[match(seq_len(max(code)), code)], n_alleles))
}

plain_count_pairs <- function(allele1, allele2, n_alleles) {
  ordered <- equal <- rep(1, nrow(allele1))
  for (j in seq_along(n_alleles)) {
    missing <- is.na(allele1[, j])
    het <- !missing & allele1[, j] != allele2[, j]
    ordered_factor <- equal_factor <- rep(1, length(missing))
    ordered_factor[het] <- 2
    equal_factor[het] <- 0
    ordered_factor[missing] <- as.double(n_alleles[j])^2
    equal_factor[missing] <- n_alleles[j]
    ordered <- ordered * ordered_factor
    equal <- equal * equal_factor
  }
  (ordered + equal) / 2
}

plain_window_table <- function(windows, fits, markers, positions) {
  failed <- vapply(fits, function(f) !is.null(f$error), NA)
  number <- function(field, fun = identity) {
    vapply(seq_along(fits), function(w) if (failed[w]) NA_real_ else as.double(fun(fits[[w]][[field]])), 0)
  }
  first <- vapply(windows, `[`, 0L, 1L)
  last <- vapply(windows, function(w) w[length(w)], 0L)
  n <- number("n_counted")
  sum_sq <- number("haplotypes", function(h) sum(h$freq^2))
  table <- data.frame(
    first = markers[first], last = markers[last], n_markers = lengths(windows),
    # Subjects as counted (`count`), as the diversity counts them, not rows.
    subjects = n,
    haplotypes = number("haplotypes", nrow),
    common = number("haplotypes", function(h) sum(h$freq >= tolvane:::common_freq)),
    top_freq = number("haplotypes", function(h) h$freq[1L]),
    diversity = 1 - sum_sq,
    diversity_nei = 2 * n / (2 * n - 1) * (1 - sum_sq),
    loglik = number("loglik"), n_pass = number("n_pass"),
    converged = vapply(fits, function(f) isTRUE(f$converged), NA),
    approximate = vapply(fits, function(f) isTRUE(f$approximate), NA),
    # Whether the estimate is verified as a maximum (maxima.R).
    maximum = vapply(fits, function(f) identical(f$maximum, "verified"), NA),
    error = vapply(fits, function(f) if (is.null(f$error)) NA_character_ else f$error, ""),
    stringsAsFactors = FALSE
  )
  if (!is.null(positions)) {
    table <- cbind(table[1:2], start = positions[first], end = positions[last], table[-(1:2)])
  }
  attr(table, "diversity") <- paste("haplotype diversity, 1 - sum of squared frequencies; diversity_nei:",
                                     "Nei's 2n/(2n - 1) (1 - sum of squared frequencies)")
  table
}

plain_exact_fit_bytes <- function(patterns, n_pairs) {
  m <- length(patterns$n_alleles)
  missing <- is.na(patterns$allele1)
  choices <- 1 + (patterns$allele1 != patterns$allele2)
  choices[missing] <- as.double(patterns$n_alleles)[col(missing)[missing]]
  compatible <- rep(1, nrow(patterns$allele1))
  for (j in seq_len(m)) compatible <- compatible * choices[, j]
  haplotypes <- min(sum(compatible), prod(as.double(patterns$n_alleles)))
  tolvane:::exact_pair_bytes * sum(n_pairs) + tolvane:::exact_haplotype_bytes(m) * haplotypes
}

test_that("direct enumeration, pair counts and the memory bound give the bits of their plain forms", {
  counts <- draw_genotypes(all_haplotypes(4), c(0.4, 0.3, 0.2, 0.1, rep(0, 12)), n = 150, missing = 0.1, seed = 31)
  monomorphic <- counts
  monomorphic[, 2] <- 0
  cases <- list(
    "counts, missing" = tolvane:::read_genotypes(counts),
    "monomorphic" = tolvane:::read_genotypes(monomorphic),
    "allele form, multi-allelic" = random_alleles(60, c(4, 2, 5, 3), missing = 0.15, seed = 32),
    "count weights" = tolvane:::read_genotypes(counts, count = rep(c(1L, 3L, 0L), 50)),
    # Haplotype keys too wide for a table of the keys present.
    "wide keys" = random_alleles(12, rep(40L, 6), missing = 0, seed = 33)
  )
  few <- logical()
  for (what in names(cases)) {
    p <- tolvane:::collapse_patterns(cases[[what]])
    options <- tolvane:::completion_options(p$allele1, p$allele2, p$n_alleles)
    direct <- tolvane:::direct_pairs(p$allele1, p$allele2, p$n_alleles, options)
    expect_identical(direct, plain_direct_pairs(p$allele1, p$allele2, p$n_alleles, options), label = what)
    expect_identical(direct, tolvane:::direct_pairs(p$allele1, p$allele2, p$n_alleles, options, native = FALSE),
                     label = what)
    n_pairs <- tolvane:::count_pairs(p$allele1, p$allele2, p$n_alleles)
    expect_identical(n_pairs, plain_count_pairs(p$allele1, p$allele2, p$n_alleles), label = what)
    expect_identical(tolvane:::exact_fit_bytes(p, n_pairs), plain_exact_fit_bytes(p, n_pairs), label = what)
    few[[what]] <- prod(p$n_alleles) <= length(p$count)
  }
  # The bound is taken both ways: all haplotypes, and each pattern's.
  expect_true(any(few) && !all(few))
  p <- tolvane:::collapse_patterns(cases[["wide keys"]])
  expect_gt(prod(p$n_alleles), max(2^20, 8 * sum(tolvane:::count_pairs(p$allele1, p$allele2, p$n_alleles))))
})

test_that("direct enumeration in the second library refuses what it cannot enumerate", {
  direct <- function(a1, a2, n_alleles, limit = 2^22) {
    .Call(tolvane:::C_tolvane_fast_direct_pairs$address, a1, a2, n_alleles, limit)
  }
  # Pattern 1: heterozygous, then missing (4 pairs); pattern 2 homozygous twice.
  a1 <- matrix(c(1L, 1L, NA, 2L), 2)
  a2 <- matrix(c(2L, 1L, NA, 2L), 2)
  expect_identical(lengths(direct(a1, a2, c(2L, 2L))), c(pattern = 5L, hap1 = 5L, hap2 = 5L, keys = 4L))
  bad <- a2
  bad[2, 2] <- 3L # beyond the marker's two alleles
  expect_error(direct(a1, bad, c(2L, 2L)), "element 4 are out of range")
  bad <- a2
  bad[1, 2] <- 1L # missing in one of the two
  expect_error(direct(a1, bad, c(2L, 2L)), "element 3 are out of range or missing")
  expect_error(direct(a1, a2, c(2L, 2L), limit = 7), "more than 7 ordered completions")
  expect_error(direct(a1, a2, c(2L, 0L)), "'n_alleles' must be 1 or more")
  expect_error(direct(a1, a2, c(2^27, 2^27)), "integer per marker")
  expect_error(direct(a1, a2, c(.Machine$integer.max, .Machine$integer.max)), "at most 2\\^53")
})

test_that("a scan's window table is the one built statistic by statistic", {
  counts <- draw_genotypes(all_haplotypes(4), c(0.4, 0.3, 0.2, 0.1, rep(0, 12)), n = 80, missing = 0.1, seed = 34)
  counts <- cbind(counts, counts[, 1:2])
  counts[, 5] <- NA # the windows holding marker 5 fail
  colnames(counts) <- paste0("m", 1:6)
  windows <- tolvane:::windows_by_markers(6, 2, 1)
  for (passes in c(1000L, 2L)) { # converged, and stopped short
    scan <- suppressWarnings(scan_haplotypes(counts, width = 2, positions = 10 * (1:6), max_passes = passes))
    expect_identical(scan$windows, plain_window_table(windows, scan$fits, scan$markers, scan$positions),
                     label = sprintf("%d passes", passes))
    expect_true(any(!is.na(scan$windows$error)))
  }
  expect_false(all(scan$windows$converged[is.na(scan$windows$error)]))
})
