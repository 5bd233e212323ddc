# The trait functions on awkward but valid data: a result, or the package's
# own classed error or warning, never an error of base R or glm.fit(), a
# bare warning, or a number that is silently wrong.

# Runs `expr`, muffling the package's classed warnings and failing on any
# other; the messages seen are left in `seen_warnings` of the caller.
only_classed_warnings <- function(expr) {
  bare <- character()
  seen <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    seen <<- c(seen, conditionMessage(w))
    if (!any(startsWith(class(w), "tolvane_"))) bare <<- c(bare, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_identical(bare, character())
  assign("seen_warnings", seen, envir = parent.frame())
  invisible(value)
}

# A seed of the default generators, whatever kind earlier tests left in
# use; the generators and their state are restored when the calling test
# or function ends.
fixed_seed <- function(seed, envir = parent.frame()) {
  withr::local_seed(seed, .local_envir = envir, .rng_kind = "Mersenne-Twister", .rng_normal_kind = "Inversion",
                    .rng_sample_kind = "Rejection")
}

# One biallelic marker: every subject's pair of haplotypes is known.
one_marker <- matrix(c(0, 1, 2, 1, 0, 1, 2, 2, 0, 1), 10, 1)

# The genotype log-likelihood of one biallelic marker under Hardy-Weinberg
# proportions at its allele frequency.
one_marker_loglik <- function(g) {
  p <- sum(g) / (2 * length(g))
  sum(ifelse(g == 0, 2 * log(1 - p), ifelse(g == 2, 2 * log(p), log(2 * p * (1 - p)))))
}

test_that("a monomorphic window is the covariates' glm() with no haplotype terms, and says so", {
  fixed_seed(1)
  y <- rnorm(10)
  x <- rnorm(10)
  expect_warning(m <- haplotype_glm(y ~ x, genotypes = matrix(0, 10, 1)), "no haplotype terms.*monomorphic",
                 class = "tolvane_no_haplotype_warning")
  ref <- glm(y ~ x)
  expect_equal(coef(m), coef(ref), tolerance = 1e-10)
  expect_equal(sqrt(diag(vcov(m))), sqrt(diag(vcov(ref))), tolerance = 1e-8)
  # One haplotype of frequency 1: the genotypes add log 1 = 0.
  expect_equal(as.numeric(logLik(m)), as.numeric(logLik(ref)), tolerance = 1e-10)
  a <- anova(m)
  expect_identical(a$LRT[2], 0)
  expect_true(is.na(a[["Pr(>Chi)"]][2]))
  expect_output(print(m), "No haplotype terms: the genotypes leave one haplotype")
  s <- haplotype_score(matrix(0, 10, 1), y)
  expect_identical(s$global$df, 0L)
  expect_true(is.na(s$global$p_value))
  expect_output(print(s), "Global: no test")
})

test_that("non-canonical links fit small data as glm() does where the phase is known", {
  fixed_seed(8)
  cases <- list(
    list(family = gaussian(link = "log"), y = rnorm(10, 1, 0.8)),
    list(family = binomial(link = "cloglog"), y = c(0, 1, 1, 0, 1, 0, 1, 1, 0, 0)),
    list(family = binomial(link = "probit"), y = c(0, 1, 1, 0, 1, 0, 0, 1, 1, 1)),
    list(family = poisson(link = "identity"), y = c(0, 1, 3, 0, 2, 1, 4, 2, 0, 1)),
    list(family = poisson(link = "sqrt"), y = c(0, 1, 3, 0, 2, 1, 4, 2, 0, 1))
  )
  for (case in cases) {
    y <- case$y
    # The log link on a trait with values of 0 or less, which glm()'s own
    # starting values refuse.
    if (case$family$link == "log") expect_true(any(y <= 0))
    m <- only_classed_warnings(haplotype_glm(y ~ 1, genotypes = one_marker, family = case$family,
                                             control = list(tolerance = 1e-12)))
    label <- setdiff(names(m$freq), m$design$base)
    dose <- if (label == "1") one_marker[, 1] else 2 - one_marker[, 1]
    # glm() from a point off the fit comes back to it: the fit is its maximum.
    ref <- suppressWarnings(glm(y ~ dose, family = case$family, start = coef(m) + c(0.05, -0.05),
                                control = glm.control(epsilon = 1e-14, maxit = 200)))
    expect_equal(unname(coef(m)), unname(coef(ref)), tolerance = 1e-6, info = case$family$link)
    expect_equal(m$loglik, as.numeric(logLik(ref)) + one_marker_loglik(one_marker), tolerance = 1e-8,
                 info = case$family$link)
    expect_true(all(is.finite(sqrt(diag(vcov(m))))), info = case$family$link)
  }
})

test_that("a gaussian model with no residual degrees of freedom is refused, not given a likelihood", {
  # Two subjects and two coefficients: the residuals are rounding, and the
  # likelihood of their variance would be +70, giving anova() a statistic
  # of 146. One more subject leaves one degree of freedom.
  expect_error(suppressWarnings(haplotype_glm(c(1, 2) ~ 1, genotypes = matrix(c(2, 1), 2))),
               "2 subjects has 2 coefficients, which leaves no residual degrees of freedom",
               class = "tolvane_fit_error")
  fit <- suppressWarnings(haplotype_glm(c(1, 2, 4) ~ 1, genotypes = matrix(c(2, 1, 0), 3)))
  expect_identical(fit$df_residual, 1L)
  expect_true(is.finite(fit$loglik))
})

test_that("a fit running to the edge of its link is not reported as converged", {
  cases <- list(
    # A log mean fitted to a trait without a positive value: the mean runs
    # to 0, the intercept to -Inf.
    list(family = gaussian(link = "log"), y = -c(1, 2, 3, 1, 2, 3, 1, 2, 3, 1)),
    # Every carrier of two copies is a case, every non-carrier a control.
    list(family = binomial(link = "probit"), y = c(0, 1, 1, 0, 0, 0, 1, 1, 0, 1)),
    list(family = binomial(link = "cloglog"), y = c(0, 1, 1, 0, 0, 0, 1, 1, 0, 1))
  )
  for (case in cases) {
    m <- only_classed_warnings(haplotype_glm(case$y ~ 1, genotypes = one_marker, family = case$family))
    expect_false(m$converged, info = case$family$link)
    expect_true(any(grepl("did not converge", seen_warnings)), info = case$family$link)
  }
})

test_that("a factor with one level among the subjects kept is refused by name", {
  fixed_seed(2)
  y <- rnorm(10)
  f <- factor(c("a", rep("b", 9)))
  x <- replace(rnorm(10), 1, NA)
  calls <- list(
    quote(haplotype_glm(y ~ f + x, genotypes = one_marker)),
    quote(haplotype_glm(y ~ f, genotypes = one_marker, subset = f == "b")),
    quote(haplotype_score(one_marker, y, covariates = data.frame(f = factor(rep("b", 10)), x = 1:10)))
  )
  for (call in calls) {
    expect_error(eval(call), "the factor 'f' with the one level 'b'", class = "tolvane_input_error")
  }
  # predict() takes a one-level factor in newdata at the model's levels.
  m <- haplotype_glm(y ~ f, genotypes = one_marker)
  new <- data.frame(f = factor("b"), hap1 = "0", hap2 = "1")
  expect_equal(unname(predict(m, new)), unname(coef(m)[1] + coef(m)["fb"] + sum(coef(m)[-(1:2)])))
})

test_that("the phase-known example gets glm()'s standard errors, not a singular information", {
  y <- c(0.5, -1, 0.3, 2, 0.1)
  genotypes <- matrix(c("A/T", "C/A", "T/T", "C/T", "T/T"), 5)
  expect_warning(m <- haplotype_glm(y ~ 1, genotypes = genotypes), NA)
  A <- c(1, 1, 0, 0, 0)
  C <- c(0, 1, 0, 1, 0)
  ref <- glm(y ~ A + C)
  expect_identical(m$design$base, "T")
  expect_equal(unname(coef(m)), unname(coef(ref)), tolerance = 1e-8)
  expect_equal(unname(sqrt(diag(vcov(m)))), unname(sqrt(diag(vcov(ref)))), tolerance = 1e-8)
})

# Haplotype 11 is carried by cases only: its coefficient runs off.
separated <- function() {
  fixed_seed(4)
  h <- rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 1))
  a <- sample(4, 120, TRUE, c(0.4, 0.3, 0.2, 0.1))
  b <- sample(4, 120, TRUE, c(0.4, 0.3, 0.2, 0.1))
  list(g = h[a, ] + h[b, ], y = ifelse(a == 4 | b == 4, 1, rbinom(120, 1, 0.3)))
}

