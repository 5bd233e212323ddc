# Haplotype blocks by Gabriel et al.'s confidence bounds: the bounds of
# |D'| against a two-marker likelihood written here, pair classes and
# blocks on fixtures worked out by hand, and a simulated chromosome whose
# blocks end at its recombination hotspots.

# The bounds of one pair of markers (columns of g), by brute force: the
# allele frequencies among the subjects typed at both, the sign of D from
# ld(), the genotype likelihood (helper genotype_loglik()) at |D'| = 0,
# 0.01, ..., 1, and the first grid values at which its normalised
# cumulative sum reaches 5% and 95%.
reference_bounds <- function(g) {
  g <- g[stats::complete.cases(g), , drop = FALSE]
  p <- mean(g[, 1]) / 2
  q <- mean(g[, 2]) / 2
  D <- ld(g)$D
  d_max <- if (D >= 0) min(p * (1 - q), (1 - p) * q) else min(p * q, (1 - p) * (1 - q))
  grid <- (0:100) / 100
  loglik <- vapply(grid, function(t) {
    x <- p * q + sign(D + (D == 0)) * t * d_max
    genotype_loglik(g, pmax(c(1 - p - q + x, q - x, p - x, x), 0))
  }, 0)
  share <- cumsum(exp(loglik - max(loglik)))
  share <- share / share[101]
  c(grid[which(share >= 0.05)[1]], grid[which(share >= 0.95)[1]])
}

# An ld() result of m markers whose bounds are set by hand: 'strong',
# 'recombination' and 'uninformative' pairs get bounds of their class.
ld_with_classes <- function(m, classes, positions = NULL) {
  g <- matrix(rep(c(0L, 1L, 2L, 1L), length.out = 8 * m), 8, m, dimnames = list(NULL, paste0("m", 1:m)))
  x <- ld(g, positions = positions)
  bounds <- rbind(strong = c(0.8, 1), recombination = c(0.1, 0.5), uninformative = c(0.3, 0.95))
  cls <- classes[cbind(match(x$marker1, colnames(g)), match(x$marker2, colnames(g)))]
  x$Dprime_05 <- bounds[cls, 1]
  x$Dprime_95 <- bounds[cls, 2]
  x
}
class_matrix <- function(m, default = "strong") {
  matrix(default, m, m)
}
block_ranges <- function(b) paste(b$first, b$last, sep = "-")

test_that("the bounds of |D'| are the 5% and 95% points of the likelihood over a grid of |D'|", {
  set.seed(4)
  cases <- list(
    strong = cbind(a <- rbinom(150, 2, 0.4), ifelse(runif(150) < 0.03, rbinom(150, 2, 0.5), a)),
    negative = cbind(a <- rbinom(120, 2, 0.3), 2L - ifelse(runif(120) < 0.2, rbinom(120, 2, 0.3), a)),
    independent = cbind(rbinom(200, 2, 0.35), rbinom(200, 2, 0.5)),
    few = cbind(c(0, 1, 2, 1, 0, 1), c(0, 1, 2, 2, 1, 0)),
    missing = cbind(c(rbinom(80, 2, 0.5), NA, 1), c(NA, 2, rbinom(80, 2, 0.5)))
  )
  for (name in names(cases)) {
    g <- cases[[name]]
    storage.mode(g) <- "integer"
    colnames(g) <- c("A", "B")
    b <- ld_blocks(ld(g), genotypes = g)
    pair <- attr(b, "pairs")
    expect_equal(c(pair$Dprime_05, pair$Dprime_95), reference_bounds(g), info = name)
    # Swapping the counted allele of one marker changes the sign of D only.
    h <- g
    h[, 2] <- 2L - h[, 2]
    swapped <- attr(ld_blocks(ld(h), genotypes = h), "pairs")
    expect_equal(c(swapped$Dprime_05, swapped$Dprime_95), c(pair$Dprime_05, pair$Dprime_95), info = name)
  }
  # Counts make a row stand for several subjects.
  g <- cases$independent[1:40, ]
  storage.mode(g) <- "integer"
  colnames(g) <- c("A", "B")
  w <- rep(1:2, 20)
  counted <- attr(ld_blocks(ld(g, count = w), genotypes = g, count = w), "pairs")
  repeated <- attr(ld_blocks(ld(g[rep(1:40, w), ]), genotypes = g[rep(1:40, w), ]), "pairs")
  expect_equal(counted[c("Dprime_05", "Dprime_95")], repeated[c("Dprime_05", "Dprime_95")])
})

