# Tests of LD per pair: the likelihood-ratio statistic and the likelihood
# interval for D' against a two-marker likelihood written here, and the
# relations they must obey (marker order, the counted allele, subjects
# typed at one marker only, counts, pairs of a larger matrix).

# Two markers from a 3 x 3 table of genotype counts; rows are the genotype
# (0, 1, 2) of the first marker, columns that of the second.
table_genotypes <- function(table) {
  cells <- expand.grid(first = 0:2, second = 0:2)
  x <- cbind(A = rep(cells$first, c(table)), B = rep(cells$second, c(table)))
  storage.mode(x) <- "integer"
  x
}

# The log-likelihood of a table under the four haplotype frequencies
# f = (f00, f01, f10, f11): a genotype's probability is the sum of f_i f_j
# over the ordered pairs of haplotypes that add up to it, so the double
# heterozygote is the mixture 2 (f00 f11 + f01 f10).
haplotypes_2 <- rbind(c(0, 0), c(0, 1), c(1, 0), c(1, 1))
two_marker_loglik <- function(table, f) {
  prob <- matrix(0, 3, 3)
  for (i in 1:4) for (j in 1:4) {
    g <- haplotypes_2[i, ] + haplotypes_2[j, ] + 1
    prob[g[1], g[2]] <- prob[g[1], g[2]] + f[i] * f[j]
  }
  sum(ifelse(table > 0, table * log(prob), 0))
}

# The reference: allele frequencies p and q from the table, the four
# frequencies as functions of D' with them held, the maximum over D' (a
# fine grid, then optimize() around its best point), the statistic against
# f = products of allele frequencies, and the outermost roots of the
# deviance at qchisq(level, 1) by uniroot().
reference_tests <- function(table, level = 0.95) {
  n <- sum(table)
  p <- sum(rowSums(table) * 0:2) / (2 * n)
  q <- sum(colSums(table) * 0:2) / (2 * n)
  freq_at <- function(dprime) {
    d <- dprime * if (dprime >= 0) min(p * (1 - q), (1 - p) * q) else min(p * q, (1 - p) * (1 - q))
    x <- p * q + d
    pmax(c(1 - p - q + x, q - x, p - x, x), 0)
  }
  profile <- function(dprime) two_marker_loglik(table, freq_at(dprime))
  grid <- seq(-1, 1, length.out = 2001)
  values <- vapply(grid, profile, 0)
  best <- which.max(values)
  around <- grid[c(max(best - 1, 1), min(best + 1, length(grid)))]
  top <- optimize(profile, around, maximum = TRUE, tol = 1e-12)
  top <- max(top$objective, values[best])
  null <- two_marker_loglik(table, c((1 - p) * (1 - q), (1 - p) * q, p * (1 - q), p * q))
  cut <- qchisq(level, 1)
  excess <- function(dprime) 2 * (top - profile(dprime)) - cut
  inside <- which(2 * (top - values) <= cut)
  first <- min(inside)
  last <- max(inside)
  lower <- if (first == 1) -1 else uniroot(excess, grid[first - 1:0], tol = 1e-13)$root
  upper <- if (last == length(grid)) 1 else uniroot(excess, grid[last + 0:1], tol = 1e-13)$root
  list(lrt = 2 * (top - null), lower = lower, upper = upper, p = p, q = q, freq_at = freq_at,
       dprime = grid[best])
}

# Cases: moderate positive LD, LD of the other sign, two modes of equal
# height (double heterozygotes dominate and p = q = 1/2), one haplotype
# absent (D' = 1), near equilibrium, and few subjects.
ld_test_tables <- list(
  positive = matrix(c(30, 10, 2, 12, 25, 8, 3, 9, 20), 3),
  negative = matrix(c(2, 9, 25, 8, 30, 10, 20, 12, 3), 3),
  two_modes = matrix(c(5, 2, 5, 2, 40, 2, 5, 2, 5), 3),
  one_absent = matrix(c(20, 0, 0, 15, 10, 0, 5, 8, 6), 3),
  equilibrium = matrix(c(9, 18, 9, 12, 24, 12, 4, 8, 4), 3),
  few = matrix(c(1, 1, 0, 2, 1, 1, 0, 1, 2), 3),
  # D' = 1 where p q + D_max rounds past the allele frequency.
  at_bound = matrix(c(197, 216, 38, 0, 30, 17, 0, 0, 1), 3),
  # Identical markers: at D' = 1, p q + D rounds above min(p, q).
  identical = diag(c(175, 102, 16))
)

dprime_bounds_of <- function(name, level = 0.95) {
  unlist(tolvane:::dprime_interval(ld_test_tables[[name]], level)[c("Dprime_lower", "Dprime_upper")])
}

test_that("lrt and the D' interval match an independent two-marker likelihood", {
  for (name in names(ld_test_tables)) {
    table <- ld_test_tables[[name]]
    ref <- reference_tests(table)
    fit <- expect_silent(ld(table_genotypes(table), intervals = TRUE))
    expect_equal(fit$lrt, ref$lrt, tolerance = 1e-8, info = name)
    expect_equal(fit$p_value, pchisq(ref$lrt, 1, lower.tail = FALSE), tolerance = 1e-8, info = name)
    expect_equal(c(fit$Dprime_lower, fit$Dprime_upper), c(ref$lower, ref$upper), tolerance = 1e-6,
                 info = name)
    expect_true(fit$Dprime_lower <= fit$Dprime && fit$Dprime <= fit$Dprime_upper, info = name)
    # Holding p and q at the sample frequencies loses nothing: the full
    # likelihood in three free frequencies is flat at the maximum.
    f <- ref$freq_at(fit$Dprime)
    if (all(f > 1e-3)) {
      full <- function(free) two_marker_loglik(table, c(1 - sum(free), free))
      step <- 1e-6
      gradient <- vapply(1:3, function(k) {
        e <- replace(numeric(3), k, step)
        (full(f[-1] + e) - full(f[-1] - e)) / (2 * step)
      }, 0)
      expect_lt(max(abs(gradient)), 1e-4 * sum(table))
    }
  }
  # Two modes: the interval spans both, across D' = 0 where the likelihood
  # has its minimum.
  two <- dprime_bounds_of("two_modes")
  expect_true(two[1] < -0.5 && two[2] > 0.5)
  expect_equal(ld(table_genotypes(ld_test_tables$one_absent), intervals = TRUE)$Dprime_upper, 1)
})

