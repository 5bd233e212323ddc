# haplotype_score(): with phase known the score statistic is the classical
# one of nested GLMs on the known dosages; with phase unknown it is that of
# the joint likelihood of trait and genotypes, whose efficient information
# a numerical Hessian of a brute-force likelihood gives.

freq3 <- c(0.30, 0.04, 0.16, 0.05, 0.20, 0.03, 0.12, 0.10)
known <- known_phase(300, freq3, seed = 5)
set.seed(6)
covariate <- rnorm(300)

# The dosage columns a score test used, but the last of an additive coding,
# which the intercept and the others span (the copies add up to 2).
tested_columns <- function(score) {
  labels <- score$haplotypes$label
  if (score$effect == "additive") labels[-length(labels)] else labels
}

test_that("with phase known, the binomial statistic is the Rao score test of glm()", {
  tight <- glm.control(epsilon = 1e-14, maxit = 100)
  cases <- expand.grid(effect = c("additive", "dominant", "recessive"), covariate = c(FALSE, TRUE),
                       min_count = c(5, 25), stringsAsFactors = FALSE)
  set.seed(7)
  y <- rbinom(300, 1, plogis(-0.3 + 0.5 * covariate))
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    z <- if (case$covariate) covariate
    score <- haplotype_score(known$genotypes, y, covariates = z, family = "binomial",
                             effect = case$effect, min_count = case$min_count)
    x <- known_dosages(known, tested_columns(score), case$effect)
    d <- data.frame(y = y, x, z = covariate)
    null <- if (case$covariate) y ~ z else y ~ 1
    glm0 <- glm(null, binomial, d, control = tight)
    glm1 <- glm(update(null, paste(". ~ . +", paste(colnames(x), collapse = " + "))), binomial, d, control = tight)
    rao <- anova(glm0, glm1, test = "Rao")
    info <- paste(case, collapse = " ")
    expect_equal(score$global$statistic, rao$Rao[2L], tolerance = 1e-8, info = info)
    expect_equal(score$global$df, rao$Df[2L], info = info)
    expect_equal(score$global$p_value, rao$`Pr(>Chi)`[2L], tolerance = 1e-8, info = info)
  }
})

test_that("with phase known, the gaussian statistic is the score test with variance RSS0 / (n - p0)", {
  set.seed(8)
  y <- 1 + 0.5 * covariate + rnorm(300)
  for (with_covariate in c(FALSE, TRUE)) {
    score <- haplotype_score(known$genotypes, y, covariates = if (with_covariate) covariate,
                             min_count = 20)
    z <- cbind(rep(1, 300), if (with_covariate) covariate)
    x <- known_dosages(known, tested_columns(score))
    residual <- lm.fit(z, y)$residuals
    s2 <- sum(residual^2) / (300 - ncol(z))
    u <- crossprod(x, residual) / s2
    xr <- lm.fit(z, x)$residuals # X less its projection on the null design
    v <- crossprod(xr) / s2
    expect_equal(score$global$statistic, drop(crossprod(u, solve(v, u))), tolerance = 1e-8)
    expect_equal(score$global$df, ncol(x))
    # Each haplotype's z uses its own score and variance (the last column too).
    all <- known_dosages(known, score$haplotypes$label)
    u_all <- crossprod(all, residual) / s2
    v_all <- colSums(lm.fit(z, all)$residuals^2) / s2
    expect_equal(score$haplotypes$statistic, unname(drop(u_all / sqrt(v_all))), tolerance = 1e-8)
    expect_equal(score$haplotypes$p_value, 2 * pnorm(-abs(score$haplotypes$statistic)))
  }
})

# The log-likelihood of a binary trait and count genotypes jointly, written
# directly: per subject, the sum over all ordered pairs of haplotypes that
# fit its typed genotypes of f_a f_b P(y | logit = z gamma + X(a, b) beta),
# its logarithm weighted by `weight`. theta holds the frequencies of all
# haplotypes but the first (labels in order), which is 1 less their sum.
joint_loglik <- function(g, y, z, labels, columns, effect, beta, gamma, theta, weight = rep(1, nrow(g))) {
  h <- all_haplotypes(ncol(g))
  k <- nrow(h)
  hl <- apply(h, 1L, paste, collapse = "")
  f <- c(1 - sum(theta), theta)[match(hl, labels)]
  a <- rep(seq_len(k), k)
  b <- rep(seq_len(k), each = k)
  x <- known_dosages(list(hap1 = hl[a], hap2 = hl[b]), columns, effect)
  pair_sum <- h[a, , drop = FALSE] + h[b, , drop = FALSE]
  xb <- drop(x %*% beta)
  total <- 0
  for (i in seq_len(nrow(g))) {
    typed <- !is.na(g[i, ])
    fits <- colSums(t(pair_sum[, typed, drop = FALSE]) == g[i, typed]) == sum(typed)
    p <- plogis(sum(z[i, ] * gamma) + xb[fits])
    total <- total + weight[i] * log(sum(f[a[fits]] * f[b[fits]] * if (y[i] == 1) p else 1 - p))
  }
  total
}

