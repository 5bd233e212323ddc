# phase = "known": phased heterozygous calls restrict each subject's
# candidate pairs to those of its relative phase; checked against counts of
# known haplotypes and a brute-force likelihood over ordered pairs.

phased_strings <- function(h1, h2, sep = "|") matrix(paste0(h1, sep, h2), nrow(h1), dimnames = dimnames(h1))

test_that("with every call phased the frequencies are the haplotype counts, exactly", {
  set.seed(31)
  H <- rbind(c("A", "C", "G", "T"), c("G", "C", "A", "T"), c("A", "T", "A", "C"), c("G", "T", "G", "C"),
             c("T", "C", "G", "T"))
  n <- 40
  i1 <- sample(5, n, TRUE, 5:1)
  i2 <- sample(5, n, TRUE, 5:1)
  x <- phased_strings(H[i1, ], H[i2, ])
  fit <- estimate_haplotypes(x, phase = "known")
  labels <- apply(H, 1, paste, collapse = "")
  counts <- tabulate(c(i1, i2), 5)
  seen <- counts > 0
  expect_identical(unname(fit$freq[labels[seen]]), counts[seen] / (2 * n))
  expect_equal(sum(fit$freq), 1)
  expect_true(all(fit$freq[setdiff(names(fit$freq), labels)] == 0))
  expect_identical(fit$n_pairs, fit$n_patterns)
  expect_true(all(fit$subjects$posterior == 1))
  expect_output(print(fit), "40 subjects of known phase")
  # The subjects' pairs are their own haplotypes.
  got <- paste(pmin(as.character(fit$subjects$hap1), as.character(fit$subjects$hap2)),
               pmax(as.character(fit$subjects$hap1), as.character(fit$subjects$hap2)))
  expect_identical(got, paste(pmin(labels[i1], labels[i2]), pmax(labels[i1], labels[i2])))
  # Ignoring phase, the same strings give another fit.
  expect_gt(estimate_haplotypes(x)$n_pairs, fit$n_pairs)
})

# Brute force over ordered pairs of haplotypes of m biallelic markers coded
# 0/1: consistent with the genotype, and with one of the two haplotypes
# carrying every first allele of the phased heterozygous calls.
brute_phase_loglik <- function(x) {
  m <- ncol(x)
  bits <- sapply(seq_len(m), function(j) (0:(2^m - 1) %/% 2^(j - 1)) %% 2)
  labels <- apply(bits, 1, paste, collapse = "")
  pairs <- as.matrix(expand.grid(1:2^m, 1:2^m))
  allowed <- lapply(seq_len(nrow(x)), function(i) {
    ok <- rep(TRUE, nrow(pairs))
    first <- rep(NA, m)
    for (j in seq_len(m)) {
      s <- x[i, j]
      if (is.na(s) || grepl(".", s, fixed = TRUE)) next
      a <- as.numeric(strsplit(s, "[|/]")[[1]])
      ok <- ok & bits[pairs[, 1], j] + bits[pairs[, 2], j] == sum(a)
      if (grepl("|", s, fixed = TRUE) && a[1] != a[2]) first[j] <- a[1]
    }
    J <- which(!is.na(first))
    if (length(J) >= 2L) {
      carries <- function(h) rowSums(bits[h, J, drop = FALSE] != rep(first[J], each = length(h))) == 0
      ok <- ok & (carries(pairs[, 1]) | carries(pairs[, 2]))
    }
    pairs[ok, , drop = FALSE]
  })
  list(labels = labels, loglik = function(p) sum(vapply(allowed, function(a) log(sum(p[a[, 1]] * p[a[, 2]])), 0)))
}

phase_data <- function(seed, n = 40, m = 4) {
  set.seed(seed)
  H <- rbind(c(0, 0, 1, 1), c(1, 0, 0, 1), c(0, 1, 1, 0), c(1, 1, 0, 1))[, seq_len(m)]
  i1 <- sample(4, n, TRUE, 4:1)
  i2 <- sample(4, n, TRUE, 4:1)
  x <- phased_strings(H[i1, ], H[i2, ])
  unphased <- matrix(runif(n * m) < 0.3, n)
  x[unphased] <- sub("|", "/", x[unphased], fixed = TRUE)
  x[sample(length(x), round(0.1 * length(x)))] <- "./."
  x[1, ] <- sub("/", "|", x[1, ], fixed = TRUE)
  x
}

test_that("a fit of partly phased genotypes maximises the brute-force likelihood", {
  gaps <- numeric()
  for (seed in 1:3) {
    x <- phase_data(seed)
    fit <- estimate_haplotypes(x, phase = "known", tolerance = 1e-12)
    expect_identical(fit$maximum, "verified")
    b <- brute_phase_loglik(x)
    p <- setNames(numeric(length(b$labels)), b$labels)
    p[names(fit$freq)] <- fit$freq
    expect_equal(fit$loglik, b$loglik(p), tolerance = 1e-10)
    for (k in 1:20) {
      q <- pmax(p + rnorm(length(p), sd = 0.01), 0)
      expect_lte(b$loglik(q / sum(q)), fit$loglik + 1e-9)
    }
    best <- stats::optim(log(p + 1e-3), function(z) -b$loglik(exp(z) / sum(exp(z))), method = "BFGS",
                         control = list(reltol = 1e-14, maxit = 500))
    expect_lte(-best$value, fit$loglik + 1e-6)
    # Phase restricts the pairs, so no estimate does better with it than
    # the maximum without it.
    gaps[seed] <- estimate_haplotypes(x, tolerance = 1e-12)$loglik - fit$loglik
    expect_gte(gaps[seed], -1e-9)
  }
  # And in these data it does restrict them.
  expect_gt(max(gaps), 0.1)
})

