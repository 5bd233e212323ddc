# haplotype_glm() against references computed apart from the package: glm()
# where every phase is known, and a likelihood over every ordered pair of
# haplotypes, maximised and differentiated numerically, where it is not.

tight <- glm.control(epsilon = 1e-14, maxit = 100)

# Subjects heterozygous at one marker at most, without missing genotypes:
# each has one candidate pair, so its haplotype dosages are known.
phase_known_data <- function(n = 300, seed = 11) {
  set.seed(seed)
  haps <- rbind(c(0, 0, 0), c(1, 0, 0), c(1, 1, 0), c(0, 1, 1))
  a <- b <- integer(0)
  while (length(a) < n) {
    i <- sample(4, 1, prob = c(0.4, 0.3, 0.2, 0.1))
    j <- sample(4, 1, prob = c(0.4, 0.3, 0.2, 0.1))
    if (sum(haps[i, ] + haps[j, ] == 1) <= 1) {
      a <- c(a, i)
      b <- c(b, j)
    }
  }
  g <- haps[a, ] + haps[b, ]
  colnames(g) <- c("m1", "m2", "m3")
  dose <- sapply(1:4, function(h) (a == h) + (b == h))
  colnames(dose) <- apply(haps, 1, paste, collapse = "")
  x1 <- rnorm(n)
  list(g = g, dose = dose, x1 = x1,
       y = 0.5 * x1 + 0.4 * dose[, 2] - 0.3 * dose[, 3] + rnorm(n),
       yb = rbinom(n, 1, plogis(-0.2 + 0.5 * x1 + 0.6 * dose[, 2])))
}

test_that("with phase known, haplotype_glm() is glm() on the haplotype dosages", {
  d <- phase_known_data()
  others <- setdiff(colnames(d$dose), "000")
  cases <- list(
    list(family = gaussian(), y = d$y, effect = "additive", code = function(x) x),
    list(family = binomial(), y = d$yb, effect = "additive", code = function(x) x),
    list(family = binomial(), y = d$yb, effect = "dominant", code = function(x) (x >= 1) + 0),
    list(family = gaussian(), y = d$y, effect = "recessive", code = function(x) (x == 2) + 0)
  )
  for (case in cases) {
    dose <- case$code(d$dose[, others])
    keep <- colSums(dose) > 0
    dose <- dose[, keep, drop = FALSE]
    m <- haplotype_glm(y ~ x1, data = data.frame(y = case$y, x1 = d$x1), genotypes = d$g,
                       family = case$family, effect = case$effect, control = list(tolerance = 1e-12))
    expect_identical(m$design$base, "000")
    g1 <- glm(case$y ~ d$x1 + dose, family = case$family, control = tight)
    g0 <- glm(case$y ~ d$x1, family = case$family, control = tight)
    expect_equal(unname(coef(m)[c("(Intercept)", "x1", colnames(dose))]), unname(coef(g1)), tolerance = 1e-8)
    expect_equal(unname(sqrt(diag(vcov(m)))[c("(Intercept)", "x1", colnames(dose))]),
                 unname(coef(summary(g1))[, "Std. Error"]), tolerance = 1e-8)
    expect_equal(unname(summary(m)$coefficients[, 4]), unname(coef(summary(g1))[, 4]), tolerance = 1e-6)
    lrt <- anova(m)[2, "LRT"]
    expect_equal(lrt, 2 * (as.numeric(logLik(g1)) - as.numeric(logLik(g0))), tolerance = 1e-8)
  }
})

test_that("a haplotype carried only by controls leaves the other standard errors as glm() has them", {
  d <- phase_known_data()
  yb <- ifelse(d$dose[, "011"] > 0, 0, d$yb)
  expect_warning(m <- haplotype_glm(y ~ x1, data = data.frame(y = yb, x1 = d$x1), genotypes = d$g,
                                    family = binomial, control = list(tolerance = 1e-12)),
                 "'011' runs off to infinity", class = "tolvane_separation_warning")
  g1 <- suppressWarnings(glm(yb ~ d$x1 + d$dose[, c("100", "110", "011")], family = binomial, control = tight))
  se <- sqrt(diag(vcov(m)))
  expect_lt(coef(m)[["011"]], -15)
  expect_gt(se[["011"]], 100)
  kept <- c("(Intercept)", "x1", "100", "110")
  expect_equal(unname(coef(m)[kept]), unname(coef(g1)[1:4]), tolerance = 1e-6)
  expect_equal(unname(se[kept]), unname(coef(summary(g1))[1:4, "Std. Error"]), tolerance = 1e-6)
})