# The score is the gradient of the joint log-likelihood in beta at the null
# fit; its variance the efficient information of the joint model given the
# genotypes and covariates: the negative Hessian of the log-likelihood's
# expectation over the trait (each subject's y drawn at the null fit's
# mu_i), by numerical differences, less what gamma and theta take from it.
# (The observed Hessian instead is not at a maximum in beta and can be
# indefinite.)
test_that("with phase unknown, the statistic is that of the joint likelihood's efficient information", {
  g <- draw_genotypes(all_haplotypes(2), c(0.4, 0.25, 0.2, 0.15), 120, missing = 0.1, seed = 9)
  set.seed(10)
  y <- rbinom(120, 1, 0.4)
  z <- cbind(1, rnorm(120))
  for (effect in c("additive", "dominant")) {
    score <- haplotype_score(g, y, covariates = z[, 2L], family = "binomial", effect = effect, min_count = 0)
    labels <- names(score$fit$freq)
    columns <- tested_columns(score)
    nb <- length(columns)
    gamma <- unname(score$null$coefficients)
    theta <- unname(score$fit$freq[-1L])
    par <- c(numeric(nb), gamma, theta)
    mu <- plogis(drop(z %*% gamma))
    loglik <- function(p, y, weight = rep(1, 120)) {
      joint_loglik(g, y, z, labels, columns, effect, p[seq_len(nb)], p[nb + 1:2], p[-seq_len(nb + 2L)], weight)
    }
    expected <- function(p) loglik(p, rep(1, 120), mu) + loglik(p, rep(0, 120), 1 - mu)
    step <- 1e-5
    u <- vapply(seq_len(nb), function(j) {
      e <- replace(numeric(length(par)), j, step)
      (loglik(par + e, y) - loglik(par - e, y)) / (2 * step)
    }, 0)
    info <- -optimHess(par, expected)
    b <- seq_len(nb)
    v <- info[b, b] - info[b, -b] %*% solve(info[-b, -b], info[-b, b])
    expect_equal(unname(score$score[columns]), u, tolerance = 1e-4, info = effect)
    expect_equal(unname(score$variance[columns, columns]), v, tolerance = 1e-4, info = effect)
    expect_equal(score$global$statistic, drop(crossprod(u, solve(v, u))), tolerance = 1e-4, info = effect)
  }
})

# Windows of 5 markers of the shipped segment: many haplotypes, several
# pairs per subject. The variance must be positive semidefinite in every
# one, and under permutations of a null trait the statistic must follow
# its chi-squared: with a gaussian trait and no covariates V is exactly the
# permutation variance of U, so the permuted statistics average the df.
test_that("the variance is positive semidefinite and permuted statistics follow the chi-squared", {
  g <- chromosome$genotypes
  set.seed(1)
  y <- rnorm(nrow(g))
  smallest <- vapply(seq_len(ncol(g) - 4L), function(i) {
    v <- haplotype_score(g[, i:(i + 4L)], y)$variance
    min(eigen(v, symmetric = TRUE, only.values = TRUE)$values) / max(diag(v))
  }, 0)
  expect_gt(min(smallest), -1e-8)
  skip_on_valgrind()
  set.seed(2)
  s <- haplotype_score(g[, 27:31], y, n_perm = 1000)
  df <- s$global$df
  expect_gt(df, 15)
  permuted <- s$permutation$statistics[, "global"]
  expect_lt(abs(mean(permuted) / df - 1), 0.1)
  expect_lt(max(permuted), qchisq(1e-5, df, lower.tail = FALSE))
  above <- mean(permuted > qchisq(0.95, df))
  expect_gt(above, 0.02)
  expect_lt(above, 0.09)
})

