# Progressive insertion against full enumeration and against references
# written here: the genotype log-likelihood of its frequencies, its blocks,
# its pruning, its convergence and the share it drops.

# The genotype log-likelihood of frequencies 'freq' (named by 0/1 labels,
# zero for every haplotype not named), written directly: P(G) sums f_a f_b
# over the ordered pairs (a, b) of named haplotypes that add up to G at its
# typed markers.
direct_loglik <- function(g, freq) {
  freq <- freq[freq > 0]
  h <- do.call(rbind, lapply(strsplit(names(freq), ""), as.integer))
  sum(apply(g, 1, function(row) {
    typed <- which(!is.na(row))
    fits <- which(colSums(t(h[, typed, drop = FALSE]) <= row[typed] &
                          t(h[, typed, drop = FALSE]) >= row[typed] - 1L) == length(typed))
    sums <- h[rep(fits, length(fits)), typed, drop = FALSE] + h[rep(fits, each = length(fits)), typed, drop = FALSE]
    match <- colSums(t(sums) == row[typed]) == length(typed)
    log(sum((freq[rep(fits, length(fits))] * freq[rep(fits, each = length(fits))])[match]))
  }))
}

same_pairs <- function(a, b) {
  mean(paste(a$subjects$hap1, a$subjects$hap2) == paste(b$subjects$hap1, b$subjects$hap2))
}

test_that("on windows of the chromosome, progressive insertion comes within 0.6 of full enumeration", {
  skip_on_valgrind()
  for (start in seq(1, 49, by = 6)) {
    w <- chromosome$genotypes[, start:(start + 11)]
    exact <- estimate_haplotypes(w, method = "exact", max_pairs = 1e6)
    fit <- estimate_haplotypes(w, method = "progressive")
    # The reported log-likelihood is that of the genotypes under the
    # returned frequencies, counted here over every pair.
    full <- direct_loglik(w, fit$freq)
    expect_equal(fit$loglik, full, tolerance = 1e-10, label = start)
    # Full enumeration's screened starts reach maxima up to 0.52 higher.
    expect_lt(exact$loglik - full, 0.6, label = start)
    # Full enumeration of 9 markers or more takes progressive insertion's
    # point as one of its starts, so it never ends below it (to EM's
    # tolerance); where both reach the same maximum, the same pairs.
    expect_gt(exact$loglik, full - 1e-6, label = start)
    if (abs(exact$loglik - full) < 1e-3) expect_gte(same_pairs(exact, fit), 0.99, label = start)
  }
})

test_that("without refinement the pruned table is still closed: its log-likelihood is the genotypes'", {
  # Pruning keeps the pairs of kept haplotypes, and a block adds every
  # completion: each pattern holds every pair of the table's haplotypes.
  w <- chromosome$genotypes[1:120, 1:10]
  old <- replace_binding("max_refine_pairs", function() 0)
  on.exit(replace_binding("max_refine_pairs", old), add = TRUE)
  fit <- estimate_haplotypes(w, method = "progressive", min_freq = 0.05)
  expect_identical(fit$refined$rounds, 0L)
  expect_gt(fit$dropped_mass, 1e-4)
  expect_equal(fit$loglik, direct_loglik(w, fit$freq), tolerance = 1e-10)
  expect_output(print(fit), "not refined")
  expect_silent(logLik(fit))
})

test_that("a refined fit reports its score against the haplotypes outside its table", {
  # Complete genotypes: every haplotype outside the table that pairs with
  # one inside is a complement, so the largest relative score over all
  # 2^10 haplotypes, from their pairs with the estimated haplotypes inside,
  # computed here, is the one reported.
  w <- chromosome$genotypes[, 21:30]
  w <- w[stats::complete.cases(w), ]
  fit <- estimate_haplotypes(w, method = "progressive")
  f <- fit$freq
  h <- all_haplotypes(10)
  labels <- apply(h, 1, paste, collapse = "")
  prob <- exp(vapply(seq_len(nrow(w)), function(i) direct_loglik(w[i, , drop = FALSE], f), 0))
  score <- outside_score <- numeric(nrow(h))
  for (i in seq_len(nrow(w))) {
    g <- w[i, ]
    ok <- colSums(t(h) <= g & t(h) >= g - 1L) == 10
    partner <- apply(sweep(-h[ok, , drop = FALSE], 2, g, `+`), 1, paste, collapse = "")
    fb <- f[partner]
    fb[is.na(fb)] <- 0
    score[ok] <- score[ok] + 2 * fb / prob[i]
    # Only partners of frequency 1e-6 or more count for the haplotypes outside.
    outside_score[ok] <- outside_score[ok] + 2 * fb * (fb >= 1e-6) / prob[i]
  }
  outside <- !labels %in% names(f)
  expect_gt(sum(outside_score[outside] > 0), 0)
  expect_equal(fit$refined$score, max(outside_score[outside]) / (2 * nrow(w)), tolerance = 1e-10)
  # Inside the table, every haplotype of clearly positive frequency scores
  # 1 at a fixed point of EM (those on their way to 0 score below 1).
  inside <- match(names(f)[f > 1e-3], labels)
  expect_equal(score[inside] / (2 * nrow(w)), rep(1, length(inside)), tolerance = 1e-4)
  expect_output(print(fit), "largest relative score")
})

