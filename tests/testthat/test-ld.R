# Pairwise LD: the estimate against Hill's cubic solved with polyroot and
# against the likelihood itself, the cases of known phase, symmetry,
# missing data, restricted pairs, the matrix, the plot and the arguments.

# Haplotype counts of known phase and the double heterozygotes of a table.
table_haplotypes <- function(t) {
  list(
    x11 = 2 * t[3, 3] + t[3, 2] + t[2, 3], x10 = 2 * t[3, 1] + t[3, 2] + t[2, 1],
    x01 = 2 * t[1, 3] + t[2, 3] + t[1, 2], x00 = 2 * t[1, 1] + t[2, 1] + t[1, 2],
    h = t[2, 2], n = sum(t),
    p = sum(rowSums(t) * 0:2) / (2 * sum(t)), q = sum(colSums(t) * 0:2) / (2 * sum(t))
  )
}

# Log-likelihood of p11 = x (a vector), up to a constant; 0 log 0 is 0.
table_loglik <- function(k, x) {
  p00 <- pmax(1 - k$p - k$q + x, 0)
  term <- function(n, f) if (n > 0) n * log(pmax(f, 0)) else 0
  term(k$x11, x) + term(k$x10, k$p - x) + term(k$x01, k$q - x) + term(k$x00, p00) +
    term(k$h, x * p00 + (k$p - x) * (k$q - x))
}

# Hill's estimate: the roots of
#   4n x^3 + (2n (1 - 2p - 2q) - 2 x11 - h) x^2
#     + (2n p q - x11 (1 - 2p - 2q) - h (1 - p - q)) x - x11 p q = 0
# in the admissible interval, the one of highest likelihood (of equally
# likely ones the largest).
hill_reference <- function(t) {
  k <- table_haplotypes(t)
  with(k, {
    roots <- polyroot(c(-x11 * p * q, 2 * n * p * q - x11 * (1 - 2 * p - 2 * q) - h * (1 - p - q),
                        2 * n * (1 - 2 * p - 2 * q) - 2 * x11 - h, 4 * n))
    lower <- max(0, p + q - 1)
    upper <- min(p, q)
    x <- Re(roots[abs(Im(roots)) < 1e-8])
    x <- pmin(pmax(x[x > lower - 1e-9 & x < upper + 1e-9], lower), upper)
    # Of equally likely roots (to the precision of polyroot's), the largest D.
    loglik <- table_loglik(k, x)
    p11 <- max(x[loglik >= max(loglik) - 1e-9 * abs(max(loglik))])
    d <- p11 - p * q
    d_max <- if (d > 0) min(p * (1 - q), (1 - p) * q) else min(p * q, (1 - p) * (1 - q))
    c(D = d, Dprime = d / d_max, r2 = d^2 / (p * (1 - p) * q * (1 - q)), n = n)
  })
}

pair_values <- function(fit) unlist(fit[1L, c("D", "Dprime", "r2", "n")])

# Linkage equilibrium is a stationary point of this table's likelihood
# (x11 + h / 2 = 2n p q, so an EM step from p11 = p q stays there), but a
# minimum; the maximum lies inside the interval, at D < 0.
trap_table <- matrix(c(0, 1, 1, 0, 14, 2, 1, 3, 3), 3)

test_that("two markers give Hill's estimate, the root of highest likelihood", {
  k <- table_haplotypes(trap_table)
  expect_equal((k$x11 + k$h / 2) / (2 * k$n), k$p * k$q)
  tables <- list(
    trap = trap_table,
    positive = matrix(c(20, 8, 1, 9, 12, 6, 2, 7, 15), 3),
    sparse = matrix(c(0, 3, 5, 2, 7, 0, 4, 0, 1), 3),
    many_double_heterozygotes = matrix(c(3, 2, 1, 2, 30, 2, 1, 2, 3), 3)
  )
  for (what in names(tables)) {
    reference <- hill_reference(tables[[what]])
    expect_true(abs(reference[["Dprime"]]) < 0.99, label = what) # an interior maximum
    fit <- ld(genotypes_from_table(tables[[what]]))
    expect_equal(pair_values(fit), reference, tolerance = 1e-6, label = what)
  }
  expect_lt(pair_values(ld(genotypes_from_table(trap_table)))[["Dprime"]], -0.3)
})