test_that("relations: marker order, the counted allele, a fit given, subjects left out, row names", {
  g <- draw_genotypes(all_haplotypes(3), freq3, 250, missing = 0.08, seed = 11)
  set.seed(12)
  y <- rnorm(250)
  z <- rnorm(250)
  base <- haplotype_score(g, y, covariates = z, tolerance = 1e-12)
  reversed <- haplotype_score(g[, 3:1], y, covariates = z, tolerance = 1e-12)
  flipped <- haplotype_score(2 - g, y, covariates = z, tolerance = 1e-12)
  alleles <- haplotype_score(counts_to_alleles(g), y, covariates = z, format = "alleles", tolerance = 1e-12)
  expect_identical(alleles$haplotypes$label, chartr("01", "AB", base$haplotypes$label))
  for (other in list(reversed, flipped, alleles)) {
    expect_equal(other$global, base$global, tolerance = 1e-7)
    expect_equal(sort(other$haplotypes$statistic), sort(base$haplotypes$statistic), tolerance = 1e-7)
  }
  # Missing trait and covariate values are left out and counted, as if the
  # rows were not there, and a fit of all the subjects gives the same bits.
  y_na <- replace(y, c(3, 40, 41), NA)
  z_na <- replace(z, c(40, 90), NA)
  g[5, ] <- NA
  part <- haplotype_score(g, y_na, covariates = z_na)
  untyped <- setdiff(which(rowSums(!is.na(g)) == 0), c(3, 40, 41, 90))
  keep <- setdiff(seq_len(250), c(3, 40, 41, 90, untyped))
  alone <- haplotype_score(g[keep, ], y[keep], covariates = z[keep])
  expect_identical(part$left_out, c(trait = 3L, covariates = 1L, genotypes = length(untyped)))
  expect_identical(part$n, length(keep))
  expect_identical(part[c("global", "haplotypes")], alone[c("global", "haplotypes")])
  # Without covariates too (subjects without genotypes alone left out).
  typed <- setdiff(seq_len(250), c(3, 40, 41, untyped))
  expect_identical(haplotype_score(g, y_na)[c("global", "haplotypes")],
                   haplotype_score(g[typed, ], y[typed])[c("global", "haplotypes")])
  from_fit <- haplotype_score(estimate_haplotypes(g), y_na, covariates = z_na)
  expect_identical(from_fit[c("global", "haplotypes", "left_out")], part[c("global", "haplotypes", "left_out")])
  # Named rows are matched by name, whatever their order.
  rownames(g) <- sprintf("s%03d", 1:250)
  shuffle <- sample.int(250)
  named <- haplotype_score(g, setNames(y_na, rownames(g))[shuffle],
                           covariates = data.frame(z = z_na, row.names = rownames(g))[shuffle, , drop = FALSE])
  expect_identical(named[c("global", "haplotypes")], part[c("global", "haplotypes")])
})

test_that("a two-level trait of any type, and the first permutations whatever follows", {
  g <- draw_genotypes(all_haplotypes(3), freq3, 120, missing = 0.05, seed = 20)
  set.seed(21)
  y <- rbinom(120, 1, 0.4)
  base <- haplotype_score(g, y, family = "binomial")
  for (trait in list(y == 1, factor(ifelse(y == 1, "case", "control"), c("control", "case")),
                     ifelse(y == 1, "b", "a"))) {
    expect_identical(haplotype_score(g, trait, family = "binomial")$global, base$global)
  }
  # Blocks of permutations draw from streams fixed by the seed and their
  # place, so a longer run begins with the permutations of a shorter one.
  set.seed(22)
  short <- haplotype_score(g, y, family = "binomial", n_perm = 50)$permutation
  set.seed(22)
  long <- haplotype_score(g, y, family = "binomial", n_perm = 130)$permutation
  expect_identical(long$statistics[1:50, ], short$statistics)
  expect_length(long$seeds, 3L)
  expect_identical(long$seeds[1L], short$seeds)
  set.seed(23)
  other <- haplotype_score(g, y, family = "binomial", n_perm = 50)$permutation
  expect_false(identical(other$statistics, short$statistics))
})

test_that("rare haplotypes pool into one column whose count reaches the rest", {
  g <- draw_genotypes(all_haplotypes(3), freq3, 200, seed = 13)
  score <- haplotype_score(g, rnorm(200), min_count = 30)
  h <- score$haplotypes
  expect_identical(tail(h$label, 1L), "rare")
  expect_true(all(head(h$count, -1L) >= 30))
  expect_equal(sum(h$freq), 1)
  expect_equal(sum(h$count), 2 * 200)
})