test_that("pairs are classed by the published thresholds, at their edges too", {
  g <- matrix(rep(c(0L, 1L, 2L, 1L), 4), 8, 2, dimnames = list(NULL, c("A", "B")))
  cases <- data.frame(
    lower = c(0.7, 0.69, 0.7, 0.99, 0, 0.1, NA),
    upper = c(0.98, 0.99, 0.97, 0.99, 0.89, 0.9, NA),
    class = c("strong", "uninformative", "uninformative", "strong", "recombination", "uninformative",
              "uninformative")
  )
  for (k in seq_len(nrow(cases))) {
    x <- ld(g)
    x$Dprime_05 <- cases$lower[k]
    x$Dprime_95 <- cases$upper[k]
    expect_identical(as.character(attr(ld_blocks(x), "pairs")$class), cases$class[k], info = k)
  }
  # Other thresholds move the edges.
  x$Dprime_05 <- 0.5
  x$Dprime_95 <- 0.95
  expect_identical(as.character(attr(ld_blocks(x, strong_lower = 0.5, strong_upper = 0.95), "pairs")$class),
                   "strong")
  expect_identical(as.character(attr(ld_blocks(x, recombination_upper = 0.96), "pairs")$class),
                   "recombination")
})

test_that("blocks follow the outer pair and the 95% share, longest first, on fixtures worked by hand", {
  # 7 markers, all pairs strong but (2, 5): 20 of 21 informative pairs
  # strong, 0.952, one block.
  cls <- class_matrix(7)
  cls[2, 5] <- "recombination"
  b <- ld_blocks(ld_with_classes(7, cls))
  expect_identical(block_ranges(b), "m1-m7")
  expect_identical(c(b$informative, b$strong, b$n_markers), c(21L, 20L, 7L))
  expect_equal(b$share, 20 / 21)

  # With (3, 6) as well, 19 of 21: every run holding (2, 5) or (3, 6)
  # fails; 1..4 and 4..7 pass, 1..4 first (the tie goes to the earlier),
  # and 4..7 overlaps it; then 5..7.
  cls[3, 6] <- "recombination"
  b <- ld_blocks(ld_with_classes(7, cls))
  expect_identical(block_ranges(b), c("m1-m4", "m5-m7"))
  expect_identical(b$informative, c(6L, 3L))

  # Uninformative pairs do not count: 1..7 with (2, 5) recombined and
  # (3, 6), (1, 3) uninformative is 18 of 19 strong, 0.947: it fails.
  cls[3, 6] <- "uninformative"
  cls[1, 3] <- "uninformative"
  b <- ld_blocks(ld_with_classes(7, cls))
  expect_false("m1-m7" %in% block_ranges(b))
  expect_identical(block_ranges(ld_blocks(ld_with_classes(7, cls), min_strong = 0.94)), "m1-m7")

  # The outer pair must be in strong LD: with (1, 4) uninformative and
  # every other pair strong, 1..3 and 2..4 are the longest candidates, the
  # tie goes to 1..3, and 2..4 and (3, 4) overlap it.
  cls <- class_matrix(4)
  cls[1, 4] <- "uninformative"
  expect_identical(block_ranges(ld_blocks(ld_with_classes(4, cls))), "m1-m3")

  # (1, 2), (1, 3), (2, 3), (3, 4) strong, the rest recombined: by marker
  # count 1..3 comes first and (3, 4) overlaps it; with positions the span
  # is the distance, so 3..4 (98 apart) comes first, 1..3 overlaps it, and
  # 1..2 follows.
  cls <- class_matrix(4, "recombination")
  cls[1, 2] <- cls[1, 3] <- cls[2, 3] <- cls[3, 4] <- "strong"
  expect_identical(block_ranges(ld_blocks(ld_with_classes(4, cls))), "m1-m3")
  b <- ld_blocks(ld_with_classes(4, cls, positions = c(0, 1, 2, 100)))
  expect_identical(block_ranges(b), c("m1-m2", "m3-m4"))
  expect_equal(b$start, c(0, 2))
  expect_equal(b$end, c(1, 100))

  # No pair in strong LD: no block.
  b <- ld_blocks(ld_with_classes(3, class_matrix(3, "recombination")))
  expect_identical(nrow(b), 0L)
  expect_output(print(b), "0 blocks")
})