test_that("on random tables the estimate is Hill's and no point of the likelihood is higher", {
  skip_on_valgrind()
  set.seed(7)
  tables <- replicate(200, simplify = FALSE, {
    t <- matrix(rpois(9, runif(9, 0, sample(c(2, 8, 40), 1L))), 3)
    if (runif(1) < 0.3) t[sample(9L, 3L)] <- 0
    t
  })
  polymorphic <- vapply(tables, function(t) {
    k <- table_haplotypes(t)
    k$n > 0 && k$p > 0 && k$p < 1 && k$q > 0 && k$q < 1
  }, TRUE)
  tables <- tables[polymorphic]
  names(tables) <- vapply(tables, function(t) paste(t, collapse = " "), "")
  fits <- t(vapply(tables, function(t) pair_values(ld(genotypes_from_table(t))), double(4)))
  expect_equal(fits, t(vapply(tables, hill_reference, double(4))), tolerance = 1e-6)
  # The likelihood at the estimate against its maximum on a grid.
  short <- vapply(seq_along(tables), function(i) {
    k <- table_haplotypes(tables[[i]])
    grid <- seq(max(0, k$p + k$q - 1), min(k$p, k$q), length.out = 2001L)
    max(table_loglik(k, grid)) - table_loglik(k, fits[i, "D"] + k$p * k$q)
  }, 0)
  expect_lt(max(short), 1e-9)
  expect_gt(length(tables), 100)
})

test_that("with three haplotypes and no double heterozygote D' is +1 or -1", {
  # Subjects as pairs of haplotypes (allele of A, allele of B); none is
  # (11, 00) or (10, 01), so every phase is known.
  subjects <- function(pairs, times) {
    first <- sapply(pairs, function(s) sum(as.integer(substr(s, c(1, 3), c(1, 3)))))
    second <- sapply(pairs, function(s) sum(as.integer(substr(s, c(2, 4), c(2, 4)))))
    x <- cbind(A = rep(first, times), B = rep(second, times))
    rownames(x) <- sprintf("s%d", seq_len(nrow(x)))
    x
  }
  without_01 <- subjects(c("1111", "1110", "1010", "1000", "0000"), c(5, 4, 3, 6, 7))
  without_00 <- subjects(c("1111", "1110", "1101", "1010", "0101"), c(2, 5, 4, 3, 6))
  expect_equal(ld(without_01)$Dprime, 1)
  expect_equal(ld(without_00)$Dprime, -1)
  expect_gt(ld(without_01)$r2, 0)
})

test_that("identical markers have r2 = 1, and counting the other allele flips D and D'", {
  x <- random_counts(200, 6, missing = 0)
  x[, 2] <- x[, 1]
  x[, 4] <- 2L - x[, 3]
  fit <- ld(x)
  same <- fit[fit$marker1 == "m1" & fit$marker2 == "m2", ]
  expect_equal(c(same$r2, same$Dprime), c(1, 1))
  opposite <- fit[fit$marker1 == "m3" & fit$marker2 == "m4", ]
  expect_equal(c(opposite$r2, opposite$Dprime), c(1, -1))

  flipped <- x
  flipped[, 5] <- 2L - x[, 5]
  a <- ld(x)
  b <- ld(flipped)
  touched <- a$marker1 == "m5" | a$marker2 == "m5"
  expect_equal(b$D, ifelse(touched, -a$D, a$D))
  expect_equal(b$Dprime, ifelse(touched, -a$Dprime, a$Dprime))
  expect_equal(b$r2, a$r2)
})

# The root of the cubic of hill_reference() nearest 'start', by bisection to
# the last bit: the cubic changes sign across a simple root.
hill_root <- function(t, start) {
  k <- table_haplotypes(t)
  cubic <- with(k, function(x) {
    ((4 * n * x + 2 * n * (1 - 2 * p - 2 * q) - 2 * x11 - h) * x +
       2 * n * p * q - x11 * (1 - 2 * p - 2 * q) - h * (1 - p - q)) * x - x11 * p * q
  })
  lo <- start - 1e-6
  hi <- start + 1e-6
  stopifnot(sign(cubic(lo)) != sign(cubic(hi)))
  repeat {
    mid <- (lo + hi) / 2
    if (mid <= lo || mid >= hi) break
    if (sign(cubic(mid)) == sign(cubic(lo))) lo <- mid else hi <- mid
  }
  lo
}