test_that("where EM stops short on a ridge, Newton steps reach the maximum and its information", {
  # Eight markers of the shipped segment: many rare haplotypes, and an EM
  # that stops by its tolerance where the information is not yet positive
  # definite (NaN standard errors before the steps).
  region <- chromosome$genotypes[, 1:8]
  fit <- estimate_haplotypes(region)
  pairs <- most_likely_pairs(fit)
  # The second haplotype in the fit's own order (the levels of its pairs).
  risk <- levels(fit$subjects$hap1)[2]
  set.seed(3)
  study <- data.frame(age = round(runif(300, 30, 70)))
  study$case <- rbinom(300, 1, plogis(-1 + log(2) * ((pairs$hap1 == risk) + (pairs$hap2 == risk))))
  m <- haplotype_glm(case ~ age, data = study, genotypes = region, family = binomial, min_freq = 0.1)
  expect_true(all(is.finite(sqrt(diag(vcov(m))))))
  expect_true(all(eigen(m$information, symmetric = TRUE, only.values = TRUE)$values > 0))
  expect_lt(max(abs(attr(m$information, "gradient"))), 1e-4)
  longer <- suppressWarnings(haplotype_glm(case ~ age, data = study, genotypes = region, family = binomial,
                                           min_freq = 0.1, control = list(tolerance = 1e-12, max_iter = 2000)))
  expect_gte(m$loglik, longer$loglik - 1e-9)
  expect_equal(coef(m), coef(longer), tolerance = 1e-4)
})

# Three markers with all eight haplotypes common, 10% missing genotypes:
# phases are uncertain for most subjects.
phase_unknown_data <- function(n = 250, seed = 5) {
  set.seed(seed)
  h <- as.matrix(rev(expand.grid(0:1, 0:1, 0:1)))
  f <- c(0.22, 0.15, 0.13, 0.12, 0.11, 0.1, 0.09, 0.08)
  a <- sample(8, n, TRUE, f)
  b <- sample(8, n, TRUE, f)
  g <- h[a, ] + h[b, ]
  g[runif(length(g)) < 0.1] <- NA
  colnames(g) <- c("m1", "m2", "m3")
  x1 <- rnorm(n)
  list(g = g, h = h, x1 = x1, y = 0.3 * x1 + 0.5 * ((a == 2) + (b == 2)) + rnorm(n),
       yb = rbinom(n, 1, plogis(0.5 * x1 + 0.8 * ((a == 3) + (b == 3)) - 0.3)))
}

# The observed-data log-likelihood written over every ordered pair (a, b) of
# the eight haplotypes consistent with each genotype.
brute_glm_loglik <- function(d, y, family, labels, base, free, reference, probability = plogis) {
  h <- d$h
  lab <- apply(h, 1, paste, collapse = "")
  pairs <- expand.grid(a = 1:8, b = 1:8)
  fits <- lapply(seq_len(nrow(d$g)), function(i) {
    row <- d$g[i, ]
    ok <- apply(h[pairs$a, , drop = FALSE] + h[pairs$b, , drop = FALSE], 1, function(s) all(s == row | is.na(row)))
    cbind(subject = i, pairs[ok, ])
  })
  tab <- do.call(rbind, fits)
  coef_labels <- setdiff(labels, base)
  dose <- sapply(coef_labels, function(l) (lab[tab$a] == l) + (lab[tab$b] == l))
  function(theta) {
    k <- 2 + length(coef_labels)
    beta <- theta[seq_len(k)]
    at <- k
    if (family == "gaussian") {
      sigma2 <- theta[at + 1]
      at <- at + 1
    }
    p <- numeric(8)
    names(p) <- lab
    p[free] <- theta[at + seq_along(free)]
    p[reference] <- 1 - sum(p[free])
    eta <- beta[1] + beta[2] * d$x1[tab$subject] + drop(dose %*% beta[-(1:2)])
    yi <- y[tab$subject]
    dens <- if (family == "gaussian") dnorm(yi, eta, sqrt(sigma2)) else dbinom(yi, 1, probability(eta))
    sum(log(rowsum(p[tab$a] * p[tab$b] * dens, tab$subject)))
  }
}