test_that("blocks start every block_size markers, the last one shorter", {
  # One subject is missing at the markers of one block only, so that only
  # a block holding all of them reaches the limit, and the error names it.
  # The limit is in pairs, at the 125 bytes a pair takes.
  cases <- data.frame(markers = c(9, 9, 8, 8), block_size = c(3, 3, 3, 4),
                      missing_from = c(4, 1, 7, 5), missing_to = c(6, 3, 8, 8),
                      limit = c(60, 60, 15, 250), named = c("4..6", "1..3", "7..8", "5..8"))
  old <- options(tolvane.max_memory = NULL)
  on.exit(options(old), add = TRUE)
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    options(tolvane.max_memory = 125 * case$limit)
    g <- matrix(rep(c(0L, 2L), length.out = 6 * case$markers), 6, byrow = TRUE)
    g[1, case$missing_from:case$missing_to] <- NA
    colnames(g) <- paste0("m", seq_len(case$markers))
    expect_error(estimate_haplotypes(g, method = "progressive", block_size = case$block_size),
                 paste0("at markers ", case$named, ","), class = "tolvane_size_error", label = k)
  }
})

test_that("pruning keeps the pairs of frequent haplotypes and of each pattern's most likely pair", {
  # Patterns 1 and 2; haplotypes 1..4 of frequencies 0.5, 0.3, 0.001
  # (exactly min_freq), 0.0009. Haplotype 4 is in pattern 2's most likely
  # pair, so it stays; a pair keeps when both its haplotypes stay.
  pairs <- list(pattern = c(1L, 1L, 1L, 2L, 2L, 2L), hap1 = c(1L, 1L, 2L, 1L, 2L, 4L),
                hap2 = c(2L, 3L, 4L, 4L, 3L, 4L))
  em <- list(hap_freq = c(0.5, 0.3, 0.001, 0.0009), pair_post = c(0.7, 0.2, 0.1, 0.6, 0.3, 0.1))
  expect_identical(tolvane:::kept_pairs(pairs, em, 0.001), c(TRUE, TRUE, TRUE, TRUE, TRUE, TRUE))
  expect_identical(tolvane:::kept_pairs(pairs, em, 0.0011),
                   c(TRUE, FALSE, TRUE, TRUE, FALSE, TRUE))
  # Without haplotype 4 in a most likely pair it goes below min_freq.
  em$pair_post <- c(0.7, 0.2, 0.1, 0.1, 0.6, 0.3)
  expect_identical(tolvane:::kept_pairs(pairs, em, 0.001), c(TRUE, TRUE, FALSE, FALSE, TRUE, FALSE))
  expect_identical(tolvane:::refine_kept(pairs, em, 0.001), 1:3)
})

test_that("an unconverged block makes the fit unconverged, with a warning", {
  w <- chromosome$genotypes[1:80, 1:8]
  real <- tolvane:::fit_pairs
  calls <- 0L
  old <- replace_binding("fit_pairs", function(...) {
    em <- real(...)
    calls <<- calls + 1L
    if (calls == 1L) em$converged <- FALSE # the first block
    em
  })
  on.exit(replace_binding("fit_pairs", old), add = TRUE)
  expect_warning(fit <- estimate_haplotypes(w, method = "progressive"), "did not converge")
  expect_false(fit$converged)
})

test_that("the dropped share is the posterior mass of the pairs that pruning leaves out", {
  # The two marker orders reach the same maximum to the last bits, and the
  # tie keeps the forward one; Valgrind emulates the extended precision
  # of R's own sums in double, which can break the tie the other way.
  skip_on_valgrind()
  # Two blocks, one pruning: the first block is a full fit of its markers.
  # The fixture is drawn with R's default generator, whatever another test
  # left set.
  kind <- RNGkind("Mersenne-Twister", "Inversion", "Rejection")
  on.exit(RNGkind(kind[1], kind[2], kind[3]), add = TRUE)
  set.seed(20)
  w <- matrix(sample(0:2, 40 * 6, TRUE), 40)
  w[stats::runif(240) < 0.25] <- NA
  colnames(w) <- paste0("m", 1:6)
  w <- w[rowSums(!is.na(w)) > 0, ]
  w <- w[c(seq_len(nrow(w)), 1:10), ] # duplicated subjects weigh twice
  # Both orders reach the same maximum, and a tie keeps the forward one:
  # the markers go in the order whose first block's pruning drops mass.
  w <- w[, 6:1]
  fit <- estimate_haplotypes(w, method = "progressive", block_size = 3, min_freq = 0.1)
  # The first block of the order kept: markers 1..3, or 6..4 in reverse.
  first_block <- if (fit$refined$order == "forward") 1:3 else 6:4
  first <- estimate_haplotypes(w[, first_block], method = "exact")
  f <- first$freq
  best <- c(as.character(first$subjects$hap1), as.character(first$subjects$hap2))
  keep <- names(f)[f >= 0.1 | names(f) %in% best]
  p <- first$pairs
  dropped <- !(p$hap1 %in% keep & p$hap2 %in% keep)
  share <- sum(first$patterns$count[p$pattern[dropped]] * p$posterior[dropped]) / first$n_counted
  expect_gt(share, 0.02)
  expect_equal(fit$dropped_mass, share, tolerance = 1e-6)
  expect_output(print(fit), sprintf("pruning dropped\\s+%.3g of the posterior mass", share))
})