test_that("Hill's root is polished to the last bits, whichever allele is counted", {
  # Three Newton steps from an end of the interval stopped 3.6e-9 short of
  # this root (D = 0.0452145146 with the first marker's allele swapped).
  swapped <- function(t, first = FALSE, second = FALSE) {
    t[if (first) 3:1 else 1:3, if (second) 3:1 else 1:3]
  }
  t <- table(factor(rep(c(0, 0, 0, 1, 1, 1, 2, 2), c(11, 10, 6, 11, 6, 2, 3, 1)), 0:2),
             factor(rep(c(0, 1, 2, 0, 1, 2, 0, 1), c(11, 10, 6, 11, 6, 2, 3, 1)), 0:2))
  t <- unclass(t)
  for (first in c(FALSE, TRUE)) {
    for (second in c(FALSE, TRUE)) {
      u <- swapped(t, first, second)
      k <- table_haplotypes(u)
      fit <- pair_values(ld(genotypes_from_table(u)))
      root <- hill_root(u, fit[["D"]] + k$p * k$q)
      label <- sprintf("first %s, second %s", first, second)
      expect_lt(abs(fit[["D"]] + k$p * k$q - root), 1e-14, label = label)
      expect_equal(abs(fit[["D"]]), 0.0452145110103689, tolerance = 1e-14, label = label)
    }
  }

  # On random tables, counting the other allele of one marker negates D and
  # D' and keeps r2; of both, keeps all three.
  set.seed(11)
  tables <- replicate(300, simplify = FALSE, {
    t <- matrix(rpois(9, runif(9, 0, sample(c(2, 8, 40), 1L))), 3)
    if (runif(1) < 0.3) t[sample(9L, 3L)] <- 0
    t
  })
  tables <- c(list(t), tables[vapply(tables, sum, 0) > 0])
  measures <- function(first, second) {
    t(vapply(tables, function(t) pair_values(ld(genotypes_from_table(swapped(t, first, second)))),
             double(4)))
  }
  plain <- measures(FALSE, FALSE)
  defined <- !is.na(plain[, "D"])
  expect_gt(sum(defined), 200)
  # Where D and -D are equally likely, D stays positive (the next test).
  tie <- vapply(seq_along(tables), function(i) {
    k <- table_haplotypes(tables[[i]])
    d <- plain[i, "D"]
    !is.na(d) && abs(d) > 1e-9 && abs(table_loglik(k, k$p * k$q + d) - table_loglik(k, k$p * k$q - d)) < 1e-12
  }, TRUE)
  expect_true(all(plain[tie, "D"] > 0))
  expect_lt(sum(tie), 10)
  sign <- c(D = -1, Dprime = -1, r2 = 1, n = 1)
  for (case in list(c(TRUE, FALSE), c(FALSE, TRUE), c(TRUE, TRUE))) {
    other <- measures(case[1L], case[2L])
    expect_identical(is.na(other), is.na(plain))
    s <- if (all(case)) abs(sign) else sign
    expect_lt(max(abs(sweep(other, 2L, s, `*`) - plain)[defined & !tie, ]), 1e-12,
              label = deparse(case))
    expect_lt(max(abs(other[tie, ] - plain[tie, ]), 0), 1e-12, label = deparse(case))
  }
  # The test of linkage equilibrium starts from the estimate in the other
  # orientation too: defined wherever D is.
  lrt <- vapply(tables, function(t) ld(genotypes_from_table(swapped(t, TRUE, FALSE)))$lrt, 0)
  expect_identical(is.na(lrt), !defined)
})

test_that("when +D and -D are equally likely, D is reported positive", {
  # Double heterozygotes only: p = q = 1/2, and p11 = 0 and p11 = 1/2 are
  # equally likely; so with known haplotypes 11, 00, 10 and 01 twice each.
  only_double <- matrix(c(0, 0, 0, 0, 10, 0, 0, 0, 0), 3)
  balanced <- matrix(c(1, 0, 1, 0, 10, 0, 1, 0, 1), 3)
  for (t in list(only_double, balanced)) {
    fit <- pair_values(ld(genotypes_from_table(t)))
    expect_gt(fit[["D"]], 0.1)
    flipped <- pair_values(ld(genotypes_from_table(t[3:1, ])))
    expect_identical(flipped, fit)
  }
  expect_equal(pair_values(ld(genotypes_from_table(only_double)))[["D"]], 0.25)
})