test_that("with phase unknown, the fit is the maximum and its information the numerical Hessian", {
  skip_on_valgrind()
  d <- phase_unknown_data()
  for (family in c("gaussian", "binomial")) {
    y <- if (family == "gaussian") d$y else d$yb
    m <- haplotype_glm(y ~ x1, data = data.frame(y = y, x1 = d$x1), genotypes = d$g,
                       family = family, control = list(tolerance = 1e-12))
    free <- tolvane:::free_frequencies(m$freq)
    expect_length(free$free, 7L)
    ll <- brute_glm_loglik(d, y, family, names(m$freq), m$design$base,
                           names(m$freq)[free$free], names(m$freq)[free$reference])
    theta <- c(coef(m)[c("(Intercept)", "x1", setdiff(names(m$freq), m$design$base))],
               if (family == "gaussian") m$ml_dispersion, m$freq[free$free])
    expect_equal(ll(theta), m$loglik, tolerance = 1e-10)
    better <- optim(theta, function(t) -ll(t), method = "BFGS", control = list(reltol = 1e-14))
    expect_lt(-better$value - m$loglik, 1e-7)
    hessian <- optimHess(theta, function(t) -ll(t))
    info <- tolvane:::glm_information(m, m$ml_dispersion)
    order <- c(names(coef(m)), if (family == "gaussian") "(dispersion)", paste0("freq:", names(m$freq)[free$free]))
    info <- info[order, order]
    expect_equal(unname(info), unname(hessian), tolerance = 1e-4)
  }
})

test_that("with a probit link and phase unknown, standard errors are those of the numerical Hessian", {
  skip_on_valgrind()
  d <- phase_unknown_data()
  m <- haplotype_glm(y ~ x1, data = data.frame(y = d$yb, x1 = d$x1), genotypes = d$g,
                     family = binomial(link = "probit"), control = list(tolerance = 1e-12))
  free <- tolvane:::free_frequencies(m$freq)
  # The likelihood with pnorm() for the probability of a case, written apart
  # from the package.
  ll <- brute_glm_loglik(d, d$yb, "binomial", names(m$freq), m$design$base,
                         names(m$freq)[free$free], names(m$freq)[free$reference], probability = pnorm)
  theta <- c(coef(m)[c("(Intercept)", "x1", setdiff(names(m$freq), m$design$base))], m$freq[free$free])
  expect_equal(ll(theta), m$loglik, tolerance = 1e-10)
  better <- optim(theta, function(t) -ll(t), method = "BFGS", control = list(reltol = 1e-14))
  expect_lt(-better$value - m$loglik, 1e-7)
  # The probit link is not canonical: the observed information has the
  # curvature of the link, which the expected information lacks.
  covariance <- solve(optimHess(theta, function(t) -ll(t)))
  k <- length(coef(m))
  expected <- sqrt(diag(covariance))[seq_len(k)]
  expect_equal(unname(sqrt(diag(vcov(m)))[names(theta)[seq_len(k)]]), unname(expected), tolerance = 1e-4)
})

test_that("duplicated subjects halve the variance; marker order and the row order of data change nothing", {
  skip_on_valgrind()
  d <- phase_unknown_data(n = 150, seed = 2)
  dat <- data.frame(y = d$y, x1 = d$x1)
  m <- haplotype_glm(y ~ x1, data = dat, genotypes = d$g, control = list(tolerance = 1e-12))

  twice <- haplotype_glm(y ~ x1, data = rbind(dat, dat), genotypes = rbind(d$g, d$g),
                         control = list(tolerance = 1e-12))
  expect_equal(coef(twice), coef(m), tolerance = 1e-5)
  expect_equal(twice$loglik, 2 * m$loglik, tolerance = 1e-10)
  # At the same dispersion the information doubles, so the variance halves.
  expect_equal(tolvane:::glm_information(twice, m$ml_dispersion),
               2 * tolvane:::glm_information(m, m$ml_dispersion), tolerance = 1e-4)

  reversed <- haplotype_glm(y ~ x1, data = dat, genotypes = d$g[, 3:1], control = list(tolerance = 1e-12))
  flip <- function(x) vapply(strsplit(x, ""), function(s) paste(rev(s), collapse = ""), "")
  names(reversed$coefficients)[-(1:2)] <- flip(names(reversed$coefficients)[-(1:2)])
  expect_equal(reversed$loglik, m$loglik, tolerance = 1e-9)
  expect_equal(coef(reversed)[names(coef(m))], coef(m), tolerance = 1e-6)

  rownames(d$g) <- rownames(dat) <- paste0("s", seq_len(nrow(dat)))
  shuffled <- dat[sample(nrow(dat)), ]
  named <- haplotype_glm(y ~ x1, data = shuffled, genotypes = d$g, control = list(tolerance = 1e-12))
  expect_equal(coef(named), coef(m), tolerance = 1e-10)
})

