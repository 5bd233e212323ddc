# Haploid subjects: the second library's EM against a plain transcription,
# fits against a brute-force likelihood over every haplotype of the
# markers, and the relations a fit with haploid subjects must keep.

haploid_call <- function(t, passes, tolerance = 0, loglik = -Inf) {
  .Call(tolvane:::C_tolvane_fast_haploid_em$address, t$hap1, t$hap2, t$subject, t$weight, t$post,
        t$subject_weight, t$n_haps, tolerance, as.integer(passes), loglik)
}

# One pass written plainly, one loop per step, each sum in ascending order.
haploid_oracle_pass <- function(t) {
  mass <- numeric(t$n_haps)
  total <- 0
  for (j in seq_along(t$hap1)) {
    m <- t$weight[j] * t$post[j]
    mass[t$hap1[j]] <- mass[t$hap1[j]] + m
    if (t$hap2[j] > 0L) {
      mass[t$hap2[j]] <- mass[t$hap2[j]] + m
      total <- total + 2 * m
    } else {
      total <- total + m
    }
  }
  freq <- mass / total
  prob <- numeric(length(t$hap1))
  for (j in seq_along(t$hap1)) {
    prob[j] <- if (t$hap2[j] == 0L) freq[t$hap1[j]] else {
      q <- freq[t$hap1[j]] * freq[t$hap2[j]]
      if (t$hap1[j] != t$hap2[j]) 2 * q else q
    }
  }
  P <- numeric(length(t$subject_weight))
  for (j in seq_along(t$hap1)) P[t$subject[j]] <- P[t$subject[j]] + prob[j]
  loglik <- 0
  for (s in seq_along(P)) loglik <- loglik + t$subject_weight[s] * log(P[s])
  list(hap_freq = freq, pair_post = prob / P[t$subject], loglik = loglik)
}

random_ploidy_table <- function(n_subjects, n_haps) {
  rows <- sample(1:4, n_subjects, replace = TRUE)
  single <- rep(runif(n_subjects) < 0.4, rows)
  n <- sum(rows)
  hap1 <- sample.int(n_haps, n, replace = TRUE)
  hap2 <- ifelse(single, 0L, ifelse(runif(n) < 0.2, hap1, sample.int(n_haps, n, replace = TRUE)))
  list(hap1 = as.integer(hap1), hap2 = as.integer(hap2), subject = rep.int(seq_len(n_subjects), rows),
       weight = runif(n, 0.5, 3), post = runif(n), subject_weight = as.double(sample(1:3, n_subjects, TRUE)),
       n_haps = as.integer(n_haps))
}

same_bits <- function(x, y) {
  nan <- is.nan(x)
  identical(nan, is.nan(y)) && identical(x[!nan], y[!nan], num.eq = FALSE)
}

test_that("the EM of pairs and single haplotypes gives the bits of a plain transcription", {
  set.seed(11)
  for (i in 1:30) {
    t <- random_ploidy_table(sample(1:10, 1), sample(1:7, 1))
    passes <- sample(1:6, 1)
    got <- haploid_call(t, passes)
    want <- t
    for (k in seq_len(passes)) {
      step <- haploid_oracle_pass(want)
      want$post <- step$pair_post
    }
    expect_true(same_bits(got$hap_freq, step$hap_freq), label = sprintf("table %d, frequencies", i))
    expect_true(same_bits(got$pair_post, step$pair_post), label = sprintf("table %d, posteriors", i))
    expect_true(same_bits(got$loglik, step$loglik), label = sprintf("table %d, log-likelihood", i))
    expect_identical(got$n_pass, as.integer(passes))
  }
})