test_that("separation: not converged, never below the model without haplotypes, no negative statistic", {
  d <- separated()
  expect_warning(m <- only_classed_warnings(haplotype_glm(d$y ~ 1, genotypes = d$g, family = binomial)),
                 NA, class = "simpleWarning")
  expect_warning(m <- haplotype_glm(d$y ~ 1, genotypes = d$g, family = binomial), "'11' runs off",
                 class = "tolvane_separation_warning")
  expect_false(m$converged)
  expect_output(print(m), "NOT converged")
  # The model without haplotypes: glm() of the trait on the intercept
  # beside the genotypes' own fit, and the model reaches at least it.
  null <- as.numeric(logLik(glm(d$y ~ 1, family = binomial))) + estimate_haplotypes(d$g, tolerance = 1e-12)$loglik
  expect_equal(m$null$loglik, null, tolerance = 1e-6)
  expect_gte(m$loglik, m$null$loglik)
  a <- anova(m)
  expect_gte(a$LRT[2], 0)
  expect_equal(a$LRT[2], 2 * (m$loglik - m$null$loglik))
  only_classed_warnings({
    summary(m)
    confint(m)
  })
})

test_that("anova() of models in the wrong order gives no negative statistic", {
  d <- separated()
  small <- haplotype_glm(d$y ~ 1, genotypes = d$g, family = binomial, min_freq = 0.25)
  big <- suppressWarnings(haplotype_glm(d$y ~ 1, genotypes = d$g, family = binomial))
  expect_warning(down <- anova(big, small), NA)
  expect_true(down$Df[2] < 0)
  expect_warning(up <- anova(small, big), NA)
  expect_gte(up$LRT[2], 0)
  # The same test read in either order.
  expect_equal(down$LRT[2], up$LRT[2])
  expect_equal(down[["Pr(>Chi)"]][2], up[["Pr(>Chi)"]][2])
  expect_equal(up[["Pr(>Chi)"]][2], pchisq(up$LRT[2], up$Df[2], lower.tail = FALSE))
})