test_that("a block too large to build is refused before it is built", {
  # 14 missing genotypes in one row: 4^14 ordered completions of the block.
  g <- matrix(rep(c(0L, 1L, 2L), length.out = 20 * 15), 20)
  colnames(g) <- paste0("m", 1:15)
  g[1, 2:15] <- NA
  old <- tryCatch(mem.maxVSize(), error = function(e) NULL)
  skip_if(is.null(old), "no limit on the vector heap here")
  mem.maxVSize(gc()[2L, 2L] + 2048) # the vector heap in use, in Mb, and 2 GB more
  on.exit(mem.maxVSize(old), add = TRUE)
  err <- tryCatch(estimate_haplotypes(g, block_size = 15), error = function(e) e)
  expect_s3_class(err, "tolvane_size_error")
  expect_match(conditionMessage(err), "at markers 1..15, about [0-9.]+ GB of memory, more than")
  size <- as.numeric(gsub(",", "", sub(".*would build ([0-9,]+) candidate.*", "\\1", conditionMessage(err))))
  expect_gte(size, 4^14)
  expect_lt(size, 4^14 + 20 * 2^15)
  # min_freq = 0 prunes nothing: the size of full enumeration, known at once.
  err <- tryCatch(estimate_haplotypes(chromosome$genotypes[, 1:40], method = "progressive", min_freq = 0),
                  error = function(e) e)
  expect_s3_class(err, "tolvane_size_error")
  expect_match(conditionMessage(err), "min_freq = 0 progressive insertion keeps every haplotype")
})

test_that("reversing the markers or counting the other allele finds the same maximum", {
  skip_on_valgrind()
  w <- chromosome$genotypes[, 1:24]
  fit <- estimate_haplotypes(w, method = "progressive")
  mirror <- function(labels) vapply(strsplit(labels, ""), function(x) paste(rev(x), collapse = ""), "")
  flip <- function(labels) paste0(substr(labels, 1, 4), chartr("01", "10", substr(labels, 5, 5)), substring(labels, 6))
  other <- w
  other[, 5] <- 2L - other[, 5]
  cases <- list(reversed = list(g = w[, 24:1], map = mirror), other_allele = list(g = other, map = flip))
  for (name in names(cases)) {
    again <- estimate_haplotypes(cases[[name]]$g, method = "progressive")
    expect_equal(again$loglik, fit$loglik, tolerance = 1e-9, label = name)
    # Rare haplotypes of subjects with missing genotypes can trade
    # frequency along a flat ridge; the common ones are identified.
    f <- fit$freq[fit$freq > 0.002]
    expect_equal(unname(again$freq[cases[[name]]$map(names(f))]), unname(f), tolerance = 1e-4, label = name)
  }
})

test_that("with markers of three alleles the table stays closed", {
  # The log-likelihood of the progressive frequencies over the candidate
  # pairs of full enumeration equals the one reported.
  set.seed(5)
  hap <- matrix(sample(c("A", "C", "G"), 6 * 7, TRUE), 6)
  i1 <- sample(6, 150, TRUE, prob = 6:1)
  i2 <- sample(6, 150, TRUE, prob = 6:1)
  cols <- do.call(cbind, lapply(1:7, function(j) cbind(hap[i1, j], hap[i2, j])))
  cols[sample(length(cols), 30)] <- NA
  colnames(cols) <- paste0("m", rep(1:7, each = 2), c("a", "b"))
  exact <- estimate_haplotypes(cols, format = "alleles", method = "exact", max_pairs = 1e7)
  fit <- estimate_haplotypes(cols, format = "alleles", method = "progressive", block_size = 2)
  f <- fit$freq[as.character(exact$pairs$hap1)] * fit$freq[as.character(exact$pairs$hap2)]
  f[is.na(f)] <- 0
  prob <- f * ifelse(exact$pairs$hap1 == exact$pairs$hap2, 1, 2)
  full <- sum(exact$patterns$count * log(rowsum(prob, exact$pairs$pattern)[, 1]))
  expect_equal(fit$loglik, full, tolerance = 1e-10)
  expect_lt(exact$loglik - fit$loglik, 0.5)
})