test_that("without single haplotypes it gives the bits of the module's em", {
  set.seed(12)
  for (i in 1:20) {
    t <- random_ploidy_table(sample(1:10, 1), sample(2:7, 1))
    t$hap2[t$hap2 == 0L] <- t$hap1[t$hap2 == 0L]
    passes <- sample(1:6, 1)
    got <- haploid_call(t, passes)
    module <- .C("em", tolerance = 0, max_pass = as.integer(passes + 1L), pass_count = 0L, converged = 0L,
                 hap_freq = double(t$n_haps), n_pairs = length(t$hap1), pair_weight = t$weight,
                 pair_post = t$post, pair_hap1 = t$hap1, pair_hap2 = t$hap2, pair_subject = t$subject,
                 subject_weight = as.integer(t$subject_weight), subject_npairs = tabulate(t$subject),
                 n_subjects = length(t$subject_weight), loglik = 0, n_haps = t$n_haps,
                 NAOK = TRUE, PACKAGE = "tolvane")
    for (f in c("hap_freq", "pair_post", "loglik")) {
      expect_true(same_bits(got[[f]], module[[f]]), label = sprintf("table %d, %s", i, f))
    }
  }
})

test_that("the routine stops at the tolerance and refuses a table it cannot read", {
  set.seed(13)
  t <- random_ploidy_table(6, 4)
  run <- haploid_call(t, 1000, tolerance = 1e-10)
  expect_true(run$converged)
  expect_lt(run$n_pass, 1000L)
  again <- haploid_call(modifyList(t, list(post = run$pair_post)), 1, loglik = run$loglik)
  expect_lt(abs(again$loglik - run$loglik), 1e-10)
  bad <- list(code = function(t) { t$hap1[1] <- 9L; t }, hap2 = function(t) { t$hap2[1] <- -1L; t },
              order = function(t) { t$subject <- rev(t$subject); t },
              length = function(t) { t$post <- t$post[-1]; t })
  for (what in names(bad)) expect_error(haploid_call(bad[[what]](t), 3), "tolvane_fast_haploid_em", label = what)
})

# Brute force: every haplotype of m biallelic markers (the bits of 0 ..
# 2^m - 1, marker 1 first), each subject's probability summed over the
# haplotypes (haploid) or ordered pairs (diploid) its counts allow.
brute_loglik <- function(G, ploidy, m = ncol(G)) {
  bits <- sapply(seq_len(m), function(j) (0:(2^m - 1) %/% 2^(j - 1)) %% 2)
  labels <- apply(bits, 1, paste, collapse = "")
  allowed <- lapply(seq_len(nrow(G)), function(i) {
    obs <- which(!is.na(G[i, ]))
    if (ploidy[i] == 1L) {
      ok <- rowSums(bits[, obs, drop = FALSE] != rep(G[i, obs] / 2, each = 2^m)) == 0
      return(which(ok))
    }
    pairs <- as.matrix(expand.grid(a = 1:2^m, b = 1:2^m))
    sums <- bits[pairs[, 1], obs, drop = FALSE] + bits[pairs[, 2], obs, drop = FALSE]
    pairs[rowSums(sums != rep(G[i, obs], each = nrow(pairs))) == 0, , drop = FALSE]
  })
  loglik <- function(p) {
    sum(vapply(seq_along(allowed), function(i) {
      x <- allowed[[i]]
      log(if (ploidy[i] == 1L) sum(p[x]) else sum(p[x[, 1]] * p[x[, 2]]))
    }, 0))
  }
  list(loglik = loglik, labels = labels)
}

fit_vector <- function(fit, labels) {
  p <- setNames(numeric(length(labels)), labels)
  p[names(fit$freq)] <- fit$freq
  p
}

ploidy_data <- function(seed, n = 40, m = 3) {
  set.seed(seed)
  H <- matrix(c(0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0)[seq_len(4 * m)], 4, m, byrow = TRUE)
  draw <- function() H[sample(4, 1, prob = c(0.4, 0.3, 0.2, 0.1)), ]
  ploidy <- sample(1:2, n, replace = TRUE)
  G <- t(vapply(ploidy, function(k) if (k == 1L) 2 * draw() else draw() + draw(), numeric(m)))
  G[sample(length(G), round(0.1 * length(G)))] <- NA
  dimnames(G) <- list(sprintf("s%02d", seq_len(n)), sprintf("m%d", seq_len(m)))
  list(G = G, ploidy = ploidy)
}