test_that("phase known keeps the relations of the data", {
  x <- phase_data(4)
  fit <- estimate_haplotypes(x, phase = "known", tolerance = 1e-12)
  # A subject read as its mirror image (every phased call swapped) is the
  # same subject.
  mirror <- x
  mirror[2, ] <- sub("^(.)\\|(.)$", "\\2|\\1", x[2, ])
  expect_identical(estimate_haplotypes(mirror, phase = "known", tolerance = 1e-12)$freq, fit$freq)
  # Unphased calls only: the fit that ignores phase, bit for bit.
  flat <- gsub("|", "/", x, fixed = TRUE)
  expect_identical(estimate_haplotypes(flat, phase = "known")$freq, estimate_haplotypes(flat)$freq)
  # The default ignores phase.
  expect_identical(estimate_haplotypes(x)$freq, estimate_haplotypes(flat)$freq)
  # Swapping the phase of one call of a subject changes its candidates.
  x[1, ] <- c("0|1", "1|0", "0|1", "0|0")
  swapped <- x
  swapped[1, 1] <- "1|0"
  one <- estimate_haplotypes(x, phase = "known")
  other <- estimate_haplotypes(swapped, phase = "known")
  expect_identical(as.character(unlist(one$subjects[1, c("hap1", "hap2")])), c("0100", "1010"))
  expect_identical(as.character(unlist(other$subjects[1, c("hap1", "hap2")])), c("0010", "1100"))
  # Marker order.
  o <- c(2, 4, 1, 3)
  expect_equal(estimate_haplotypes(x[, o], phase = "known", tolerance = 1e-12)$loglik,
               estimate_haplotypes(x, phase = "known", tolerance = 1e-12)$loglik, tolerance = 1e-9)
})

test_that("phase known refuses input without phase and haploid subjects", {
  x <- phase_data(5, n = 10)
  expect_error(estimate_haplotypes(matrix(c(0, 1, 2, 1), 2), phase = "known"), "count form",
               class = "tolvane_input_error")
  expect_error(estimate_haplotypes(x, phase = "yes"), class = "tolvane_input_error")
  expect_error(estimate_haplotypes(x, phase = "known", method = "progressive"), "progressive",
               class = "tolvane_input_error")
  # The trait functions refit subsets without phase: they refuse such fits.
  fit <- estimate_haplotypes(x, phase = "known")
  expect_error(haplotype_score(fit, trait = rnorm(10)), class = "tolvane_phase_error")
  expect_error(compare_haplotypes(fit, group = rep(1:2, 5)), class = "tolvane_phase_error")
  expect_error(haplotype_glm(y ~ 1, data = data.frame(y = rnorm(10)), genotypes = fit), class = "tolvane_phase_error")
})

test_that("phase known with haploid subjects: the haplotype counts, and the brute-force likelihood", {
  # As on the X chromosome: phased diploid calls and haploid single calls.
  set.seed(41)
  H <- rbind(c(0, 0, 1, 1), c(1, 0, 0, 1), c(0, 1, 1, 0), c(1, 1, 0, 1))
  n <- 30
  ploidy <- rep(1:2, length.out = n)
  i1 <- sample(4, n, TRUE, 4:1)
  i2 <- sample(4, n, TRUE, 4:1)
  x <- phased_strings(H[i1, ], H[i2, ])
  x[ploidy == 1L, ] <- as.character(H[i1[ploidy == 1L], ])
  fit <- estimate_haplotypes(x, phase = "known", ploidy = ploidy)
  labels <- apply(H, 1, paste, collapse = "")
  counts <- tabulate(c(i1, i2[ploidy == 2L]), 4)
  expect_identical(unname(fit$freq[labels]), counts / sum(counts))
  expect_identical(fit$phase, "known")
  # Partly phased, with missing calls: the likelihood of phased pairs for
  # the diploid subjects and of single haplotypes for the haploid ones.
  x[sample(which(ploidy == 2L), 8), 2] <- "1/0"
  x[cbind(sample(n, 10, TRUE), sample(4, 10, TRUE))] <- "."
  x[x == "." & ploidy[row(x)] == 2L] <- "./."
  fit <- estimate_haplotypes(x, phase = "known", ploidy = ploidy, tolerance = 1e-12)
  expect_identical(fit$maximum, "verified")
  b <- brute_phase_loglik(x[ploidy == 2L, ])
  bits <- sapply(1:4, function(j) (0:15 %/% 2^(j - 1)) %% 2)
  haploid <- x[ploidy == 1L, ]
  single <- lapply(seq_len(nrow(haploid)), function(i) {
    obs <- which(haploid[i, ] != ".")
    which(rowSums(bits[, obs, drop = FALSE] != rep(as.numeric(haploid[i, obs]), each = 16)) == 0)
  })
  loglik <- function(p) b$loglik(p) + sum(vapply(single, function(h) log(sum(p[h])), 0))
  p <- setNames(numeric(16), b$labels)
  p[names(fit$freq)] <- fit$freq
  expect_equal(fit$loglik, loglik(p), tolerance = 1e-10)
  best <- stats::optim(log(p + 1e-3), function(z) -loglik(exp(z) / sum(exp(z))), method = "BFGS",
                       control = list(reltol = 1e-14, maxit = 500))
  expect_lte(-best$value, fit$loglik + 1e-6)
  expect_true(all(is.na(fit$subjects$hap2[ploidy == 1L & !is.na(fit$subjects$pattern)])))
})