test_that("the measures are symmetric in the two markers", {
  x <- random_counts(150, 8, missing = 0.1, seed = 3)
  a <- ld(x)
  b <- ld(x[, 8:1])
  for (measure in c("D", "Dprime", "r2", "n")) {
    expect_equal(ld_matrix(b, measure)[8:1, 8:1], ld_matrix(a, measure), label = measure)
  }
})

test_that("a monomorphic marker gives NA; missing data drop subjects per pair", {
  x <- random_counts(120, 5, missing = 0.15, seed = 4)
  x[, 3] <- 0L
  x[1:3, 3] <- NA
  # Marker 5 is polymorphic only through subjects missing at marker 1.
  x[, 5] <- 0L
  x[is.na(x[, 1]), 5] <- 1L
  fit <- ld(x)
  mono <- fit$marker1 == "m3" | fit$marker2 == "m3" | (fit$marker1 == "m1" & fit$marker2 == "m5")
  expect_true(all(is.na(fit$r2[mono]) & is.na(fit$D[mono]) & is.na(fit$Dprime[mono])))
  expect_false(anyNA(fit$r2[!mono]))
  expect_identical(diag(ld_matrix(fit))[["m3"]], NA_real_)

  for (k in seq_len(nrow(fit))) {
    pair <- c(fit$marker1[k], fit$marker2[k])
    complete <- x[stats::complete.cases(x[, pair]), pair]
    expect_identical(fit$n[k], nrow(complete))
    if (!mono[k]) expect_equal(unlist(fit[k, 3:6]), unlist(ld(complete)[1L, 3:6]))
  }
})

test_that("subject counts weigh subjects as copies, and allele labels give the same counts", {
  x <- random_counts(40, 5, missing = 0.1, seed = 12)
  count <- rep(c(1L, 3L, 0L, 2L), 10)
  repeated <- x[rep(seq_len(nrow(x)), count), ]
  rownames(repeated) <- NULL
  weighted <- ld(x, count = count)
  expect_equal(as.data.frame(weighted), as.data.frame(ld(repeated)), ignore_attr = TRUE)
  expect_identical(diag(ld_matrix(weighted, "n")), diag(ld_matrix(ld(repeated), "n")))

  # The allele form counts the second allele of each marker in sorted order:
  # "T" against "C", and "G" against "A".
  allele_letters <- rbind(c("C", "T"), c("A", "G"), c("C", "T"), c("A", "G"), c("G", "T"))
  pairs <- do.call(cbind, lapply(seq_len(5), function(k) {
    cbind(ifelse(is.na(x[, k]), NA, ifelse(x[, k] >= 1, allele_letters[k, 2], allele_letters[k, 1])),
          ifelse(is.na(x[, k]), NA, ifelse(x[, k] == 2, allele_letters[k, 2], allele_letters[k, 1])))
  }))
  colnames(pairs) <- paste0(rep(colnames(x), each = 2), c(".1", ".2"))
  from_labels <- ld(pairs, format = "alleles")
  expect_equal(as.data.frame(from_labels), as.data.frame(ld(x)), ignore_attr = TRUE)
  expect_identical(attr(from_labels, "counted"), allele_letters[, 2])
  pairs[1, 1] <- "A"
  expect_error(ld(pairs, format = "alleles"),
               "biallelic markers, but marker 'm1' has 3 alleles \\(A, C, T\\)",
               class = "tolvane_input_error")
})