test_that("a fit with haploid subjects maximises the brute-force likelihood", {
  for (seed in 1:3) {
    d <- ploidy_data(seed)
    fit <- estimate_haplotypes(d$G, ploidy = d$ploidy, tolerance = 1e-12)
    expect_identical(fit$maximum, "verified")
    b <- brute_loglik(d$G, d$ploidy)
    p <- fit_vector(fit, b$labels)
    expect_equal(fit$loglik, b$loglik(p), tolerance = 1e-10)
    # No perturbation within the simplex does better.
    set.seed(seed)
    for (k in 1:30) {
      q <- pmax(p + rnorm(length(p), sd = 0.01), 0)
      expect_lte(b$loglik(q / sum(q)), fit$loglik + 1e-9)
    }
    best <- stats::optim(log(p + 1e-3), function(x) -b$loglik(exp(x) / sum(exp(x))), method = "BFGS",
                         control = list(reltol = 1e-14, maxit = 500))
    expect_lte(-best$value, fit$loglik + 1e-6)
    # First order: the gradient is the number of haplotypes counted on the
    # support and no more outside it.
    K <- sum(ifelse(rowSums(!is.na(d$G)) > 0, d$ploidy, 0))
    grad <- vapply(seq_along(p), function(h) {
      e <- replace(numeric(length(p)), h, 1e-6)
      (b$loglik(p + e) - b$loglik(pmax(p - e, 0))) / (if (p[h] >= 1e-6) 2e-6 else 1e-6 + p[h])
    }, 0)
    on <- p > 1e-4
    expect_equal(unname(grad[on]), rep(K, sum(on)), tolerance = 1e-4)
    expect_true(all(grad[!on] <= K * (1 + 1e-4)))
  }
})

test_that("vcov() of a fit with haploid subjects is the inverse of a numerical Hessian", {
  d <- ploidy_data(4, n = 60)
  fit <- estimate_haplotypes(d$G, ploidy = d$ploidy, tolerance = 1e-13)
  v <- suppressWarnings(vcov(fit))
  b <- brute_loglik(d$G, d$ploidy)
  p <- fit_vector(fit, b$labels)
  est <- rownames(v)
  free <- est[-length(est)]
  f <- function(x) {
    q <- p
    q[free] <- x
    q[est[length(est)]] <- 1 - sum(q[setdiff(names(q), est[length(est)])])
    b$loglik(q)
  }
  x0 <- unname(p[free])
  h <- 1e-4
  k <- length(free)
  H <- matrix(0, k, k)
  for (i in seq_len(k)) for (j in seq_len(k)) {
    ei <- replace(numeric(k), i, h)
    ej <- replace(numeric(k), j, h)
    H[i, j] <- (f(x0 + ei + ej) - f(x0 + ei - ej) - f(x0 - ei + ej) + f(x0 - ei - ej)) / (4 * h^2)
  }
  expect_equal(unname(v[free, free]), solve(-H), tolerance = 1e-3)
})

test_that("heterozygous calls of haploid subjects are set missing with one warning", {
  d <- ploidy_data(5)
  G <- d$G
  haploid <- which(d$ploidy == 1L)
  G[haploid[1:3], 1] <- 1
  G[haploid[2], 2] <- 1
  w <- expect_warning(fit <- estimate_haplotypes(G, ploidy = d$ploidy), class = "tolvane_haploid_warning")
  expect_identical(w$n_calls, 4L)
  expect_match(conditionMessage(w), sprintf("4 heterozygous calls.*subject '%s', marker 'm1'", rownames(G)[haploid[1]]))
  cleared <- G
  cleared[haploid, ][cleared[haploid, ] == 1] <- NA
  expect_identical(fit$freq, estimate_haplotypes(cleared, ploidy = d$ploidy)$freq)
})