test_that("parameters along a flat direction of the information are named, the others inverted", {
  # Parameters 2 and 3 enter only through their sum: the information has
  # the null direction (0, 1, -1, 0).
  base <- matrix(c(4, 1, 0, 1, 2, 0.5, 0, 0.5, 3), 3)
  expand <- rbind(c(1, 0, 0), c(0, 1, 0), c(0, 1, 0), c(0, 0, 1))
  info <- expand %*% base %*% t(expand)
  names <- c("a", "b", "c", "d")
  expect_warning(v <- tolvane:::glm_vcov(info, 4L, names), "'b', 'c' not identified",
                 class = "tolvane_information_warning")
  expect_identical(attr(v, "unidentified"), c("b", "c"))
  expect_true(all(is.na(v[2:3, ])))
  expect_equal(unname(v[c(1, 4), c(1, 4)]), solve(info[c(1, 4), c(1, 4)]))
})

test_that("compare_haplotypes() with one haplotype estimated has no test, and says so", {
  g <- matrix(c(2, 2, NA, 0, NA, 2), 2)
  expect_warning(cmp <- compare_haplotypes(g, c("b", "a")), "no test", class = "tolvane_no_test_warning")
  expect_identical(cmp$test$df, 0L)
  expect_identical(cmp$test$statistic, 0)
  expect_true(is.na(cmp$test$p_value))
  expect_output(suppressWarnings(print(cmp)), "no test \\(df 0")
})

test_that("a haplotype absent from a group's fit has frequency 0 there, not NA", {
  g <- rbind(matrix(c(0, 0, 2, 2, 0, 2), 3, 2, byrow = TRUE)[rep(1:3, 6), ], c(2, 0))
  group <- c(rep(c("x", "y"), length.out = 18), "x")
  cmp <- compare_haplotypes(g, group)
  h <- cmp$haplotypes
  expect_false(anyNA(h))
  expect_identical(h$y[h$label == "10"], 0)
  expect_gt(h$x[h$label == "10"], 0)
})