test_that("max_lag and max_distance keep the pairs within reach, with the same values", {
  x <- random_counts(80, 12, seed = 5)
  positions <- c(0, 10, 15, 15, 40, 41, 60, 100, 101, 102, 150, 400)
  all_pairs <- ld(x)
  i <- match(all_pairs$marker1, colnames(x))
  j <- match(all_pairs$marker2, colnames(x))
  cases <- list(
    list(args = list(max_lag = 1), keep = j - i <= 1),
    list(args = list(max_lag = 3), keep = j - i <= 3),
    list(args = list(max_lag = 100), keep = j > i),
    list(args = list(positions = positions, max_distance = 15), keep = positions[j] - positions[i] <= 15),
    list(args = list(positions = positions, max_distance = 0), keep = positions[j] == positions[i]),
    list(args = list(max_lag = 2, positions = positions, max_distance = 20),
         keep = j - i <= 2 & positions[j] - positions[i] <= 20)
  )
  for (case in cases) {
    fit <- do.call(ld, c(list(x), case$args))
    label <- deparse(case$args)
    expect_equal(as.data.frame(fit), as.data.frame(all_pairs[case$keep, ]),
                 ignore_attr = TRUE, label = label)
  }
  expect_identical(nrow(ld(x, positions = positions, max_distance = 0)), 1L)
})

test_that("blocks of markers give the pairs of one cross-product", {
  x <- random_counts(60, 15, seed = 6)
  whole <- tolvane:::ld_pairs(x)
  for (cells in c(1, 20, 60, 100)) {
    expect_equal(tolvane:::ld_pairs(x, max_cells = cells), whole, label = cells)
    last <- pmin(seq_len(15) + 4L, 15L)
    within <- whole$marker2 - whole$marker1 <= 4
    expect_equal(tolvane:::ld_pairs(x, last = last, max_cells = cells), lapply(whole, `[`, within))
  }
})

test_that("ld_matrix is symmetric, NA where not computed, with the defined diagonal", {
  x <- random_counts(100, 6, seed = 8)
  fit <- ld(x, max_lag = 2)
  r2 <- ld_matrix(fit)
  expect_identical(dimnames(r2), list(colnames(x), colnames(x)))
  expect_identical(r2, t(r2))
  expect_identical(r2["m1", "m3"], fit$r2[fit$marker1 == "m1" & fit$marker2 == "m3"])
  expect_true(is.na(r2["m1", "m4"]))
  expect_identical(unname(diag(r2)), rep(1, 6))
  p <- colMeans(x, na.rm = TRUE) / 2
  expect_equal(diag(ld_matrix(fit, "D")), p * (1 - p))
  expect_identical(diag(ld_matrix(fit, "n")), stats::setNames(as.integer(colSums(!is.na(x))), colnames(x)))
  expect_true(is.integer(ld_matrix(fit, "n")))
})

test_that("printing shows the pairs and the count of the rest", {
  fit <- ld(random_counts(50, 6, seed = 9), max_lag = 2)
  out <- capture.output(print(fit, n = 3))
  expect_match(out[1], "9 pairs of 6 markers \\(within 2 markers\\)")
  expect_match(out[length(out)], "6 more pairs")
  expect_length(out, 1 + 1 + 3 + 1)
})

test_that("one marker, or markers out of reach, give no pairs but a result all the same", {
  x <- random_counts(20, 3, seed = 13)
  one <- ld(x[, 1, drop = FALSE])
  expect_identical(nrow(one), 0L)
  expect_identical(ld_matrix(one), matrix(1, 1, 1, dimnames = list("m1", "m1")))
  expect_match(capture.output(print(one))[1], "0 pairs of 1 marker \\(all pairs\\)")
  apart <- ld(x, positions = c(0, 100, 200), max_distance = 50)
  expect_identical(nrow(apart), 0L)
  expect_true(all(is.na(ld_matrix(apart)[upper.tri(diag(3))])))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(apart), apart)
})

test_that("the plot draws every measure", {
  fit <- ld(random_counts(50, 7, seed = 10), max_lag = 4)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (measure in c("r2", "Dprime", "D")) {
    expect_identical(plot(fit, measure = measure), fit)
  }
  expect_error(plot(fit, measure = "n"), "'measure' must be one of", class = "tolvane_input_error")
  expect_error(plot(fit, zlim = c(1, 0)), "'zlim'", class = "tolvane_input_error")
})

