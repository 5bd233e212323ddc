# Results as data: as.data.frame() gives each result's main table, and
# broom's verbs give its estimates in broom's column names. Each table is
# checked against the object's own fields and against an independent
# computation where there is one.

tidy_fixture <- function() {
  g <- chromosome$genotypes[, 1:4]
  set.seed(4)
  fit <- estimate_haplotypes(g)
  best <- most_likely_pairs(fit)
  risk <- (best$hap1 == fit$haplotypes$label[2]) + (best$hap2 == fit$haplotypes$label[2])
  study <- data.frame(age = round(runif(300, 30, 70)))
  study$case <- rbinom(300, 1, plogis(-1 + 0.9 * risk))
  study$level <- rnorm(300, 0.5 * risk)
  list(g = g, fit = fit, study = study)
}

test_that("as.data.frame() of every result is its main table, a plain data frame", {
  d <- tidy_fixture()
  g <- d$g
  scan <- scan_haplotypes(g, width = 3)
  model <- haplotype_glm(case ~ age, data = d$study, genotypes = g, family = binomial, min_freq = 0.05)
  score <- haplotype_score(g, d$study$case, family = "binomial")
  group <- rep(c("a", "b"), 150)
  comparison <- compare_haplotypes(g, group)
  blocks <- ld_blocks(ld(chromosome$genotypes[, 1:20]), genotypes = chromosome$genotypes[, 1:20])
  cases <- list(
    fit = list(d$fit, d$fit$haplotypes), scan = list(scan, scan$windows),
    score = list(score, score$haplotypes), comparison = list(comparison, comparison$haplotypes),
    blocks = list(blocks, blocks)
  )
  for (what in names(cases)) {
    out <- as.data.frame(cases[[what]][[1]])
    expect_identical(class(out), "data.frame", label = what)
    expect_identical(names(out), names(cases[[what]][[2]]), label = what)
    for (col in names(out)) expect_identical(out[[col]], cases[[what]][[2]][[col]], label = paste(what, col))
    expect_identical(nrow(out), nrow(cases[[what]][[2]]), label = what)
    # row.names as as.data.frame() takes them, checked.
    named <- as.data.frame(cases[[what]][[1]], row.names = paste0("r", seq_len(nrow(out))))
    expect_identical(rownames(named), paste0("r", seq_len(nrow(out))), label = what)
    expect_error(as.data.frame(cases[[what]][[1]], row.names = paste0("r", 0:nrow(out))), "'row.names'",
                 class = "tolvane_input_error")
  }
  expect_null(attr(as.data.frame(blocks), "pairs"))
  # The model's table is summary()'s coefficient table.
  coefs <- summary(model)$coefficients
  out <- as.data.frame(model)
  expect_identical(out$term, rownames(coefs))
  expect_identical(unname(as.matrix(out[-1])), unname(coefs))
  # The fit's frequencies are those it estimated, largest first.
  expect_identical(as.data.frame(d$fit)$freq, unname(d$fit$freq[as.data.frame(d$fit)$label]))
})