test_that("subset and na.action work as in glm(), and the subjects left out are counted", {
  d <- phase_known_data(n = 200, seed = 3)
  dat <- data.frame(y = d$y, x1 = d$x1)
  dat$x1[c(4, 9)] <- NA
  g <- d$g
  g[17, ] <- NA
  m <- haplotype_glm(y ~ x1, data = dat, genotypes = g, subset = y > -2)
  kept <- which(!is.na(dat$x1) & dat$y > -2)
  expect_equal(m$n_dropped, c(model = 200 - length(kept), genotypes = 1))
  expect_identical(nobs(m), length(kept) - 1L)
  kept <- setdiff(kept, 17)
  direct <- haplotype_glm(y ~ x1, data = dat[kept, ], genotypes = g[kept, ])
  expect_equal(coef(m), coef(direct), tolerance = 1e-10)
  # The row numbers a subset leaves are not names: rows go by position.
  rownames(g) <- sprintf("id%03d", seq_len(nrow(g)))
  positional <- haplotype_glm(y ~ x1, data = dat[kept, ], genotypes = g[kept, ])
  expect_identical(coef(positional), coef(direct))
  expect_error(haplotype_glm(y ~ x1, data = dat[kept[-1], ], genotypes = g[kept, ]),
               "rows but 'genotypes' has", class = "tolvane_input_error")
  expect_error(haplotype_glm(y ~ x1, data = dat, genotypes = g, na.action = na.fail), class = "tolvane_input_error")
})

test_that("predict() gives the linear predictor of given pairs and each subject's posterior expectation", {
  d <- phase_unknown_data(n = 150, seed = 4)
  m <- haplotype_glm(yb ~ x1, data = data.frame(yb = d$yb, x1 = d$x1), genotypes = d$g, family = binomial)
  b <- coef(m)
  new <- data.frame(x1 = c(0, 1), hap1 = c(m$design$base, "100"), hap2 = c("100", "100"))
  eta <- b[["(Intercept)"]] + b[["x1"]] * new$x1 + b[["100"]] * c(1, 2)
  expect_equal(unname(predict(m, new)), eta, tolerance = 1e-12)
  expect_equal(unname(predict(m, new, type = "response")), plogis(eta), tolerance = 1e-12)

  fitted <- predict(m, type = "response")
  expect_length(fitted, nobs(m))
  s <- m$design$subject == 1
  x <- cbind(1, d$x1[1], m$design$x[s, , drop = FALSE])
  expect_equal(fitted[[1]], sum(m$weights[s] * plogis(drop(x %*% b))), tolerance = 1e-12)
  expect_error(predict(m, data.frame(x1 = 0, hap1 = "zzz", hap2 = "000")), "zzz", class = "tolvane_input_error")
  expect_error(predict(m, new, se.fit = TRUE), "unknown argument 'se.fit'", class = "tolvane_input_error")
  expect_error(confint(m, foo = 1), "unknown argument 'foo'", class = "tolvane_input_error")
})