test_that("each group also starts from the pooled frequencies, and keeps the better maximum", {
  # Small random data in which a group's own start ends at a lower maximum.
  fixed_seed(138)
  m <- sample(2:4, 1)
  n <- sample(4:14, 1)
  g <- matrix(sample(0:2, n * m, TRUE), n, m)
  g[runif(n * m) < 0.15] <- NA
  group <- rep(1:2, length.out = n)
  cmp <- suppressWarnings(compare_haplotypes(g, group))
  own <- vapply(cmp$group_fits, `[[`, 0, "loglik")
  expect_true(all(cmp$groups$loglik >= own))
  expect_true(any(cmp$groups$start == "pooled"))
  expect_gt(cmp$test$statistic, 2 * (sum(own) - cmp$loglik[["pooled"]]) + 0.1)
  # The pooled start ends at a maximum of the group's own likelihood: a
  # fit of the group's rows from many random starts reaches no higher.
  k <- which(cmp$groups$start == "pooled")[1L]
  best <- suppressWarnings(estimate_haplotypes(g[group == k, , drop = FALSE], n_starts = 30))
  expect_lte(best$loglik, cmp$groups$loglik[k] + 1e-6)
  # Over random small data sets the separate fits never end below the
  # pooled one.
  for (seed in 1:25) {
    fixed_seed(seed)
    g <- matrix(sample(0:2, 30, TRUE), 10, 3)
    r <- suppressWarnings(compare_haplotypes(g, rep(1:2, 5)))
    expect_gte(sum(r$groups$loglik) - r$loglik[["pooled"]], -1e-9)
  }
})

test_that("a score variance of 0 gives NA z and p, df 0 under every order of the subjects", {
  fixed_seed(3)
  y <- rnorm(30)
  het <- matrix(1, 30, 1) # every subject carries one copy of each haplotype
  s <- haplotype_score(het, y)
  expect_true(all(is.na(s$haplotypes$statistic)))
  expect_true(all(is.na(s$haplotypes$p_value)))
  expect_identical(s$global$df, 0L)
  for (i in 1:5) {
    o <- sample(30)
    expect_identical(haplotype_score(het[o, , drop = FALSE], y[o], family = "gaussian")$global$df, 0L)
    expect_identical(haplotype_score(het[o, , drop = FALSE], y[o] > 0, family = "binomial")$global$df, 0L)
  }
})

test_that("permutations meet z of NA and ties at an observed 0, each tie counting", {
  fixed_seed(3)
  y <- rnorm(30)
  expect_warning(s <- haplotype_score(matrix(1, 30, 1), y, n_perm = 20), NA)
  p <- s$permutation$p_values
  expect_identical(p$p_value[1], 1) # every permutation ties the observed 0
  expect_true(is.na(p$observed[2]) && is.na(p$p_value[2]))
  expect_identical(tolvane:::permutation_p(c(0, 0, 1, NA), 0), 1)
  expect_identical(tolvane:::permutation_p(c(0, 2, 1, NA), 1), 3 / 4)
  # The largest |z| passes over the haplotypes whose z is NA.
  expect_identical(tolvane:::max_abs_z(c(NA, -2, 1)), 2)
  expect_identical(tolvane:::max_abs_z(c(NA_real_, NA_real_)), NA_real_)
})

test_that("haplotypes below the estimation threshold never get a score column, whatever min_count", {
  # Two markers in complete LD: double heterozygotes are 00/11, and EM
  # sends 01 and 10 towards 0.
  g <- rbind(matrix(c(0, 0), 20, 2, byrow = TRUE), matrix(c(2, 2), 10, 2, byrow = TRUE),
             matrix(c(1, 1), 15, 2, byrow = TRUE))
  fixed_seed(5)
  y <- rnorm(nrow(g))
  s <- haplotype_score(g, y, min_count = 0)
  fit <- s$fit
  shown <- setdiff(s$haplotypes$label, "rare")
  expect_true(all(fit$freq[shown] >= 1e-6))
  expect_true(any(fit$freq < 1e-6))
  expect_lte(s$global$df, 1L)
})