test_that("haploid subjects of known alleles give their haplotype counts", {
  set.seed(6)
  H <- matrix(sample(0:1, 5 * 4, TRUE), 5, 4)
  rows <- H[sample(5, 50, TRUE, prob = 5:1), ]
  fit <- estimate_haplotypes(2 * rows, ploidy = 1)
  counts <- table(apply(rows, 1, paste, collapse = ""))
  expect_equal(fit$freq[names(counts)], c(counts / 50)[names(counts)], tolerance = 1e-12, ignore_attr = TRUE)
  expect_true(all(fit$subjects$posterior == 1))
  expect_true(all(is.na(fit$subjects$hap2)))
  expect_identical(as.character(fit$subjects$hap1), apply(rows, 1, paste, collapse = ""))
})

test_that("a fit with haploid subjects keeps the relations of the data", {
  d <- ploidy_data(7)
  fit <- estimate_haplotypes(d$G, ploidy = d$ploidy, tolerance = 1e-12)
  # Every subject diploid by name is the default fit, bit for bit.
  expect_identical(estimate_haplotypes(d$G, ploidy = 2)$freq, estimate_haplotypes(d$G)$freq)
  # Marker order.
  o <- c(3, 1, 2)
  swapped <- estimate_haplotypes(d$G[, o], ploidy = d$ploidy, tolerance = 1e-12)
  expect_equal(swapped$loglik, fit$loglik, tolerance = 1e-9)
  relabel <- vapply(strsplit(names(fit$freq), ""), function(x) paste(x[o], collapse = ""), "")
  expect_equal(unname(swapped$freq[relabel]), unname(fit$freq), tolerance = 1e-6)
  # Duplicated subjects and counts.
  twice <- estimate_haplotypes(unname(rbind(d$G, d$G)), ploidy = c(d$ploidy, d$ploidy), tolerance = 1e-12)
  counted <- estimate_haplotypes(d$G, ploidy = d$ploidy, count = rep(2L, nrow(d$G)), tolerance = 1e-12)
  expect_equal(twice$loglik, 2 * fit$loglik, tolerance = 1e-9)
  expect_equal(counted$loglik, twice$loglik, tolerance = 1e-9)
  # A haploid subject is not a diploid homozygote: ploidy changes the fit.
  expect_false(isTRUE(all.equal(estimate_haplotypes(d$G)$loglik, fit$loglik)))
  # Most likely pairs: hap2 NA exactly for the haploid subjects.
  best <- most_likely_pairs(fit)
  informative <- !is.na(best$pattern)
  expect_identical(is.na(best$hap2[informative]), d$ploidy[informative] == 1L)
  expect_identical(best$ploidy, d$ploidy)
  expect_equal(nobs(fit), sum(informative))
})

test_that("the check escapes a saddle that a fit with haploid subjects starts at", {
  # Double heterozygotes keep EM at the uniform point, which haploid
  # subjects typed at the first marker alone leave a saddle; the maximum
  # puts 1/2 on 00 and 11 (or on 01 and 10).
  G <- rbind(matrix(1, 6, 2), cbind(c(0, 0, 2, 2), NA))
  ploidy <- c(rep(2L, 6), rep(1L, 4))
  fit <- estimate_haplotypes(G, ploidy = ploidy)
  expect_identical(fit$maximum, "verified")
  expect_gte(fit$escapes, 1L)
  expect_equal(fit$loglik, 10 * log(0.5), tolerance = 1e-7)
  settings <- tolvane:::haplotype_settings("exact", 4096L, 0.001, 4L, 1L, 1e-8, 1000L, 1e-8, "stop")
  settings$check_maxima <- FALSE
  g <- tolvane:::read_genotypes(G)
  stuck <- tolvane:::fit_with_ploidy(g, ploidy, settings)
  expect_equal(stuck$loglik, 6 * log(0.25) + 4 * log(0.5), tolerance = 1e-9)
})