test_that("rare haplotypes are pooled, the base can be chosen, and confint() is the Wald interval", {
  d <- phase_unknown_data(n = 200, seed = 6)
  dat <- data.frame(y = d$y, x1 = d$x1)
  freq <- estimate_haplotypes(d$g)$freq
  modelled <- names(freq)[freq >= 0.12]
  base <- modelled[2]
  m <- haplotype_glm(y ~ x1, data = dat, genotypes = d$g, min_freq = 0.12, base = base)
  expect_identical(m$design$base, base)
  expect_setequal(setdiff(names(coef(m)), c("(Intercept)", "x1")), c(setdiff(modelled, base), "rare"))
  expect_identical(haplotype_glm(y ~ x1, data = dat, genotypes = d$g, min_freq = 0.12)$design$base, modelled[1])
  ci <- confint(m, level = 0.9)
  se <- sqrt(diag(vcov(m)))
  expect_equal(ci[, 2] - coef(m), qnorm(0.95) * se, tolerance = 1e-12)
  expect_identical(colnames(ci), c("5 %", "95 %"))
  expect_equal(attr(logLik(m), "df"), length(coef(m)) + 1 + length(tolvane:::free_frequencies(m$freq)$free))
})

test_that("bad models get the package's errors naming the argument", {
  d <- phase_known_data(n = 60, seed = 8)
  dat <- data.frame(y = d$y, x1 = d$x1, x2 = 2 * d$x1, yb = d$yb, y3 = d$yb * 3, k = 1)
  cases <- list(
    family = quote(haplotype_glm(y ~ x1, data = dat, genotypes = d$g, family = Gamma())),
    family_name = quote(haplotype_glm(y ~ x1, data = dat, genotypes = d$g, family = "nofamily")),
    binary_values = quote(haplotype_glm(y3 ~ x1, data = dat, genotypes = d$g, family = binomial)),
    constant = quote(haplotype_glm(k ~ x1, data = dat, genotypes = d$g)),
    collinear = quote(haplotype_glm(y ~ x1 + x2, data = dat, genotypes = d$g)),
    count = quote(haplotype_glm(y ~ x1, data = dat, genotypes = d$g, count = rep(1, 60))),
    rows = quote(haplotype_glm(y ~ x1, data = dat[1:50, ], genotypes = d$g)),
    base = quote(haplotype_glm(y ~ x1, data = dat, genotypes = d$g, base = "111")),
    offset = quote(haplotype_glm(y ~ x1 + offset(x1), data = dat, genotypes = d$g)),
    missing_variable = quote(haplotype_glm(y ~ nothere, data = dat, genotypes = d$g)),
    genotypes = quote(haplotype_glm(y ~ x1, data = dat, genotypes = list(1))),
    control = quote(haplotype_glm(y ~ x1, data = dat, genotypes = d$g, control = list(tol = 1))),
    infinite_response = quote(haplotype_glm(replace(y, 2, Inf) ~ x1, data = dat, genotypes = d$g)),
    infinite_covariate = quote(haplotype_glm(y ~ replace(x1, 3, -Inf), data = dat, genotypes = d$g)),
    three_levels = quote(haplotype_glm(rep(c("a", "b", "c"), 20) ~ x1, data = dat, genotypes = d$g,
                                       family = binomial))
  )
  for (name in names(cases)) {
    expect_error(eval(cases[[name]]), class = "tolvane_input_error", info = name)
  }
  expect_error(eval(cases$collinear), "x2")
  expect_error(eval(cases$binary_values), "0/1")
  expect_error(eval(cases$infinite_response), "subject 2: Inf")
  # A two-level character trait is the factor of its values, the second 1.
  quiet <- function(call) suppressWarnings(call, classes = "tolvane_separation_warning")
  text <- quiet(haplotype_glm(ifelse(yb == 1, "case", "control") ~ x1, data = dat, genotypes = d$g,
                              family = binomial))
  expect_equal(coef(text), coef(quiet(haplotype_glm(I(1 - yb) ~ x1, data = dat, genotypes = d$g, family = binomial))),
               tolerance = 1e-12)
})

test_that("haplotypes the genotype fit does not estimate get no column, whatever min_freq", {
  g <- chromosome$genotypes[, 1:5]
  set.seed(2)
  y <- rnorm(nrow(g))
  fit <- estimate_haplotypes(g)
  expect_true(any(fit$freq < 1e-6))
  m <- haplotype_glm(y ~ 1, genotypes = g, min_freq = 0)
  columns <- setdiff(names(coef(m)), c("(Intercept)", "rare"))
  expect_setequal(c(columns, m$design$base), names(fit$freq)[fit$freq >= 1e-6])
})