test_that("n_perm and the memory of permutations are bounded", {
  fixed_seed(1)
  g <- matrix(rbinom(40, 2, 0.4), 20)
  y <- rbinom(20, 1, 0.5)
  expect_error(haplotype_score(g, y, family = "binomial", n_perm = .Machine$integer.max),
               "at most 1,000,000 permutations", class = "tolvane_size_error")
  expect_error(compare_haplotypes(g, rep(1:2, 10), n_perm = 1e6 + 1), class = "tolvane_size_error")
  expect_identical(tolvane:::check_n_perm(1e6), 1000000L)
  g8 <- g[1:8, ]
  expect_error(compare_haplotypes(g8, rep(1:2, 4), count = rep(1e9, 8), n_perm = 10),
               "8,000,000,000 subjects.*fit for at most", class = "tolvane_size_error")
  expect_error(tolvane:::check_permutation_size(10, 1e8, "haplotype_score"), "fit for at most",
               class = "tolvane_size_error")
  expect_null(tolvane:::check_permutation_size(1e6, 1e6, "haplotype_score"))
})

test_that("more than 20 markers need 'markers', which chooses them in matrices", {
  fixed_seed(6)
  g <- matrix(rbinom(40 * 25, 2, 0.3), 40, dimnames = list(NULL, paste0("m", 1:25)))
  y <- rnorm(40)
  calls <- list(quote(haplotype_glm(y ~ 1, genotypes = g)), quote(haplotype_score(g, y)),
                quote(compare_haplotypes(g, rep(1:2, 20))))
  for (call in calls) {
    expect_error(eval(call), "has 25 markers, more than the 20.*markers = 1:5", class = "tolvane_input_error")
  }
  expect_equal(haplotype_score(g, y, markers = c("m3", "m4"))$global, haplotype_score(g[, 3:4], y)$global)
  expect_equal(coef(haplotype_glm(y ~ 1, genotypes = g, markers = 3:4)),
               coef(haplotype_glm(y ~ 1, genotypes = g[, 3:4])))
  expect_equal(compare_haplotypes(g, rep(1:2, 20), markers = 5:7)$test,
               compare_haplotypes(g[, 5:7], rep(1:2, 20))$test)
  expect_error(haplotype_score(g, y, markers = 26), "'markers' must choose", class = "tolvane_input_error")
})

# Three markers in strong LD with many heterozygotes: full enumeration
# lists every haplotype, EM estimates a few.
phase_unknown_fixture <- function() {
  fixed_seed(9)
  h <- rbind(c(0, 0, 0), c(1, 1, 1), c(1, 0, 0), c(0, 1, 1))
  a <- sample(4, 80, TRUE, c(0.45, 0.35, 0.12, 0.08))
  b <- sample(4, 80, TRUE, c(0.45, 0.35, 0.12, 0.08))
  list(g = h[a, ] + h[b, ], y = rnorm(80))
}

test_that("the pooled count printed is of the estimated haplotypes", {
  d <- phase_unknown_fixture()
  m <- haplotype_glm(y ~ 1, data = data.frame(y = d$y), genotypes = d$g, min_freq = 0.1)
  estimated <- sum(m$haplotype_fit$freq[m$design$rare] >= 1e-6)
  expect_lt(estimated, length(m$design$rare))
  expect_output(print(m), sprintf("; %d estimated haplotypes? pooled as 'rare'", estimated))
})

test_that("a PLINK file of more than 20 markers needs 'markers' in every trait function", {
  skip_if_not_installed("genio")
  skip_if_not_installed("BEDMatrix")
  fixed_seed(7)
  g <- matrix(rbinom(30 * 24, 2, 0.3), 30, dimnames = list(sprintf("id%02d", 1:30), sprintf("rs%d", 1:24)))
  map <- data.frame(chr = 1, id = colnames(g), posg = 0, pos = seq_len(24) * 1e3, alt = "A", ref = "G")
  fam <- data.frame(fam = rownames(g), id = rownames(g), pat = 0, mat = 0, sex = 0, pheno = -9)
  prefix <- file.path(withr::local_tempdir(), "wide")
  genio::write_plink(prefix, t(g), bim = map, fam = fam, verbose = FALSE)
  y <- rnorm(30)
  d <- data.frame(y = y, row.names = rownames(g))
  calls <- list(quote(haplotype_glm(y ~ 1, data = d, genotypes = prefix)), quote(haplotype_score(prefix, y)),
                quote(compare_haplotypes(prefix, rep(1:2, 15))))
  for (call in calls) {
    expect_error(eval(call), "has 24 markers, more than the 20", class = "tolvane_input_error")
  }
  expect_equal(haplotype_score(prefix, y, markers = c("rs2", "rs3"))$global, haplotype_score(g[, 2:3], y)$global)
})