test_that("bad ploidy and the functions that do not take it get classed errors", {
  d <- ploidy_data(8, n = 10)
  bad <- list(list(3, "holds 3 for subject 's01'"), list(c(1, NA), "length 2"),
              list(c(rep(2, 9), NA), "holds NA for subject 's10'"), list("1", "numeric"),
              list(setNames(rep(2, 10), rev(rownames(d$G))), "named"))
  for (case in bad) {
    expect_error(estimate_haplotypes(d$G, ploidy = case[[1]]), case[[2]], class = "tolvane_input_error")
  }
  expect_error(estimate_haplotypes(d$G, ploidy = d$ploidy, method = "progressive"), "progressive",
               class = "tolvane_input_error")
  fit <- estimate_haplotypes(d$G, ploidy = d$ploidy)
  expect_error(haplotype_score(fit, trait = rnorm(10)), class = "tolvane_ploidy_error")
  expect_error(compare_haplotypes(fit, group = rep(1:2, 5)), class = "tolvane_ploidy_error")
  expect_error(haplotype_score(d$G, trait = rnorm(10), ploidy = d$ploidy), class = "tolvane_ploidy_error")
  expect_error(haplotype_glm(y ~ 1, data = data.frame(y = rnorm(10)), genotypes = fit),
               class = "tolvane_ploidy_error")
  expect_error(haplotype_glm(y ~ 1, data = data.frame(y = rnorm(10)), genotypes = d$G, ploidy = d$ploidy),
               class = "tolvane_ploidy_error")
})

test_that("haploid subjects read alike from counts, strings, lone VCF calls and alleles", {
  d <- ploidy_data(9, n = 30)
  want <- estimate_haplotypes(d$G, ploidy = d$ploidy)
  haploid <- d$ploidy == 1L
  strings <- matrix(ifelse(is.na(d$G), "./.", c("0/0", "0/1", "1/1")[d$G + 1]), nrow(d$G), dimnames = dimnames(d$G))
  lone <- strings
  lone[haploid, ] <- ifelse(is.na(d$G[haploid, ]), ".", c("0", NA, "1")[d$G[haploid, ] + 1])
  for (x in list(strings, lone, as.data.frame(lone, stringsAsFactors = TRUE))) {
    got <- estimate_haplotypes(x, ploidy = d$ploidy)
    expect_identical(got$freq, want$freq)
    expect_identical(got$loglik, want$loglik)
  }
  # Lone calls of diploid subjects stay refused, and counts as text keep
  # their meaning.
  bad <- lone
  bad[which(!haploid)[1], 1] <- "1"
  expect_error(estimate_haplotypes(bad, ploidy = d$ploidy), "haploid VCF call", class = "tolvane_input_error")
  text <- matrix(as.character(d$G), nrow(d$G), dimnames = dimnames(d$G))
  expect_identical(suppressWarnings(estimate_haplotypes(text, ploidy = d$ploidy))$freq, want$freq)
  a <- do.call(cbind, lapply(seq_len(ncol(d$G)), function(j) {
    cbind(ifelse(d$G[, j] >= 1, "T", "C"), ifelse(d$G[, j] == 2, "T", "C"))
  }))
  colnames(a) <- paste0(rep(colnames(d$G), each = 2), c(".1", ".2"))
  rownames(a) <- rownames(d$G)
  byallele <- estimate_haplotypes(a, format = "alleles", ploidy = d$ploidy)
  expect_equal(byallele$loglik, want$loglik, tolerance = 1e-12)
  expect_equal(unname(byallele$freq), unname(want$freq), tolerance = 1e-12)
})

test_that("chunks of passes and random starts of a fit with haploid subjects", {
  d <- ploidy_data(10)
  fit <- estimate_haplotypes(d$G, ploidy = d$ploidy)
  # The routine keeps nothing between calls: chunks of 3 passes give the
  # bits of one call.
  old <- options(tolvane.chunk_passes = 3L)
  chunked <- estimate_haplotypes(d$G, ploidy = d$ploidy)
  options(old)
  expect_identical(chunked$freq, fit$freq)
  expect_identical(chunked$n_pass, fit$n_pass)
  set.seed(5)
  starts <- estimate_haplotypes(d$G, ploidy = d$ploidy, n_starts = 4)
  expect_length(starts$starts, 4L)
  expect_identical(starts$starts[1], fit$loglik)
  expect_identical(starts$loglik, max(starts$starts))
  assign(".Random.seed", starts$seed, envir = globalenv())
  expect_identical(estimate_haplotypes(d$G, ploidy = d$ploidy, n_starts = 4)$freq, starts$freq)
})