test_that("a fit of estimate_haplotypes() can stand for the genotypes", {
  d <- phase_unknown_data(n = 120, seed = 9)
  dat <- data.frame(y = d$y, x1 = d$x1)
  fit <- estimate_haplotypes(d$g)
  from_fit <- haplotype_glm(y ~ x1, data = dat, genotypes = fit, control = list(tolerance = 1e-12))
  direct <- haplotype_glm(y ~ x1, data = dat, genotypes = d$g, control = list(tolerance = 1e-12))
  expect_equal(coef(from_fit), coef(direct), tolerance = 1e-7)
  # A fit of more subjects than the model keeps is refitted on those kept.
  dat$x1[c(3, 8, 40)] <- NA
  kept <- haplotype_glm(y ~ x1, data = dat, genotypes = fit, control = list(tolerance = 1e-12))
  direct <- haplotype_glm(y ~ x1, data = dat, genotypes = d$g, control = list(tolerance = 1e-12))
  expect_equal(kept$freq, direct$freq, tolerance = 1e-9)
  expect_equal(kept$loglik, direct$loglik, tolerance = 1e-10)
  expect_error(haplotype_glm(y ~ x1, data = dat, genotypes = fit, tolerance = 1), class = "tolvane_input_error")
})

# Louis's information written out over the pair rows: the complete-data
# score of every pair and parameter as one matrix, the expected information
# less the weighted cross product of the scores, plus that of the
# subjects' expected scores.
pair_rows_information <- function(m) {
  design <- m$design
  fam <- m$family
  w <- m$weights
  d <- cbind(m$covariates[design$subject, , drop = FALSE], design$x)
  y <- m$y[design$subject]
  phi <- m$ml_dispersion
  eta <- drop(d %*% coef(m))
  mu <- fam$linkinv(eta)
  slope <- fam$mu.eta(eta)
  v <- fam$variance(mu)
  ratio <- function(e) fam$mu.eta(e) / fam$variance(fam$linkinv(e))
  h <- 1e-5 * pmax(1, abs(eta))
  bend <- if (fam$link %in% c("identity", "logit")) 0 else (ratio(eta + h) - ratio(eta - h)) / (2 * h)
  gaussian <- fam$family == "gaussian"
  parts <- tolvane:::free_frequencies(m$freq)
  ref <- parts$reference
  free <- parts$free
  copies <- function(k) (design$hap1 == k) + (design$hap2 == k)
  s_q <- sapply(free, function(k) copies(k) / m$freq[k] - copies(ref) / m$freq[ref])
  score <- cbind(d * ((y - mu) * slope / (phi * v)),
                 if (gaussian) -1 / (2 * phi) + (y - mu)^2 / (2 * phi^2), s_q)
  p <- ncol(d)
  expected <- matrix(0, ncol(score), ncol(score))
  expected[1:p, 1:p] <- crossprod(d, d * (w * (slope^2 / (phi * v) - (y - mu) * bend / phi)))
  if (gaussian) {
    expected[1:p, p + 1] <- expected[p + 1, 1:p] <- colSums(d * (w * (y - mu) * slope)) / phi^2
    expected[p + 1, p + 1] <- sum(w * (-1 / (2 * phi^2) + (y - mu)^2 / phi^3))
  }
  q <- p + gaussian + seq_along(free)
  expected[q, q] <- sum(w * copies(ref)) / m$freq[ref]^2 +
    diag(sapply(free, function(k) sum(w * copies(k)) / m$freq[k]^2), length(free))
  by_subject <- rowsum(score * w, design$subject)
  structure(expected - crossprod(score, score * w) + crossprod(by_subject), gradient = colSums(by_subject))
}

test_that("the information from haplotype and subject sums is Louis's over the pair rows", {
  d <- phase_unknown_data(n = 120, seed = 8)
  cases <- list(list(y = d$y, family = gaussian()), list(y = d$yb, family = binomial()),
                list(y = d$yb, family = binomial(link = "probit")))
  for (case in cases) {
    m <- haplotype_glm(y ~ x1, data = data.frame(y = case$y, x1 = d$x1), genotypes = d$g,
                       family = case$family, min_freq = 0.12)
    # A pooled rare class makes the design's columns differ from the
    # frequencies' parameters.
    expect_true("rare" %in% names(coef(m)))
    info <- tolvane:::glm_information(m, m$ml_dispersion)
    reference <- pair_rows_information(m)
    expect_equal(unname(info[, ]), unname(reference[, ]), tolerance = 1e-10)
    expect_equal(unname(attr(info, "gradient")), unname(attr(reference, "gradient")), tolerance = 1e-10)
    expect_equal(info[, ], m$information[, ])
  }
})