test_that("tidy() and glance() of a model agree with glm() when the phase is known", {
  known <- known_phase(300, c(0.4, 0.3, 0.2, 0.1), seed = 8)
  set.seed(9)
  age <- round(runif(300, 30, 70))
  risk <- (known$hap1 == "01") + (known$hap2 == "01")
  study <- data.frame(age = age, case = rbinom(300, 1, plogis(-0.5 + 0.8 * risk)))
  model <- haplotype_glm(case ~ age, data = study, genotypes = known$genotypes, family = binomial, base = "00")
  x <- known_dosages(known, model$design$labels[model$design$column > 0][order(model$design$column[model$design$column > 0])])
  reference <- glm(study$case ~ study$age + x, family = binomial)
  t <- tidy(model, conf.int = TRUE, conf.level = 0.9)
  expect_identical(names(t), c("term", "estimate", "std.error", "statistic", "p.value", "conf.low", "conf.high"))
  expect_identical(t$term, names(coef(model)))
  expect_equal(t$estimate, unname(coef(reference)), tolerance = 1e-6)
  expect_equal(t$std.error, unname(sqrt(diag(vcov(reference)))), tolerance = 1e-4)
  expect_equal(t$p.value, unname(summary(reference)$coefficients[, 4]), tolerance = 1e-4)
  # Wald intervals at the level asked for, as confint() gives them.
  expect_identical(cbind(t$conf.low, t$conf.high), unname(confint(model, level = 0.9)))
  expect_equal(t$conf.high - t$estimate, qnorm(0.95) * t$std.error)
  # exponentiate: odds ratios and their limits; standard errors stay.
  e <- tidy(model, conf.int = TRUE, exponentiate = TRUE)
  expect_identical(e$estimate, exp(tidy(model)$estimate))
  expect_identical(e$conf.low, exp(tidy(model, conf.int = TRUE)$conf.low))
  expect_identical(e$std.error, t$std.error)
  expect_false("conf.low" %in% names(tidy(model)))

  gl <- glance(model)
  ll <- logLik(model)
  expect_identical(gl$logLik, as.double(ll))
  expect_identical(gl$AIC, -2 * as.double(ll) + 2 * attr(ll, "df"))
  expect_identical(gl$BIC, -2 * as.double(ll) + log(300) * attr(ll, "df"))
  expect_identical(gl$nobs, nobs(model))
  expect_identical(gl$df.residual, model$df_residual)
  expect_identical(nrow(gl), 1L)

  a <- augment(model, type.predict = "response")
  expect_identical(names(a), c("subject", "case", ".fitted", ".resid"))
  expect_identical(a$case, as.double(study$case))
  # Phase known: the fitted values are glm()'s.
  expect_equal(a$.fitted, unname(fitted(reference)), tolerance = 1e-6)
  expect_equal(a$.resid, study$case - a$.fitted)
  new <- data.frame(age = c(40, 60), hap1 = c("00", "01"), hap2 = c("01", "01"))
  an <- augment(model, newdata = new)
  expect_identical(an$.fitted, unname(predict(model, newdata = new)))
  expect_identical(an$age, new$age)
})

test_that("exponentiate warns under a link whose exp() is no ratio, and arguments are checked", {
  d <- tidy_fixture()
  model <- haplotype_glm(level ~ 1, data = d$study, genotypes = d$g, min_freq = 0.05)
  expect_warning(tidy(model, exponentiate = TRUE), "identity", class = "tolvane_input_warning")
  cases <- list(
    list(quote(tidy(model, conf.int = NA)), "'conf.int' must be TRUE or FALSE"),
    list(quote(tidy(model, conf.int = TRUE, conf.level = 1)), "'conf.level' must lie strictly between 0 and 1"),
    list(quote(tidy(model, exponentiate = "yes")), "'exponentiate' must be TRUE or FALSE"),
    list(quote(tidy(model, conf.lvl = 0.9)), "unknown argument 'conf.lvl'"),
    list(quote(glance(model, 1)), "by position"),
    list(quote(augment(model, type.predict = "odds")), "'type.predict' must be one of"),
    list(quote(tidy(d$fit, conf.level = 2)), "'conf.level'")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "tolvane_input_error", info = deparse(case[[1]]))
  }
})

test_that("tidy() of a fit gives frequencies, standard errors and intervals of vcov() and confint()", {
  d <- tidy_fixture()
  t <- tidy(d$fit, conf.int = TRUE)
  v <- vcov(d$fit)
  expect_identical(names(t), c("haplotype", "estimate", "std.error", "conf.low", "conf.high"))
  expect_identical(t$haplotype, rownames(v))
  expect_identical(t$estimate, unname(d$fit$freq[rownames(v)]))
  expect_identical(t$std.error, unname(sqrt(diag(v))))
  expect_identical(cbind(t$conf.low, t$conf.high), unname(confint(d$fit)))
  expect_true(all(t$conf.low < t$estimate & t$estimate < t$conf.high))
  # Marker order does not change a haplotype's frequency or its error.
  rev_fit <- estimate_haplotypes(d$g[, 4:1])
  r <- tidy(rev_fit)
  back <- vapply(strsplit(r$haplotype, ""), function(s) paste(rev(s), collapse = ""), "")
  at <- match(t$haplotype, back)
  expect_equal(r$estimate[at], t$estimate, tolerance = 1e-6)
  expect_equal(r$std.error[at], t$std.error, tolerance = 1e-4)
})

