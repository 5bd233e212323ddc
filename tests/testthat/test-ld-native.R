# LD by counting bits (the second library, tolvane_fast): each pair's 3 x 3
# table against one counted subject by subject in R, and n, D, D' and r2
# against the vectorised R path (ld_pairs(), the reference), on a table of
# fixtures.

ns <- asNamespace("tolvane")

# Every pair's table by its definition: the weights of the subjects typed at
# both markers, summed in cell [g1 + 1, g2 + 1].
tables_by_subject <- function(x, last, weight = rep(1, nrow(x))) {
  m <- ncol(x)
  i <- rep.int(seq_len(m), last - seq_len(m))
  j <- sequence(last - seq_len(m), from = seq_len(m) + 1L)
  cells <- vapply(seq_along(i), function(k) {
    both <- !is.na(x[, i[k]]) & !is.na(x[, j[k]])
    cell <- x[both, i[k]] + 3L * x[both, j[k]] + 1L
    vapply(1:9, function(c) sum(weight[both][cell == c]), 0)
  }, double(9))
  list(marker1 = i, marker2 = j, table = matrix(cells, 9L))
}

# Fixtures: genotypes, last partners, subject counts.
native_fixtures <- function() {
  mono <- random_counts(70, 8, missing = 0.1, seed = 21)
  mono[, 2] <- 0L
  mono[, 4] <- 2L
  mono[, 5] <- NA
  mono[-1, 6] <- NA # typed in one subject
  swapped <- random_counts(200, 10, missing = 0.05, seed = 22)
  swapped[, c(2, 5, 6)] <- 2L - swapped[, c(2, 5, 6)]
  n_word <- random_counts(64, 6, seed = 23)
  many <- random_counts(333, 30, missing = 0.2, seed = 24)
  set.seed(25)
  lag_last <- pmin(seq_len(30) + 3L, 30L)
  distance_last <- as.integer(pmax(seq_len(30), cummax(pmin(seq_len(30) + rpois(30, 2), 30))))
  list(
    missing = list(x = random_counts(150, 12, missing = 0.15, seed = 20)),
    monomorphic = list(x = mono),
    swapped = list(x = swapped),
    one_subject = list(x = random_counts(1, 4, missing = 0, seed = 26)),
    one_word = list(x = n_word),
    max_lag = list(x = many, last = lag_last),
    max_distance = list(x = many, last = distance_last),
    counts = list(x = many, weight = rep(c(1, 0, 3, 2, 7, 1), length.out = 333)),
    large_counts = list(x = random_counts(90, 7, missing = 0.1, seed = 27),
                        weight = rep(c(2^31 - 1, 1, 2^30 + 5, 0, 12345), length.out = 90))
  )
}

test_that("the tables are those counted subject by subject, exactly", {
  for (name in names(fixtures <- native_fixtures())) {
    f <- fixtures[[name]]
    last <- if (is.null(f$last)) rep(ncol(f$x), ncol(f$x)) else f$last
    weight <- if (is.null(f$weight)) rep(1, nrow(f$x)) else f$weight
    got <- ns$ld_tables_native(f$x, last, f$weight)
    expect_identical(got, tables_by_subject(f$x, last, weight), label = name)
  }
})

test_that("n, D, D' and r2 are those of the vectorised R path", {
  for (name in names(fixtures <- native_fixtures())) {
    f <- fixtures[[name]]
    last <- if (is.null(f$last)) rep(ncol(f$x), ncol(f$x)) else f$last
    reference <- ns$ld_pairs(f$x, last, f$weight)
    got <- ns$ld_pairs_native(f$x, last, f$weight, sums = TRUE)
    expect_identical(ns$ld_pairs_native(f$x, last, f$weight)[names(got)[-(9:12)]],
                     got[-(9:12)], label = name)
    expect_identical(names(got)[9:12], c("count1", "count2", "product", "h"))
    weight <- if (is.null(f$weight)) rep(1, nrow(f$x)) else f$weight
    expect_identical(got$typed, unname(colSums((!is.na(f$x)) * weight)), label = name)
    expect_identical(got$alleles, unname(colSums(f$x * weight, na.rm = TRUE)), label = name)
    expect_identical(ns$ld_total_native(f$x, last, f$weight), sum(as.double(reference$n)),
                     label = name)
    sums <- c("marker1", "marker2", "n", "count1", "count2", "product", "h")
    expect_identical(got[sums], reference[sums], label = name)
    for (measure in c("D", "Dprime", "r2", "lrt", "p_value")) {
      expect_identical(is.na(got[[measure]]), is.na(reference[[measure]]), label = name)
      expect_lte(max(abs(got[[measure]] - reference[[measure]]), 0, na.rm = TRUE), 1e-12,
                 label = paste(name, measure))
    }
    expect_gt(sum(!is.na(got$r2)), 0)
    # 2 Phi(-sqrt(x)) is the chi-squared tail of 1 df.
    expect_equal(got$p_value, pchisq(got$lrt, 1, lower.tail = FALSE), tolerance = 1e-13,
                 label = name)
  }
})