test_that("permutation p-values are the same bits under sequential and two-worker plans", {
  skip_if_not_installed("future")
  skip_on_valgrind()
  g <- draw_genotypes(all_haplotypes(3), freq3, 150, missing = 0.05, seed = 14)
  set.seed(15)
  y <- rbinom(150, 1, 0.5)
  set.seed(16)
  sequential <- haplotype_score(g, y, family = "binomial", n_perm = 120)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old))
  set.seed(16)
  parallel <- haplotype_score(g, y, family = "binomial", n_perm = 120)
  expect_identical(parallel$permutation, sequential$permutation)
  p <- sequential$permutation
  expect_length(p$statistics[, "global"], 120)
  expect_identical(p$p_values$p_value[1L], (1 + sum(p$statistics[, "global"] >= sequential$global$statistic *
                                                      (1 - 1e-10))) / 121)
  # Each permutation draws its own arrangement.
  expect_false(isTRUE(all.equal(p$statistics[1, "global"], p$statistics[2, "global"])))
})

test_that("bad traits, covariates and arguments are refused with classed errors", {
  g <- draw_genotypes(all_haplotypes(3), freq3, 60, seed = 17)
  y <- rnorm(60)
  z <- rnorm(60)
  cases <- list(
    list(quote(haplotype_score(g, letters[1:3])), "'trait' has 3 elements but the genotypes have 60"),
    list(quote(haplotype_score(g, as.character(y))), "'trait' must be numeric"),
    list(quote(haplotype_score(g, list(y))), "'trait' must be a vector"),
    list(quote(haplotype_score(g, replace(y, 4, Inf))), "'trait' must be finite; element 4"),
    list(quote(haplotype_score(g, rep(0:2, 20), family = "binomial")), "'trait' must be 0 or 1.*element 3 is 2"),
    list(quote(haplotype_score(g, rep(c("a", "b", "c"), 20), family = "binomial")), "'trait' must have two values"),
    list(quote(haplotype_score(g, rep(1, 60), family = "binomial")), "'trait' is constant"),
    list(quote(haplotype_score(g, replace(rep(2.5, 60), 1, NA))), "'trait' is constant"),
    list(quote(haplotype_score(g, y, covariates = cbind(z, 2 * z))), "'covariates' are collinear"),
    list(quote(haplotype_score(g, y, covariates = rep(1, 60))), "'covariates' are collinear"),
    list(quote(haplotype_score(g, y, covariates = z[-1])), "'covariates' has 59 elements"),
    list(quote(haplotype_score(g, y, covariates = list(z))), "'covariates' must be a vector"),
    list(quote(haplotype_score(g, y, family = "poisson")), "'family'"),
    list(quote(haplotype_score(g, y, effect = "codominant")), "'effect'"),
    list(quote(haplotype_score(g, y, min_count = 1e6)), "'min_count' is 1e\\+06"),
    list(quote(haplotype_score(g, y, n_perm = -1)), "'n_perm'"),
    list(quote(haplotype_score(g, y, count = rep(2, 60))), "takes no 'count'"),
    list(quote(haplotype_score(g, y, NULL, "gaussian", "additive", 5, 0, 7)), "must be named"),
    list(quote(haplotype_score(g, y, tol = 1)), "'tol' is not an argument"),
    list(quote(haplotype_score(estimate_haplotypes(g), y, tolerance = 1)), "'tolerance' is not taken"),
    list(quote(haplotype_score(estimate_haplotypes(g, count = rep(2, 60)), y)), "stand for several subjects"),
    list(quote(haplotype_score(g, setNames(y, paste0("x", 1:60)))), NA)
  )
  for (case in cases) {
    if (is.na(case[[2L]])) {
      expect_no_error(eval(case[[1L]]))
    } else {
      expect_error(eval(case[[1L]]), case[[2L]], class = "tolvane_input_error", info = deparse(case[[1L]]))
    }
  }
  rownames(g) <- paste0("s", 1:60)
  expect_error(haplotype_score(g, setNames(y, paste0("x", 1:60))), "'trait'", class = "tolvane_input_error")
})

test_that("print shows the global test, the permutation p-values and the table", {
  g <- draw_genotypes(all_haplotypes(3), freq3, 80, missing = 0.05, seed = 18)
  set.seed(19)
  z <- replace(rnorm(80), 5:6, NA)
  score <- haplotype_score(g, replace(rnorm(80), 2, NA), covariates = z, n_perm = 20)
  out <- capture.output(print(score))
  expect_match(out[1L], "gaussian trait, additive effects; 77 subjects of 3 markers")
  expect_true(any(grepl("Left out: 1 subject without the trait, 2 subjects without all covariates", out)))
  expect_true(any(grepl(sprintf("Global: statistic %s on %d df", format(score$global$statistic, digits = 4),
                                score$global$df), out, fixed = TRUE)))
  expect_true(any(grepl("Permutation p-values (20 permutations)", out, fixed = TRUE)))
  expect_true(any(grepl(score$haplotypes$label[1L], out)))
})
