# The compiled score of a scan window (tolvane_fast_score_window) against a
# plain transcription of haplotype_score()'s arithmetic: the design and the
# expectations by pattern from the R functions (sums in index order), the
# small products as loops in ascending order. The same bits, for every
# effect, with covariates, a pooled column and arrangements of the trait.

fit_genotypes <- tolvane:::fit_genotypes
settings <- do.call(tolvane:::haplotype_settings, tolvane:::scan_arguments(list())$settings)

plain_score <- function(fit, effect, min_count, r, w, x, root, arrangement) {
  design <- tolvane:::design_columns(fit, effect, min_count)
  EX <- tolvane:::pattern_expectation(fit, design$pairs)
  pattern <- fit$subjects$pattern
  s <- rowsum(cbind(r[arrangement], w[arrangement], w[arrangement] * x[arrangement, , drop = FALSE]), pattern,
              reorder = TRUE)
  K <- ncol(EX)
  P <- nrow(EX)
  ascending <- function(terms) {
    total <- 0
    for (t in terms) total <- total + t
    total
  }
  u <- vapply(seq_len(K), function(j) ascending(EX[, j] * s[, 1L]), 0)
  B <- outer(seq_len(K), seq_len(ncol(x)), Vectorize(function(j, l) ascending(EX[, j] * s[, 2L + l])))
  bg <- outer(seq_len(K), seq_len(ncol(root)), Vectorize(function(j, c) ascending(B[j, ] * root[, c])))
  V <- matrix(0, K, K)
  top <- 0
  for (k in seq_len(K)) for (j in seq_len(k)) {
    complete <- ascending(EX[, j] * s[, 2L] * EX[, k])
    V[j, k] <- V[k, j] <- complete - ascending(bg[j, ] * bg[k, ])
    if (j == k) top <- max(top, complete)
  }
  list(score = u, variance = V, scale = top, columns = K, pooled = design$pooled)
}

test_that("the compiled window score is a plain transcription's bits", {
  set.seed(3)
  g <- chromosome$genotypes[1:150, 21:25]
  g[sample(length(g), 40)] <- NA
  z <- cbind(1, rnorm(150), rbinom(150, 1, 0.5))
  y <- rbinom(150, 1, plogis(0.5 * z[, 2]))
  null <- tolvane:::null_model(y, z, "binomial")
  root <- tolvane:::inverse_root(crossprod(z * null$w, z))
  set.seed(4)
  data <- fit_genotypes(tolvane:::read_genotypes(g), settings, tables = FALSE, lean = TRUE, score = TRUE)$score_data
  set.seed(4)
  fit <- estimate_haplotypes(g)
  expect_identical(data$subject, fit$subjects$pattern)
  typed <- !is.na(data$subject)
  expect_true(all(typed)) # every subject typed somewhere in the window
  arrangements <- cbind(seq_len(150), replicate(3, sample.int(150)))
  order <- order(-data$freq, seq_along(data$freq), method = "radix")
  cases <- expand.grid(effect = c("additive", "dominant", "recessive"), min_count = c(0, 5, 40),
                       stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    effect <- cases$effect[i]
    out <- .Call(tolvane:::C_tolvane_fast_score_window$address, data$pattern, data$hap1, data$hap2,
                 data$posterior, data$count, order, data$freq >= 1e-6,
                 match(effect, c("additive", "dominant", "recessive")), cases$min_count[i], data$subject,
                 null$r, null$w, z, root, arrangements)
    K <- out$columns
    for (s in seq_len(ncol(arrangements))) {
      ref <- plain_score(fit, effect, cases$min_count[i], null$r, null$w, z, root, arrangements[, s])
      info <- paste(effect, cases$min_count[i], s)
      expect_identical(K, ref$columns, info = info)
      expect_identical(out$pooled, ref$pooled, info = info)
      expect_identical(out$score[, s], ref$score, info = info)
      expect_identical(matrix(out$variance[(s - 1) * K * K + seq_len(K * K)], K), ref$variance, info = info)
      expect_identical(out$scale[s], ref$scale, info = info)
    }
  }
  expect_true(any(vapply(c(5, 40), function(m) tolvane:::design_columns(fit, "additive", m)$pooled, TRUE)))
  # Arguments the routine cannot use are refused, not read out of bounds.
  call <- function(...) {
    args <- list(data$pattern, data$hap1, data$hap2, data$posterior, data$count, order, data$freq >= 1e-6,
                 1L, 5, data$subject, null$r, null$w, z, root, NULL)
    changes <- list(...)
    args[as.integer(names(changes))] <- changes
    do.call(.Call, c(list(tolvane:::C_tolvane_fast_score_window$address), args))
  }
  bad <- list(list(`2` = replace(data$hap1, 1, length(order) + 1L)), list(`1` = replace(data$pattern, 3, 0L)),
              list(`10` = replace(data$subject, 2, NA_integer_)), list(`8` = 4L), list(`13` = z[-1, ]),
              list(`14` = root[-1, , drop = FALSE]), list(`15` = matrix(151L, 150, 1)), list(`4` = data$posterior[-1]))
  for (b in bad) expect_error(do.call(call, b), "tolvane_fast_score_window", info = names(b))
  expect_type(call(), "list")
})