test_that("the weights are each pair's posterior at the estimates, exact zeros for haplotypes of frequency 0", {
  region <- chromosome$genotypes[, 1:10]
  set.seed(12)
  study <- data.frame(x = rnorm(nrow(region)))
  study$y <- 0.5 * study$x + rnorm(nrow(region))
  for (family in list(gaussian(), binomial())) {
    trait <- if (family$family == "gaussian") study$y else as.numeric(study$y > 0)
    m <- suppressWarnings(haplotype_glm(y ~ x, data = data.frame(y = trait, x = study$x), genotypes = region,
                                        family = family, min_freq = 0.05))
    design <- m$design
    p <- unname(m$freq)
    expect_true(any(p[design$hap1] == 0 | p[design$hap2] == 0))
    eta <- drop(cbind(1, study$x)[design$subject, ] %*% coef(m)[1:2] + design$x %*% coef(m)[-(1:2)])
    density <- if (family$family == "gaussian") dnorm(trait[design$subject], eta, sqrt(m$ml_dispersion))
               else dbinom(trait[design$subject], 1, plogis(eta))
    joint <- ifelse(design$hap1 == design$hap2, 1, 2) * p[design$hap1] * p[design$hap2] * density
    expected <- joint / ave(joint, design$subject, FUN = sum)
    expect_equal(m$weights, expected, tolerance = 1e-12)
    expect_true(all(m$weights[p[design$hap1] == 0 | p[design$hap2] == 0] == 0))
    expect_equal(m$loglik, sum(log(tapply(joint, design$subject, sum))), tolerance = 1e-12)
  }
})

test_that("the check of the design's columns names the columns that qr() of all the pair rows finds aliased", {
  set.seed(3)
  for (case in 1:40) {
    n <- sample(c(30, 400), 1)
    p <- sample(3:7, 1)
    d <- cbind(1, matrix(sample(0:2, n * (p - 1), TRUE), n, p - 1))
    if (case %% 2) d[, p] <- d[, 2] * sample(c(1, 2, -1), 1)
    if (case %% 3 == 0) d[, p - 1] <- 2 - d[, 2] - d[, 3]
    colnames(d) <- paste0("c", 1:p)
    q <- qr(d)
    aliased <- if (q$rank < p) colnames(d)[q$pivot[(q$rank + 1):p]] else character()
    message <- tryCatch({
      tolvane:::check_haplotype_columns(d, 1)
      NULL
    }, tolvane_input_error = conditionMessage)
    named <- if (is.null(message)) character() else gsub("'", "", regmatches(message, gregexpr("'c[0-9]+'", message))[[1]])
    expect_identical(named, aliased)
  }
})

test_that("the compiled E-step gives the bits of its R expressions, with -Inf terms of frequencies 0", {
  d <- phase_unknown_data(n = 80, seed = 4)
  m <- haplotype_glm(y ~ x1, data = data.frame(y = d$y, x1 = d$x1), genotypes = d$g)
  design <- m$design
  x <- cbind(1, d$x1)[design$subject, ]
  x <- cbind(x, design$x)
  y <- d$y[design$subject]
  for (p in list(unname(m$freq), replace(unname(m$freq), 2, 0))) {
    e <- tolvane:::glm_e_step(y, x, coef(m), m$ml_dispersion, p, design, m$family, m$n)
    a <- log((2 - (design$hap1 == design$hap2)) * p[design$hap1] * p[design$hap2]) +
      dnorm(y, drop(x %*% coef(m)), sqrt(m$ml_dispersion), log = TRUE)
    top <- as.vector(tapply(a, design$subject, max))
    shifted <- exp(a - top[design$subject])
    total <- rowsum(shifted, design$subject)[, 1]
    expect_identical(e$w, as.vector(shifted / total[design$subject]))
    expect_identical(e$loglik, sum(top + log(total)))
  }
})

