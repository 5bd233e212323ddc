# compare_haplotypes(): the likelihood ratio of separate fits by group
# against the pooled fit, each an estimate_haplotypes() fit of its rows.

freq3 <- c(0.30, 0.04, 0.16, 0.05, 0.20, 0.03, 0.12, 0.10)
g <- draw_genotypes(all_haplotypes(3), freq3, 240, missing = 0.05, seed = 31)
set.seed(32)
group3 <- sample(c("east", "north", "west"), 240, replace = TRUE)

test_that("the statistic is twice the log-likelihood gain of separate estimate_haplotypes() fits", {
  for (k in 2:3) {
    group <- if (k == 2L) ifelse(group3 == "east", "case", "control") else group3
    cmp <- compare_haplotypes(g, group, tolerance = 1e-12)
    separate <- vapply(sort(unique(group)), function(v) {
      as.numeric(logLik(estimate_haplotypes(g[group == v, ], tolerance = 1e-12)))
    }, 0)
    pooled <- estimate_haplotypes(g, tolerance = 1e-12)
    expect_equal(cmp$test$statistic, 2 * (sum(separate) - as.numeric(logLik(pooled))), tolerance = 1e-8)
    expect_identical(cmp$test$df, (sum(tolvane:::estimated_haplotypes(pooled)) - 1L) * (k - 1L))
    expect_equal(cmp$test$p_value, pchisq(cmp$test$statistic, cmp$test$df, lower.tail = FALSE))
    # The per-group frequencies and their difference are those of the fits.
    h <- cmp$haplotypes
    for (v in sort(unique(group))) {
      fit <- estimate_haplotypes(g[group == v, ], tolerance = 1e-12)
      expect_equal(h[[v]], unname(fit$freq[h$label]), tolerance = 1e-6)
    }
    expect_equal(h$pooled, unname(pooled$freq[h$label]), tolerance = 1e-8)
    spread <- if (k == 2L) h$control - h$case else apply(h[sort(unique(group))], 1L, function(f) max(f) - min(f))
    expect_equal(h$difference, spread)
  }
})

test_that("counted rows, a fit given, left-out subjects and named rows give the same test", {
  group <- ifelse(group3 == "east", "case", "control")
  base <- compare_haplotypes(g, group)
  # Rows tabulated with counts give the test of the rows one by one.
  key <- paste(apply(g, 1L, paste, collapse = ","), group)
  first <- !duplicated(key)
  counted <- compare_haplotypes(g[first, ], group[first], count = as.vector(table(key)[key[first]]))
  expect_equal(counted$test, base$test, tolerance = 1e-8)
  expect_equal(counted$haplotypes, base$haplotypes, tolerance = 1e-6)
  # Subjects without a group or without genotypes are left out and counted.
  g2 <- g
  g2[7, ] <- NA
  group_na <- replace(group, c(2, 9), NA)
  part <- compare_haplotypes(g2, group_na)
  untyped <- setdiff(which(rowSums(!is.na(g2)) == 0), c(2, 9))
  keep <- setdiff(seq_len(240), c(2, 9, untyped))
  expect_identical(part$left_out, c(group = 2L, genotypes = length(untyped)))
  alone <- compare_haplotypes(g2[keep, ], group[keep])
  expect_identical(part$test, alone$test)
  expect_identical(compare_haplotypes(estimate_haplotypes(g2), group_na)$test, part$test)
  # Named rows are matched by name.
  rownames(g2) <- sprintf("s%03d", 1:240)
  shuffle <- sample.int(240)
  named <- compare_haplotypes(g2, setNames(group_na, rownames(g2))[shuffle])
  expect_identical(named$test, part$test)
  # The allele form gives the test of the count form.
  expect_equal(compare_haplotypes(counts_to_alleles(g), group, format = "alleles")$test, base$test,
               tolerance = 1e-8)
  # Which group is which does not matter to the test.
  swapped <- compare_haplotypes(g, ifelse(group == "case", "control", "case"))
  expect_equal(swapped$test, base$test, tolerance = 1e-10)
  expect_equal(swapped$haplotypes$difference, -base$haplotypes$difference, tolerance = 1e-10)
})

test_that("the permutation p-value is the same bits under sequential and two-worker plans", {
  skip_if_not_installed("future")
  skip_on_valgrind()
  small <- g[1:120, ]
  group <- group3[1:120]
  set.seed(33)
  sequential <- compare_haplotypes(small, group, n_perm = 60)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old))
  set.seed(33)
  parallel <- compare_haplotypes(small, group, n_perm = 60)
  expect_identical(parallel$permutation, sequential$permutation)
  p <- sequential$permutation
  expect_identical(p$p_value, (1 + sum(p$statistics >= sequential$test$statistic * (1 - 1e-10))) / 61)
  expect_true(all(p$statistics >= -1e-8)) # separate fits never lose to the pooled one
})

test_that("bad groups and arguments are refused with classed errors", {
  cases <- list(
    list(quote(compare_haplotypes(g, group3[-1])), "'group' has 239 elements but the genotypes have 240"),
    list(quote(compare_haplotypes(g, rep("a", 240))), "'group' has the one value 'a'"),
    list(quote(compare_haplotypes(g, rep(NA, 240))), "'group' has no value"),
    list(quote(compare_haplotypes(g, list(group3))), "'group' must be a vector"),
    list(quote(compare_haplotypes(g, replace(rep(1:2, 120), 5, Inf))), "'group' must be finite; element 5"),
    list(quote(compare_haplotypes(g, group3, n_perm = 1.5)), "'n_perm'"),
    list(quote(compare_haplotypes(g, group3, tol = 1)), "'tol' is not an argument"),
    list(quote(compare_haplotypes(estimate_haplotypes(g), group3, tolerance = 1)), "'tolerance' is not taken"),
    list(quote(compare_haplotypes(estimate_haplotypes(g, count = rep(2, 240)), group3)), "stand for several subjects")
  )
  for (case in cases) {
    expect_error(eval(case[[1L]]), case[[2L]], class = "tolvane_input_error", info = deparse(case[[1L]]))
  }
})

test_that("print shows the groups, the test and the frequencies", {
  cmp <- compare_haplotypes(g, replace(group3, 1, NA))
  out <- capture.output(print(cmp, n = 3))
  expect_match(out[1L], "Haplotype frequencies in 3 groups: 239 subjects of 3 markers")
  expect_true(any(grepl("Left out: 1 subject without a group", out, fixed = TRUE)))
  expect_true(any(grepl(sprintf("statistic %s on %d df", format(cmp$test$statistic, digits = 4), cmp$test$df),
                        out, fixed = TRUE)))
  expect_true(any(grepl("the 3 most frequent", out, fixed = TRUE)))
})

test_that("a group of one subject heterozygous everywhere gives a statistic of 0 or more", {
  comparison <- suppressWarnings(compare_haplotypes(chromosome$genotypes[1:3, 1:4], c(1, 1, 2)))
  expect_gte(comparison$test$statistic, 0)
  expect_equal(comparison$groups$loglik[2], log(0.5), tolerance = 1e-9)
})