# A chromosome as data-raw/chromosome.R simulates it, with hotspots at
# stated positions: every haplotype is a mosaic of founders, switching
# between neighbouring markers d apart with probability 1 - exp(-d /
# scale), and always (a new founder drawn) across a hotspot. With three
# founders and a long scale, the pairs within a stretch between hotspots
# carry at most three haplotypes (|D'| = 1), and pairs across a hotspot
# are independent.
simulate_hotspots <- function(n, positions, hotspots, founder_freq = c(0.45, 0.35, 0.2),
                              scale = 1e9, missing = 0.01, seed = 1) {
  set.seed(seed)
  m <- length(positions)
  k <- length(founder_freq)
  repeat {
    founders <- matrix(rbinom(k * m, 1L, 0.5), k, m)
    if (all(colSums(founders) %in% seq_len(k - 1L))) break
  }
  switch_prob <- 1 - exp(-diff(positions) / scale)
  across <- findInterval(hotspots, positions)
  switch_prob[across] <- 1
  origin <- matrix(0L, 2L * n, m)
  origin[, 1L] <- sample.int(k, 2L * n, TRUE, founder_freq)
  for (j in seq_len(m)[-1L]) {
    redraw <- runif(2L * n) < switch_prob[j - 1L]
    origin[, j] <- origin[, j - 1L]
    origin[redraw, j] <- sample.int(k, sum(redraw), TRUE, founder_freq)
  }
  haps <- matrix(founders[cbind(c(origin), rep(seq_len(m), each = 2L * n))], 2L * n, m)
  g <- haps[seq(1L, 2L * n, 2L), ] + haps[seq(2L, 2L * n, 2L), ]
  g[runif(length(g)) < missing] <- NA
  storage.mode(g) <- "integer"
  dimnames(g) <- list(NULL, sprintf("snp%02d", seq_len(m)))
  g
}

test_that("on a simulated chromosome the blocks end at the recombination hotspots", {
  set.seed(10)
  positions <- sort(sample(1e6, 40))
  hotspots <- c(260e3, 540e3, 790e3)
  g <- simulate_hotspots(300, positions, hotspots)
  b <- ld_blocks(ld(g, positions = positions), genotypes = g)
  segment <- findInterval(positions, hotspots)
  expected <- as.vector(tapply(colnames(g), segment, function(s) paste(s[1], s[length(s)], sep = "-")))
  expect_identical(block_ranges(b), expected)
  expect_equal(b$start, positions[match(b$first, colnames(g))])
  expect_equal(b$share, rep(1, 4))
  # Pairs within the longest block (14 markers) give the same blocks; with
  # fewer, the outer pair of that block is missing and it splits.
  expect_identical(max(table(segment)), 14L)
  expect_identical(block_ranges(ld_blocks(ld(g, max_lag = 13), genotypes = g)), expected)
  expect_false(identical(block_ranges(ld_blocks(ld(g, max_lag = 12), genotypes = g)), expected))

  # One scan window per block, each the fit of the block's markers.
  scan <- scan_haplotypes(g, windows = b, positions = positions)
  expect_identical(paste(scan$windows$first, scan$windows$last, sep = "-"), expected)
  cols <- match(b$first[2], colnames(g)):match(b$last[2], colnames(g))
  expect_equal(scan$windows$loglik[2], estimate_haplotypes(g[, cols])$loglik)

  # Drawn on the heatmap; blocks of other markers are refused.
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(ld(g, positions = positions), blocks = b), ld(g, positions = positions))
  # The triangles drawn run from each block's first to its last marker; a
  # block of one marker has no pair to outline.
  one <- rbind(b, b[1, ])
  one$last[5] <- one$first[5]
  ranges <- tolvane:::ld_block_ranges(one, colnames(g))
  expect_identical(ranges$first, match(b$first, colnames(g)))
  expect_identical(ranges$last, match(b$last, colnames(g)))
  other <- b
  other$first[1] <- "rs1"
  expect_error(plot(ld(g), blocks = other), class = "tolvane_input_error", regexp = "'blocks' block 1")
  expect_error(scan_haplotypes(g, windows = other), class = "tolvane_input_error", regexp = "'windows' block 1")
})