test_that("dprime_interval() takes tables in three shapes, and levels as asked", {
  tables <- simplify2array(ld_test_tables)
  by_array <- tolvane:::dprime_interval(tables, 0.9)
  by_rows <- tolvane:::dprime_interval(t(matrix(tables, 9)), 0.9)
  expect_identical(by_array, by_rows)
  expect_identical(by_array[3, ], tolvane:::dprime_interval(ld_test_tables$two_modes, 0.9)[1, ],
                   ignore_attr = "row.names")
  for (k in c(1, 3)) {
    ref <- reference_tests(tables[, , k], level = 0.9)
    expect_equal(unlist(by_array[k, 2:3]), c(Dprime_lower = ref$lower, Dprime_upper = ref$upper),
                 tolerance = 1e-6)
  }
  wide <- tolvane:::dprime_interval(tables, 0.99)
  expect_true(all(wide$Dprime_lower <= by_array$Dprime_lower & wide$Dprime_upper >= by_array$Dprime_upper))
  expect_error(tolvane:::dprime_interval(matrix(1, 2, 8)), class = "tolvane_input_error", regexp = "'tables'")
  expect_error(tolvane:::dprime_interval(ld_test_tables$positive, 1.5), class = "tolvane_input_error",
               regexp = "'level'")
})

test_that("the tests follow marker order, the counted allele, the subjects typed at both and counts", {
  for (name in c("positive", "negative", "two_modes", "few")) {
    table <- ld_test_tables[[name]]
    g <- table_genotypes(table)
    fit <- ld(g, intervals = TRUE)
    swapped <- ld(g[, 2:1], intervals = TRUE)
    expect_equal(swapped[c("lrt", "Dprime_lower", "Dprime_upper")], fit[c("lrt", "Dprime_lower", "Dprime_upper")],
                 ignore_attr = TRUE, tolerance = 1e-10, info = name)
    flipped <- ld(cbind(g[, 1], 2L - g[, 2]), intervals = TRUE)
    expect_equal(flipped$lrt, fit$lrt, tolerance = 1e-10, info = name)
    expect_equal(c(flipped$Dprime_lower, flipped$Dprime_upper), -c(fit$Dprime_upper, fit$Dprime_lower),
                 tolerance = 1e-10, info = name)
    # Subjects typed at one marker only leave the pair's tests unchanged.
    extra <- rbind(g, cbind(c(0L, 2L, 1L), NA), cbind(NA, c(1L, 1L)))
    expect_equal(ld(extra, intervals = TRUE)[c("lrt", "Dprime_lower", "Dprime_upper")],
                 fit[c("lrt", "Dprime_lower", "Dprime_upper")], ignore_attr = TRUE, tolerance = 1e-12)
    # Counts of 2: twice the statistic, and the interval of the doubled table.
    doubled <- ld(g, count = rep(2L, nrow(g)), intervals = TRUE)
    expect_equal(doubled$lrt, 2 * fit$lrt, tolerance = 1e-10)
    ref <- reference_tests(2 * table)
    expect_equal(c(doubled$Dprime_lower, doubled$Dprime_upper), c(ref$lower, ref$upper), tolerance = 1e-6)
  }
})

test_that("every pair of a larger matrix gets the tests of that pair alone", {
  set.seed(4)
  x <- matrix(rbinom(120 * 5, 2, 0.4), 120, 5, dimnames = list(NULL, paste0("m", 1:5)))
  for (k in 2:5) {
    copy <- runif(120) < 0.6
    x[copy, k] <- x[copy, k - 1]
  }
  x[sample(length(x), 30)] <- NA
  x[, 5] <- 0L
  all_pairs <- ld(x, intervals = TRUE, level = 0.9)
  expect_identical(attr(all_pairs, "level"), 0.9)
  for (r in seq_len(nrow(all_pairs))) {
    one <- ld(x[, c(all_pairs$marker1[r], all_pairs$marker2[r])], intervals = TRUE, level = 0.9)
    expect_equal(unlist(all_pairs[r, c("lrt", "p_value", "Dprime_lower", "Dprime_upper")]),
                 unlist(one[1, c("lrt", "p_value", "Dprime_lower", "Dprime_upper")]), tolerance = 1e-12)
  }
  # The monomorphic marker's pairs have no tests.
  expect_true(all(is.na(all_pairs$lrt[all_pairs$marker2 == "m5"])))
  expect_true(all(is.na(all_pairs$Dprime_lower[all_pairs$marker2 == "m5"])))
  expect_false(anyNA(all_pairs$lrt[all_pairs$marker2 != "m5"]))
  # Without intervals: the statistic alone, and no interval columns.
  plain <- ld(x)
  expect_identical(plain$lrt, all_pairs$lrt)
  expect_false(any(c("Dprime_lower", "Dprime_upper") %in% names(plain)))
  expect_output(print(all_pairs), "90% likelihood intervals")
  expect_error(ld(x, intervals = NA), class = "tolvane_input_error", regexp = "'intervals'")
  expect_error(ld(x, level = 0), class = "tolvane_input_error", regexp = "'level'")
})