test_that("ld() reports the counting path's values, and subject counts equal copies", {
  x <- random_counts(120, 9, missing = 0.1, seed = 30)
  count <- rep(c(2L, 1L, 0L, 5L), 30)
  copies <- x[rep(seq_len(nrow(x)), count), ]
  rownames(copies) <- NULL
  weighted <- ld(x, count = count)
  reference <- ns$ld_pairs(x, weight = as.double(count))
  expect_identical(weighted$n, as.integer(reference$n))
  expect_lte(max(abs(weighted$r2 - reference$r2), na.rm = TRUE), 1e-12)
  # Copies and counts build the same tables, so the same bits.
  expect_identical(as.data.frame(ld(copies)), as.data.frame(weighted))
})

test_that("the routine refuses what it cannot take", {
  x <- random_counts(10, 3)
  bad_value <- x
  bad_value[4, 2] <- 3L
  # Past the first word of 64 subjects, two values no genotype in one word:
  # the first is named, without weights and with them.
  late <- random_counts(150, 3)
  late[c(140, 150), 3] <- c(-1L, 5L)
  cases <- list(
    list(args = list(late, rep(3L, 3), NULL, 1L), error = "holds -1 at row 140, column 3"),
    list(args = list(late, rep(3L, 3), c(2, rep(1, 149)), 1L), error = "holds -1 at row 140, column 3"),
    list(args = list(x + 0, 1:3, NULL, 1L), error = "'counts' must be an integer matrix"),
    list(args = list(x, c(1L, 2L), NULL, 1L), error = "'last' must be an integer vector of 3"),
    list(args = list(x, c(2L, 1L, 3L), NULL, 1L), error = "element 2 is 1"),
    list(args = list(x, c(4L, 4L, 3L), NULL, 1L), error = "element 1 is 4"),
    list(args = list(bad_value, rep(3L, 3), NULL, 1L), error = "holds 3 at row 4, column 2"),
    list(args = list(x, rep(3L, 3), c(1, 1, 0.5, rep(1, 7)), 1L),
         error = "'weight' holds 0.5 at element 3"),
    list(args = list(x, rep(3L, 3), c(-1, rep(1, 9)), 1L), error = "holds -1 at element 1"),
    list(args = list(x, rep(3L, 3), rep(1, 9), 1L), error = "'weight' must be NULL or a double"),
    list(args = list(x, rep(3L, 3), NULL, 4L), error = "'what' must be 0L, 1L, 2L or 3L")
  )
  cases <- c(lapply(cases, function(case) {
    case$args <- c(case$args, 1L)
    case
  }), list(list(args = list(x, rep(3L, 3), NULL, 1L, 0L),
                error = "'threads' must be an integer from 1 to 1024")))
  for (case in cases) {
    expect_error(do.call(.Call, c(list(ns$C_tolvane_fast_ld$address), case$args)), case$error,
                 fixed = TRUE, label = case$error)
  }
})

test_that("any number of threads gives the same bits", {
  x <- random_counts(130, 40, missing = 0.1, seed = 31)
  count <- rep(c(1L, 3L, 0L, 2L, 1L), 26)
  one <- ld(x, count = count, threads = 1)
  for (threads in c(2, 3, 7, 64)) {
    expect_identical(ld(x, count = count, threads = threads), one, label = threads)
    last <- pmin(seq_len(40) + 5L, 40L)
    expect_identical(ns$ld_tables_native(x, last, threads = threads), ns$ld_tables_native(x, last))
    expect_identical(ns$ld_total_native(x, last, threads = threads), ns$ld_total_native(x, last))
  }
  withr::with_options(list(tolvane.threads = 4L), expect_identical(ld(x, count = count), one))
  for (bad in list(0, 1.5, "2", c(1, 2), NA, 2000)) {
    expect_error(ld(x, threads = bad), "'threads'", class = "tolvane_input_error")
  }
})