test_that("tidy() and glance() of a score test, a comparison, ld() and a scan rename the fields", {
  d <- tidy_fixture()
  score <- haplotype_score(d$g, d$study$case, family = "binomial", n_perm = 20)
  t <- tidy(score)
  expect_identical(names(t), c("haplotype", "freq", "count", "statistic", "p.value"))
  expect_identical(t$haplotype, score$haplotypes$label)
  expect_identical(t$statistic, score$haplotypes$statistic)
  expect_identical(t$p.value, 2 * pnorm(-abs(t$statistic)))
  gl <- glance(score)
  expect_identical(gl$statistic, score$global$statistic)
  expect_identical(gl$p.value, pchisq(gl$statistic, gl$df, lower.tail = FALSE))
  expect_identical(gl$p.value.global.perm, score$permutation$p_values$p_value[1])
  expect_identical(gl$n_perm, 20L)

  comparison <- compare_haplotypes(d$g, rep(c("a", "b"), 150))
  t <- tidy(comparison)
  expect_identical(names(t), c("haplotype", "pooled", "a", "b", "difference"))
  expect_identical(t$difference, t$b - t$a)
  gl <- glance(comparison)
  expect_identical(gl$statistic, 2 * (comparison$loglik[["separate"]] - comparison$loglik[["pooled"]]))
  expect_identical(gl$groups, 2L)
  expect_false("p.value.perm" %in% names(gl))

  pairs <- ld(d$g, intervals = TRUE)
  t <- tidy(pairs)
  expect_identical(names(t), c("marker1", "marker2", "D", "Dprime", "r2", "n", "statistic", "p.value",
                               "conf.low", "conf.high"))
  expect_identical(t$statistic, pairs$lrt)
  expect_identical(t$conf.low, pairs$Dprime_lower)
  expect_identical(class(t), "data.frame")
  scan <- scan_haplotypes(d$g, width = 2)
  expect_identical(tidy(scan), as.data.frame(scan))
})

test_that("a subset of blocks' columns is a plain data frame, and a subset of rows keeps a true header", {
  g <- chromosome$genotypes
  blocks <- ld_blocks(ld(g), genotypes = g)
  expect_gt(nrow(blocks), 2L)
  few <- blocks[, 1:3]
  expect_identical(class(few), "data.frame")
  expect_false(any(grepl("covering", capture.output(print(few)))))
  two <- blocks[1:2, ]
  expect_s3_class(two, "tolvane_ld_blocks")
  expect_match(capture.output(print(two))[1], sprintf("2 blocks covering %d of 60 markers", sum(two$n_markers)))
  expect_identical(blocks[, "first"], blocks$first)
})

test_that("glance() of a genotype fit and tidy()/glance() of a pair fit hold their own fields", {
  d <- tidy_fixture()
  gl <- glance(d$fit)
  ll <- logLik(d$fit)
  expect_identical(gl$logLik, d$fit$loglik)
  expect_identical(gl$AIC, AIC(d$fit))
  expect_identical(gl$BIC, BIC(d$fit))
  expect_identical(gl$df, attr(ll, "df"))
  # The free frequencies: one fewer than the estimated haplotypes.
  expect_identical(gl$df, gl$haplotypes - 1L)
  expect_identical(gl$haplotypes, nrow(vcov(d$fit)))
  expect_identical(gl$nobs, nobs(d$fit))
  expect_equal(gl$nobs, 300)
  expect_identical(gl$n_pass, d$fit$n_pass)

  em <- haplotype_em(subject = c(1, 2, 2, 3), hap1 = c(1, 1, 2, 1), hap2 = c(1, 4, 3, 2))
  t <- tidy(em)
  expect_identical(t$haplotype, names(em$freq))
  expect_identical(t$estimate, unname(em$freq))
  expect_equal(sum(t$estimate), 1)
  expect_identical(glance(em)$logLik, em$loglik)
  expect_identical(glance(em)$AIC, AIC(em))
})