test_that("haploid counts coded 0/1 are refused with the recoding, and the header keeps one parenthesis", {
  set.seed(3)
  H <- matrix(rbinom(120, 1, 0.4), 40, 3, dimnames = list(NULL, letters[1:3]))
  expect_error(estimate_haplotypes(H, ploidy = 1), "column 1 \\('a'\\) holds only 0 and 1.*2 \\* x\\[ploidy == 1, \\]",
               class = "tolvane_input_error")
  # Only the haploid rows count: diploid 1s beside haploid 0/2 are genotypes.
  d <- ploidy_data(12)
  expect_silent(estimate_haplotypes(d$G, ploidy = d$ploidy))
  recoded <- estimate_haplotypes(2 * H, ploidy = 1)
  expect_equal(unname(recoded$freq[["000"]]), mean(rowSums(H) == 0), tolerance = 1e-10)
  # A few heterozygous errors among 0s and 2s are still set missing.
  G <- 2 * H
  G[1:2, 1] <- 1
  G[3, 1] <- 2
  expect_warning(fit <- estimate_haplotypes(G, ploidy = 1), class = "tolvane_haploid_warning")
  G[c(1, 2), ] <- NA
  expect_output(print(suppressWarnings(estimate_haplotypes(G, ploidy = 1))),
                "40 subjects \\(40 haploid; 2 without genotypes left out\\),")
})

test_that("a verified fit with haploid subjects meets the first-order conditions, within one pass budget", {
  # The EM ratios g_h / K from the fit's own table, in plain R: a pair
  # adds w c p_b / P to a (and w c p_a / P to b), a single haplotype w / P.
  ratios <- function(fit) {
    p <- fit$freq
    a <- as.character(fit$pairs$hap1)
    single <- is.na(fit$pairs$hap2)
    b <- ifelse(single, a, as.character(fit$pairs$hap2))
    c2 <- ifelse(single | a == b, 1, 2)
    term <- ifelse(single, p[a], c2 * p[a] * p[b])
    P <- rowsum(term, fit$pairs$pattern, reorder = TRUE)[, 1L]
    x <- (fit$patterns$count / P)[fit$pairs$pattern]
    g <- rowsum(c(x * ifelse(single, 1, c2 * p[b]), (x * c2 * p[a])[!single]), c(a, b[!single]))[, 1L]
    g / sum(fit$patterns$count * fit$patterns$ploidy)
  }
  for (seed in 1:4) {
    d <- ploidy_data(seed, n = 60, m = 4)
    # A loose tolerance leaves EM short of the conditions: the check runs
    # EM on until they hold.
    fit <- estimate_haplotypes(d$G, ploidy = d$ploidy, tolerance = 1e-5)
    expect_identical(fit$maximum, "verified", label = seed)
    r <- ratios(fit)
    f <- fit$freq[names(r)]
    expect_lte(max(abs(r[f >= 1e-6] - 1), r[f < 1e-6] - 1, 0), 1e-6, label = seed)
  }
  # Random starts draw on one budget of max_passes, and n_pass counts
  # every pass of every start at the routine's own calls.
  ns <- asNamespace("tolvane")
  counter <- new.env()
  add <- function(out) counter$n <- counter$n + out$n_pass
  trace("ploidy_em_call", where = ns, print = FALSE, exit = bquote(.(add)(returnValue())))
  on.exit(untrace("ploidy_em_call", where = ns), add = TRUE)
  d <- ploidy_data(2, n = 60, m = 4)
  for (limit in c(15L, 100000L)) {
    counter$n <- 0L
    fit <- withr::with_seed(3L, suppressWarnings(
      estimate_haplotypes(d$G, ploidy = d$ploidy, n_starts = 4L, max_passes = limit, tolerance = 1e-12)))
    expect_identical(fit$n_pass, counter$n, label = limit)
    expect_lte(fit$n_pass, limit, label = limit)
  }
})