test_that("random small data give results or the package's own conditions, never below the null", {
  skip_on_valgrind()
  families <- list(gaussian(), binomial(), poisson(), binomial("probit"), binomial("cloglog"),
                   poisson("identity"), gaussian("log"), poisson("sqrt"))
  bare <- character()
  catch <- function(expr) {
    tryCatch(withCallingHandlers(expr, warning = function(w) {
      if (!any(startsWith(class(w), "tolvane_"))) bare <<- c(bare, conditionMessage(w))
      invokeRestart("muffleWarning")
    }), error = function(e) {
      if (!any(startsWith(class(e), "tolvane_"))) bare <<- c(bare, conditionMessage(e))
      NULL
    })
  }
  for (seed in 1:40) {
    fixed_seed(seed)
    m <- sample(1:3, 1)
    n <- sample(5:25, 1)
    g <- matrix(sample(0:2, n * m, TRUE, prob = c(0.5, 0.3, 0.2)), n, m)
    g[runif(n * m) < 0.1] <- NA
    family <- families[[sample(length(families), 1)]]
    y <- switch(family$family, gaussian = rnorm(n, 0.5), binomial = rbinom(n, 1, 0.4), poisson = rpois(n, 1.5))
    if (length(unique(y)) < 2) next
    x <- rnorm(n)
    fit <- catch(haplotype_glm(y ~ x, genotypes = g, family = family))
    if (!is.null(fit)) {
      a <- catch(anova(fit))
      catch(list(summary(fit), confint(fit)))
      expect_true(all(a$LRT >= 0, na.rm = TRUE), info = seed)
      if (!is.null(fit$null)) expect_gte(fit$loglik, fit$null$loglik)
    }
    catch(haplotype_score(g, y, covariates = x, family = if (family$family == "binomial") "binomial" else "gaussian",
                          n_perm = 5))
    catch(compare_haplotypes(g, rep(1:2, length.out = n), n_perm = 3))
  }
  expect_identical(bare, character())
})

test_that("coefficients that move under a permutation of the subjects are of fits not converged", {
  skip_on_valgrind()
  # Small binomial data; a flat likelihood or a coefficient running off
  # leaves the estimates wherever the climb stopped, which depends on the
  # order of the subjects. A converged fit does not.
  moved <- 0L
  for (seed in c(1:30, 43, 96, 137, 166)) {
    fixed_seed(seed)
    m <- sample(2:3, 1)
    n <- sample(8:30, 1)
    g <- matrix(sample(0:2, n * m, TRUE, prob = c(0.5, 0.3, 0.2)), n, m)
    y <- rbinom(n, 1, 0.4)
    o <- sample(n)
    if (length(unique(y)) < 2) next
    fits <- lapply(list(seq_len(n), o), function(at) {
      tryCatch(suppressWarnings(haplotype_glm(y[at] ~ 1, genotypes = g[at, , drop = FALSE], family = binomial)),
               tolvane_input_error = function(e) NULL)
    })
    if (any(vapply(fits, is.null, NA)) || length(coef(fits[[1]])) != length(coef(fits[[2]]))) next
    difference <- max(abs(coef(fits[[1]]) - coef(fits[[2]])))
    if (fits[[1]]$converged && fits[[2]]$converged) {
      expect_lt(difference, 1e-4)
      expect_equal(fits[[1]]$loglik, fits[[2]]$loglik, tolerance = 1e-8)
    }
    if (difference > 1e-3) {
      moved <- moved + 1L
      expect_true(!fits[[1]]$converged || !fits[[2]]$converged, info = seed)
    }
  }
  expect_gte(moved, 4L)
})