# The five sums of 3 x 3 tables (rows the first marker's genotype), as the
# 5 x N matrix tolvane_fast_hill takes.
sums_of_tables <- function(tables) {
  g <- 0:2
  vapply(tables, function(t) {
    c(sum(t), sum(rowSums(t) * g), sum(colSums(t) * g), sum(t * outer(g, g)), t[2L, 2L])
  }, double(5))
}

test_that("Hill's estimate in chunks has the bits of the estimate one pair at a time", {
  set.seed(31)
  # Small and large counts, many empty cells, tables of double heterozygotes
  # alone or mostly (two modes, three real roots of the cubic), and
  # monomorphic or empty ones; more than one chunk of pairs.
  random_table <- function(k) {
    scale <- c(0.3, 1, 5, 40, 400)[k %% 5L + 1L]
    t <- matrix(rpois(9, scale * rexp(9)), 3L, 3L)
    if (k %% 7L == 0L) t[-5] <- rpois(8, 0.3)
    if (k %% 11L == 0L) t[2L, 2L] <- t[2L, 2L] + rpois(1, 50)
    if (k %% 13L == 0L) t[, 1L] <- 0
    t
  }
  tables <- c(lapply(seq_len(3000L), random_table),
              list(matrix(0, 3, 3), diag(c(0, 7, 0)), matrix(c(0, 0, 0, 0, 5, 0, 0, 0, 0), 3)))
  sums <- sums_of_tables(tables)
  plain <- .Call(ns$C_tolvane_fast_hill$address, sums, FALSE)
  chunked <- .Call(ns$C_tolvane_fast_hill$address, sums, TRUE)
  expect_identical(chunked, plain)
  # Among them pairs whose cubic has three real roots (the trigonometric
  # form), with the minor alleles counted as the estimate counts them.
  n <- sums[1L, ]
  flip1 <- sums[2L, ] > n
  count1 <- ifelse(flip1, 2 * n - sums[2L, ], sums[2L, ])
  product <- ifelse(flip1, 2 * sums[3L, ] - sums[4L, ], sums[4L, ])
  flip2 <- sums[3L, ] > n
  count2 <- ifelse(flip2, 2 * n - sums[3L, ], sums[3L, ])
  product <- ifelse(flip2, 2 * count1 - product, product)
  p <- count1 / (2 * n)
  q <- count2 / (2 * n)
  a <- (product - sums[5L, ]) / 2 / (2 * n)
  e <- sums[5L, ] / (2 * n)
  b2 <- (1 - 2 * p - 2 * q - 2 * a - e) / 2
  b1 <- (p * q - a * (1 - 2 * p - 2 * q) - e * (1 - p - q)) / 2
  b0 <- -a * p * q / 2
  three <- ((2 * b2^3 - 9 * b2 * b1 + 27 * b0) / 54)^2 < ((b2^2 - 3 * b1) / 9)^3
  expect_gt(sum(three & !is.na(plain[1L, ])), 50)
  expect_gt(sum(!is.na(plain[1L, ])), 2500)
  # A chunk of one pair, and the pairs in another order, give the same.
  order <- sample(ncol(sums))
  expect_identical(.Call(ns$C_tolvane_fast_hill$address, sums[, order], TRUE), plain[, order])
  expect_identical(.Call(ns$C_tolvane_fast_hill$address, sums[, 5L, drop = FALSE], TRUE),
                   plain[, 5L, drop = FALSE])
})

test_that("ld()'s columns are those of the plain estimate of each pair's sums, to the bit", {
  for (name in names(fixtures <- native_fixtures())) {
    f <- fixtures[[name]]
    last <- if (is.null(f$last)) rep(ncol(f$x), ncol(f$x)) else f$last
    got <- ns$ld_pairs_native(f$x, last, f$weight, sums = TRUE)
    if (!length(got$n)) next
    plain <- .Call(ns$C_tolvane_fast_hill$address,
                   rbind(as.double(got$n), got$count1, got$count2, got$product, got$h), FALSE)
    plain[is.nan(plain)] <- NA
    expect_identical(rbind(got$D, got$Dprime, got$r2, got$lrt), plain, label = name)
    threads <- ns$ld_pairs_native(f$x, last, f$weight, sums = TRUE, threads = 3L)
    expect_identical(threads, got, label = name)
  }
})