test_that("bad arguments stop with classed errors and leave the caller's objects alone", {
  x <- random_counts(30, 4, seed = 11)
  positions <- c(1, 5, 9, 20)
  cases <- list(
    list(list(max_lag = 0), "'max_lag' must be 1 or more, not 0"),
    list(list(max_lag = 1.5), "'max_lag' must be a whole number"),
    list(list(max_lag = c(1, 2)), "'max_lag' must be a single number"),
    list(list(max_lag = "2"), "'max_lag' must be a single number"),
    list(list(max_distance = 10), "'max_distance' needs 'positions'"),
    list(list(positions = positions, max_distance = -1), "'max_distance' must be 0 or more"),
    list(list(positions = positions, max_distance = NA), "'max_distance' must be a single number"),
    list(list(positions = 1:3), "'positions' has length 3 but there are 4 markers"),
    list(list(positions = c(1, 5, NA, 20)), "element 3 \\(marker 'm3'\\) is NA"),
    list(list(positions = c(1, 5, 4, 20)), "element 3 \\(marker 'm3'\\) is 4, below 5"),
    list(list(positions = as.character(positions)), "'positions' must be numeric"),
    list(list(positions = stats::setNames(positions, c("m1", "m2", "m4", "m3"))),
         "element 3 \\(marker 'm4'\\) is 9, below 20 of marker 'm3'"),
    list(list(count = 1:3), "'count' has length 3")
  )
  for (case in cases) {
    before <- list(x, case[[1]])
    expect_error(do.call(ld, c(list(x), case[[1]])), case[[2]], class = "tolvane_input_error",
                 label = case[[2]])
    expect_identical(list(x, case[[1]]), before)
  }
  bad <- x
  bad[2, 3] <- 3L
  expect_error(ld(bad), "marker 'm3' \\(column 3\\), subject 's2'", class = "tolvane_input_error")
  fit <- ld(x)
  expect_error(ld_matrix(fit, "Dmax"),
               "'measure' must be one of \"r2\", \"Dprime\", \"D\", \"n\", not \"Dmax\"",
               class = "tolvane_input_error")
  expect_error(ld_matrix(as.data.frame(fit)), "'x' must be a result of ld()", class = "tolvane_input_error")
})

test_that("in the simulated chromosome LD decays with distance", {
  fit <- ld(chromosome$genotypes)
  distance <- abs(diff(rbind(chromosome$map$position[match(fit$marker1, chromosome$map$marker)],
                             chromosome$map$position[match(fit$marker2, chromosome$map$marker)])))
  near <- mean(fit$r2[distance < 50e3], na.rm = TRUE)
  far <- mean(fit$r2[distance > 400e3], na.rm = TRUE)
  expect_gt(near, 5 * far)
  expect_true(all(fit$n <= nrow(chromosome$genotypes)) && any(fit$n < nrow(chromosome$genotypes)))
})

test_that("ld() agrees with estimate_haplotypes() on the same two markers", {
  g <- draw_genotypes(all_haplotypes(2), c(0.35, 0.15, 0.1, 0.4), n = 250, missing = 0.04, seed = 17)
  pair <- ld(g)
  # ld() drops the subjects missing either marker; estimate_haplotypes()
  # would use their other genotype too.
  fit <- estimate_haplotypes(g[stats::complete.cases(g), ], tolerance = 1e-15, max_passes = 10000)
  f <- coef(fit)[c("00", "01", "10", "11")]
  p1 <- f[["10"]] + f[["11"]]
  q1 <- f[["01"]] + f[["11"]]
  D <- f[["11"]] - p1 * q1
  expect_equal(pair$D, D, tolerance = 1e-6)
  expect_equal(pair$r2, D^2 / (p1 * (1 - p1) * q1 * (1 - q1)), tolerance = 1e-6)
  expect_identical(pair$n, sum(stats::complete.cases(g)))
})

test_that("ld() reads an integer matrix without copying it, with the table of the named one", {
  skip_if_not(capabilities("profmem"), "R without memory profiling")
  x <- random_counts(60, 5)
  storage.mode(x) <- "integer"
  dimnames(x) <- NULL
  named <- x
  dimnames(named) <- list(NULL, sprintf("M%d", 1:5))
  tracemem(x)
  copies <- utils::capture.output(fit <- ld(x, max_lag = 2))
  untracemem(x)
  expect_false(any(grepl("tracemem", copies)), label = paste(copies, collapse = "\n"))
  expect_identical(fit, ld(named, max_lag = 2))
  expect_identical(fit$marker1, c("M1", "M1", "M2", "M2", "M3", "M3", "M4"))
})