test_that("the LD tools' results are data too: pruned sets, clumps, tags, decay, blocks, pairs and scans", {
  g <- chromosome$genotypes
  pos <- chromosome$map$position
  plain <- function(x) expect_identical(class(x), "data.frame")
  # A pruned set: every marker in column order, kept or dropped by a kept one.
  kept <- ld_prune(g, r2 = 0.2)
  frame <- as.data.frame(kept)
  plain(frame)
  expect_identical(frame$marker, colnames(g))
  expect_identical(frame$marker[frame$kept], as.vector(unclass(kept)))
  dropped <- attr(kept, "dropped")
  expect_identical(frame[!frame$kept, c("marker", "by", "r2")], `rownames<-`(dropped, which(!frame$kept)),
                   ignore_attr = TRUE)
  expect_true(all(frame$by[!frame$kept] %in% frame$marker[frame$kept]))
  expect_true(all(frame$r2[!frame$kept] > 0.2))
  expect_identical(tidy(kept), frame)
  two <- ld_prune(g, r2 = 0.2, chromosome = rep(c("1", "2"), each = 30), positions = pos)
  expect_identical(as.data.frame(two)$chromosome, rep(c("1", "2"), each = 30))
  expect_identical(as.data.frame(two)$position, as.double(pos))
  # Clumps: the index markers and their members, one row each in tidy().
  set.seed(2)
  p <- stats::setNames(runif(60)^6, colnames(g))
  clumps <- ld_clump(g, p, positions = pos, p1 = 1e-3, p2 = 0.05, r2 = 0.05)
  expect_s3_class(clumps, "tolvane_clumps")
  plain(as.data.frame(clumps))
  expect_identical(as.data.frame(clumps)$members, clumps$members)
  long <- tidy(clumps)
  plain(long)
  expect_identical(nrow(long), nrow(clumps) + sum(clumps$n_members))
  expect_identical(long$marker[long$is_index], clumps$index)
  expect_identical(split(long$marker[!long$is_index], factor(long$clump[!long$is_index], seq_len(nrow(clumps)))),
                   stats::setNames(clumps$members, seq_len(nrow(clumps))))
  expect_identical(long$p_index, p[long$index], ignore_attr = TRUE)
  # Tags: each marker's tag, and which markers are tags.
  tags <- tag_snps(g, r2 = 0.5)
  expect_s3_class(tags, "tolvane_tags")
  frame <- as.data.frame(tags)
  plain(frame)
  expect_identical(frame$marker[frame$is_tag], intersect(colnames(g), attr(tags, "tags")))
  expect_identical(tidy(tags), frame)
  # The decay's bins and fit.
  decay <- ld_decay(ld(g, positions = pos))
  plain(tidy(decay))
  expect_identical(as.list(tidy(decay)), as.list(decay$bins))
  one <- glance(decay)
  plain(one)
  expect_identical(c(one$rho, one$half_distance, one$pairs), c(decay$rho, decay$half_distance, nrow(decay$pairs)))
  # Pairs, blocks and scans as a whole.
  x <- ld(g, max_lag = 10, positions = pos)
  one <- glance(x)
  expect_identical(c(one$pairs, one$markers, one$max_lag), c(nrow(x), 60, 10))
  expect_equal(one$mean_r2, mean(x$r2[is.finite(x$r2)]))
  expect_identical(glance(ld(g[, 1:20]))$max_lag, NA_real_)
  blocks <- ld_blocks(ld(g, positions = pos), genotypes = g)
  one <- glance(blocks)
  expect_identical(c(one$blocks, one$in_blocks), c(nrow(blocks), sum(blocks$n_markers)))
  expect_identical(one$median_span, stats::median(blocks$end - blocks$start))
  scan <- scan_haplotypes(g[, 1:10], width = 4)
  one <- glance(scan)
  plain(one)
  expect_identical(c(one$windows, one$fitted, one$markers), c(nrow(scan$windows), sum(is.na(scan$windows$error)), 10L))
  expect_identical(one$total_loglik, sum(scan$windows$loglik))
})

test_that("clumps and tags print what they hold", {
  g <- chromosome$genotypes
  set.seed(2)
  p <- stats::setNames(runif(60)^6, colnames(g))
  clumps <- ld_clump(g, p, positions = chromosome$map$position, p1 = 1e-3, p2 = 0.05, r2 = 0.05)
  expect_output(print(clumps), sprintf(paste0("LD clumping: %d clumps of 60 markers, index p <= 0.001; members p <= 0.05 with",
                                              " r2 >= 0.05 within 250,000 bp\n%d markers in clumps: %d index markers"),
                                       nrow(clumps), nrow(clumps) + sum(clumps$n_members), nrow(clumps)))
  expect_output(print(ld_clump(g, p, positions = chromosome$map$position, p1 = 1e-30)), "0 clumps.*No marker has p <= p1")
  tags <- tag_snps(g, r2 = 0.5)
  expect_output(print(tags), sprintf("Tag SNPs: %d tags capture 60 of 60 markers \\(r2 >= 0.5 at any distance\\)",
                                     length(attr(tags, "tags"))))
  # Rows taken out keep the data, printed plainly.
  expect_output(print(tags[1:3, ]), "marker +tag")
})