test_that("ld_blocks() refuses what it cannot use, naming the argument", {
  g <- simulate_hotspots(50, 1:5 * 1000, 2500)
  x <- ld(g)
  cases <- list(
    list(list(g), "'x' must be a result of ld"),
    list(list(x), "give 'genotypes'"),
    list(list(x, genotypes = g[, 1:4]), "'genotypes' holds markers"),
    list(list(x, method = "spine", genotypes = g), "'method'"),
    list(list(x, genotypes = g, strong_lower = 1.2), "'strong_lower' must lie between 0 and 1"),
    list(list(x, genotypes = g, strong_lower = 0.99), "'strong_lower' \\(0.99\\) must not exceed"),
    list(list(x, genotypes = g, recombination_upper = 0.99), "'recombination_upper'"),
    list(list(x, genotypes = g, min_strong = NA), "'min_strong' must be a single number"),
    list(list(x, genotypes = g, max_lag = 2), "only 'format', 'alleles' and 'count', not 'max_lag'")
  )
  for (case in cases) {
    expect_error(do.call(ld_blocks, case[[1]]), class = "tolvane_input_error", regexp = case[[2]])
  }
  # The pairs kept with their bounds are a result ld_blocks() takes again.
  b <- ld_blocks(x, genotypes = g)
  expect_identical(ld_blocks(attr(b, "pairs"))[, ], b[, ])
})

test_that("blocks from random pair classes match a search over every run written here", {
  # The reference counts the classes of the pairs inside each candidate
  # run directly and takes candidates in the documented order.
  reference <- function(x, min_strong = 0.95) {
    pairs <- attr(ld_blocks(x), "pairs")
    i <- match(pairs$marker1, attr(x, "markers"))
    j <- match(pairs$marker2, attr(x, "markers"))
    cls <- as.character(pairs$class)
    cand <- which(cls == "strong")
    span <- j[cand] - i[cand]
    cand <- cand[order(-span, i[cand])]
    used <- logical(length(attr(x, "markers")))
    kept <- character(0)
    for (k in cand) {
      inside <- i >= i[k] & j <= j[k]
      s <- sum(cls[inside] == "strong")
      r <- sum(cls[inside] == "recombination")
      if (s / (s + r) >= min_strong && !any(used[i[k]:j[k]])) {
        used[i[k]:j[k]] <- TRUE
        kept <- c(kept, sprintf("m%d-m%d", i[k], j[k]))
      }
    }
    sort(kept)
  }
  set.seed(7)
  for (rep in 1:40) {
    m <- sample(3:14, 1)
    p <- c(0.85, 0.05, 0.1)
    cls <- matrix(sample(c("strong", "recombination", "uninformative"), m * m, TRUE, p), m, m)
    x <- ld_with_classes(m, cls)
    if (rep %% 2 == 0) x <- x[match(x$marker2, attr(x, "markers")) - match(x$marker1, attr(x, "markers")) <= 4, ]
    min_strong <- sample(c(0.8, 0.95), 1)
    b <- ld_blocks(x, min_strong = min_strong)
    expect_identical(sort(block_ranges(b)), reference(x, min_strong), info = rep)
  }
})