test_that("the warm-started M-step reaches glm.fit()'s weighted fit, for canonical and other links", {
  set.seed(21)
  n <- 400
  d <- cbind("(Intercept)" = 1, x = rnorm(n), h = rbinom(n, 2, 0.3))
  w <- runif(n) * (runif(n) > 0.1)
  cases <- list(
    list(family = quasibinomial(), y = rbinom(n, 1, plogis(-0.3 + 0.6 * d[, 2]))),
    list(family = quasibinomial(link = "probit"), y = rbinom(n, 1, pnorm(0.2 + 0.4 * d[, 3]))),
    list(family = quasipoisson(), y = rpois(n, exp(0.1 + 0.3 * d[, 2]))),
    list(family = gaussian(link = "log"), y = exp(0.5 + 0.2 * d[, 2]) + rnorm(n, sd = 0.1)),
    list(family = gaussian(), y = 1 + d[, 2] - d[, 3] + rnorm(n))
  )
  for (case in cases) {
    reference <- glm.fit(d, case$y, weights = w, family = case$family,
                         control = glm.control(epsilon = 1e-14, maxit = 100))$coefficients
    start <- reference + c(0.05, -0.05, 0.02)
    fit <- tolvane:::irls_fit(d, case$y, w, start, case$family)
    # glm.fit() stops on a relative change of the deviance below 1e-14,
    # which leaves the coefficients to about its square root.
    expect_equal(fit$coefficients, reference, tolerance = 1e-7)
    expect_identical(names(fit$coefficients), colnames(d))
  }
  # A step out of the link's domain hands the fit back to glm.fit().
  expect_null(tolvane:::irls_fit(d, rpois(n, 1), w, c(-5, 0, -5), quasipoisson(link = "identity")))
})

test_that("Newton's climb does not stall on a last bit of the log-likelihood short of the maximum", {
  # A probit model whose last steps change the log-likelihood by less than
  # its rounding: refusing them grew the damping until the steps ran out,
  # 1e-8 short of the maximum.
  set.seed(9)
  region <- chromosome$genotypes[, 3:9]
  x <- rnorm(nrow(region))
  invisible(rnorm(nrow(region)))
  y <- rbinom(nrow(region), 1, plogis(0.4 * x))
  m <- suppressWarnings(haplotype_glm(y ~ x, data = data.frame(y = y, x = x), genotypes = region,
                                      family = binomial("probit"), effect = "dominant", min_freq = 0.05))
  expect_lt(m$newton_steps, 50L)
  expect_lt(max(abs(attr(m$information, "gradient"))), 1e-9)
  expect_lt(max(abs(solve(m$information, attr(m$information, "gradient")))), 1e-12)
})

test_that("the header says how phase is treated: fixed, known, or open to EM", {
  d <- phase_known_data(n = 80)
  m <- haplotype_glm(y ~ x1, data = data.frame(y = d$y, x1 = d$x1), genotypes = d$g)
  expect_output(print(m), "additive effects\\) on haplotypes whose phase the genotypes fix")
  u <- phase_unknown_data(n = 80)
  m <- haplotype_glm(y ~ 1, data = data.frame(y = u$y), genotypes = u$g)
  open <- sum(tabulate(m$design$subject) > 1)
  expect_gt(open, 0)
  expect_output(print(m), sprintf("by EM over the phases the genotypes leave open \\(%d subjects\\)", open))
  # Phased calls: every phase known, or some left open by unphased calls.
  haps <- rbind(c(0, 1, 1), c(1, 0, 1), c(1, 1, 0), c(0, 0, 0))
  set.seed(4)
  a <- haps[sample(4, 60, TRUE), ]
  b <- haps[sample(4, 60, TRUE), ]
  calls <- matrix(paste0(a, "|", b), 60, 3, dimnames = list(NULL, c("m1", "m2", "m3")))
  y <- rnorm(60)
  m <- haplotype_glm(y ~ 1, data = data.frame(y = y), genotypes = calls, phase = "known")
  expect_output(print(m), "effects\\) on haplotypes of known phase\n")
  calls[1:3, ] <- paste0(a[1:3, ], "/", b[1:3, ])
  m <- haplotype_glm(y ~ 1, data = data.frame(y = y), genotypes = calls, phase = "known")
  open <- sum(tabulate(m$design$subject) > 1)
  expect_output(print(m), sprintf("by EM over the phases the phased calls leave open \\(%s\\)",
                                  if (open == 1) "1 subject" else sprintf("%d subjects", open)))
})
