# ld() with haploid subjects against a brute-force two-marker likelihood
# written here: every subject's probability summed over the haplotypes its
# calls allow, maximised numerically.

ld_ploidy_data <- function(n = 80, seed = 5) {
  set.seed(seed)
  ploidy <- rep(c(2L, 1L, 2L), length.out = n)
  H <- rbind(c(0, 0, 1), c(1, 1, 0), c(1, 0, 1), c(0, 1, 1), c(0, 0, 0))
  draw <- function() H[sample(5, 1, prob = c(4, 3, 2, 2, 1)), ]
  G <- t(vapply(ploidy, function(k) if (k == 1L) 2 * draw() else draw() + draw(), numeric(3)))
  G[sample(length(G), 25)] <- NA
  dimnames(G) <- list(sprintf("s%02d", seq_len(n)), c("a", "b", "c"))
  list(G = G, ploidy = ploidy)
}

# The log-likelihood of haplotype frequencies f = (p11, p10, p01, p00) at
# markers a and b, subject by subject.
brute_loglik <- function(f, G, ploidy, a, b) {
  P <- matrix(c(f[4], f[2], f[3], f[1]), 2, 2)  # P[allele at a + 1, allele at b + 1]
  ll <- 0
  for (s in seq_len(nrow(G))) {
    g1 <- G[s, a]
    g2 <- G[s, b]
    if (ploidy[s] == 1L) {
      if (!is.na(g1) && !is.na(g2)) ll <- ll + log(P[g1 / 2 + 1, g2 / 2 + 1])
      else if (!is.na(g1)) ll <- ll + log(sum(P[g1 / 2 + 1, ]))
      else if (!is.na(g2)) ll <- ll + log(sum(P[, g2 / 2 + 1]))
    } else if (!is.na(g1) && !is.na(g2)) {
      pr <- 0
      for (h1 in 0:3) for (h2 in 0:3) {
        if (h1 %/% 2 + h2 %/% 2 == g1 && h1 %% 2 + h2 %% 2 == g2) {
          pr <- pr + P[h1 %/% 2 + 1, h1 %% 2 + 1] * P[h2 %/% 2 + 1, h2 %% 2 + 1]
        }
      }
      ll <- ll + log(pr)
    }
  }
  ll
}

brute_ld <- function(G, ploidy, a, b) {
  free <- function(th) { f <- exp(c(th, 0)); f / sum(f) }
  best <- NULL
  for (start in list(c(0, 0, 0), c(1, -1, -1), c(-1, 1, 1))) {
    o <- stats::optim(start, function(th) -brute_loglik(free(th), G, ploidy, a, b), method = "BFGS",
                      control = list(reltol = 1e-15, maxit = 2000))
    if (is.null(best) || o$value < best$value) best <- o
  }
  f <- free(best$par)
  # Linkage equilibrium: f the product of the two markers' frequencies.
  indep <- stats::optim(c(0, 0), function(th) {
    p <- plogis(th[1]); q <- plogis(th[2])
    -brute_loglik(c(p * q, p * (1 - q), (1 - p) * q, (1 - p) * (1 - q)), G, ploidy, a, b)
  }, method = "BFGS", control = list(reltol = 1e-15, maxit = 2000))
  p <- f[1] + f[2]
  q <- f[1] + f[3]
  d <- f[1] - p * q
  d_max <- if (d > 0) min(p * (1 - q), (1 - p) * q) else min(p * q, (1 - p) * (1 - q))
  used <- if (is.na(a)) 0 else sum(ploidy == 2 & !is.na(G[, a]) & !is.na(G[, b]) |
                                   ploidy == 1 & (!is.na(G[, a]) | !is.na(G[, b])))
  c(D = d, Dprime = d / d_max, r2 = d^2 / (p * (1 - p) * q * (1 - q)), lrt = 2 * (indep$value - best$value), n = used)
}

test_that("ld() with haploid subjects is the maximum of the two-marker likelihood", {
  d <- ld_ploidy_data()
  x <- ld(d$G, ploidy = d$ploidy)
  expect_s3_class(x, "tolvane_ld")
  for (k in seq_len(nrow(x))) {
    a <- match(x$marker1[k], colnames(d$G))
    b <- match(x$marker2[k], colnames(d$G))
    ref <- brute_ld(d$G, d$ploidy, a, b)
    expect_equal(c(x$D[k], x$Dprime[k], x$r2[k], x$lrt[k]), unname(ref[1:4]), tolerance = 1e-5)
    expect_identical(x$n[k], as.integer(ref[["n"]]))
  }
  # Allele frequencies over the haplotypes each marker's subjects carry.
  typed <- !is.na(d$G)
  freq <- colSums(d$G * ifelse(d$ploidy == 1, 0.5, 1), na.rm = TRUE) / colSums(typed * d$ploidy)
  expect_equal(attr(x, "allele_freq"), unname(freq), tolerance = 1e-12)
})

test_that("ld() with ploidy keeps the relations of LD, and all diploid is the popcount path", {
  d <- ld_ploidy_data(seed = 11)
  x <- ld(d$G, ploidy = d$ploidy)
  # The other allele of marker a counted: D and D' negated, r^2 the same,
  # to the bit.
  flipped <- d$G
  flipped[, "a"] <- 2 - flipped[, "a"]
  y <- ld(flipped, ploidy = d$ploidy)
  expect_identical(y$D, x$D * c(-1, -1, 1))
  expect_identical(y$Dprime, x$Dprime * c(-1, -1, 1))
  expect_identical(y[c("r2", "lrt", "p_value", "n")], x[c("r2", "lrt", "p_value", "n")])
  # Markers in reverse order: the same pairs.
  z <- ld(d$G[, 3:1], ploidy = d$ploidy)
  expect_equal(z$r2[3:1], x$r2, tolerance = 1e-9)
  # Subjects as counts of identical rows.
  twice <- ld(unname(rbind(d$G, d$G)), ploidy = c(d$ploidy, d$ploidy))
  counted <- ld(d$G, ploidy = d$ploidy, count = rep(2L, nrow(d$G)))
  expect_equal(counted$r2, twice$r2, tolerance = 1e-9)
  expect_equal(counted$n, twice$n)
  expect_identical(ld(d$G, ploidy = 2), ld(d$G))
  expect_error(ld(d$G, ploidy = d$ploidy, intervals = TRUE), class = "tolvane_input_error")
  expect_error(ld(d$G, ploidy = 3), class = "tolvane_input_error")
  expect_warning(ld(replace(d$G, cbind(2, 1), 1), ploidy = d$ploidy), class = "tolvane_haploid_warning")
})

test_that("ld_blocks(genotypes =, ploidy =) bounds |D'| by the likelihood with haploid subjects", {
  d <- ld_ploidy_data(n = 90, seed = 2)
  G <- d$G
  # Haploid subjects fully typed: each pair's allele frequencies are then
  # the counts over the haplotypes of the subjects typed at both markers.
  hap <- d$ploidy == 1L
  G[hap, ] <- 2 * (G[hap, ] %/% 2)
  G[hap, ][is.na(G[hap, ])] <- 0
  x <- ld(G, ploidy = d$ploidy)
  blocks <- ld_blocks(x, genotypes = G, ploidy = d$ploidy)
  pairs <- attr(blocks, "pairs")
  grid <- (0:100) / 100
  for (k in seq_len(nrow(x))) {
    a <- match(x$marker1[k], colnames(G))
    b <- match(x$marker2[k], colnames(G))
    used <- !is.na(G[, a]) & !is.na(G[, b])
    copies <- ifelse(hap, 0.5, 1)[used]
    haplotypes <- sum(ifelse(hap[used], 1, 2))
    p <- sum(G[used, a] * copies) / haplotypes
    q <- sum(G[used, b] * copies) / haplotypes
    d_max <- if (x$D[k] >= 0) min(p * (1 - q), (1 - p) * q) else min(p * q, (1 - p) * (1 - q))
    ll <- vapply(grid, function(t) {
      x11 <- p * q + sign(x$D[k] + (x$D[k] == 0)) * t * d_max
      brute_loglik(c(x11, p - x11, q - x11, 1 - p - q + x11), G, d$ploidy, a, b)
    }, 0)
    w <- exp(ll - max(ll))
    share <- cumsum(w) / sum(w)
    expect_identical(pairs$Dprime_05[k], grid[which(share >= 0.05)[1]])
    expect_identical(pairs$Dprime_95[k], grid[which(share >= 0.95)[1]])
  }
  # All diploid: the bounds of the compiled counting.
  expect_identical(ld_blocks(ld(G), genotypes = G, ploidy = 2), ld_blocks(ld(G), genotypes = G))
})

test_that("ld() of PLINK files of X takes males as haploid outside the pseudo-autosomal regions, pair by pair", {
  skip_if_not_installed("genio")
  skip_if_not_installed("BEDMatrix")
  d <- ld_ploidy_data(n = 60, seed = 7)
  G <- cbind(d$G, d = d$G[, 1], e = d$G[, 2])
  G[sample(length(G), 10)] <- NA
  males <- d$ploidy == 1L
  # Markers a, b in PAR1 (GRCh37), c, d, e outside it.
  pos <- c(100000, 200000, 3e6, 4e6, 5e6)
  map <- data.frame(chr = "X", id = colnames(G), posg = 0, pos = pos, alt = "A", ref = "G")
  fam <- data.frame(fam = rownames(G), id = rownames(G), pat = 0, mat = 0, sex = ifelse(males, 1, 2), pheno = -9)
  prefix <- file.path(tempfile("ldx"), "x")
  dir.create(dirname(prefix))
  genio::write_plink(prefix, t(G), bim = map, fam = fam, verbose = FALSE)
  x <- ld(prefix)
  key <- paste(x$marker1, x$marker2)
  pick <- function(y, pairs) as.data.frame(y)[match(pairs, paste(y$marker1, y$marker2)), c("D", "r2", "lrt", "n")]
  inside <- "a b"
  outside <- c("c d", "c e", "d e")
  across <- setdiff(key, c(inside, outside))
  expect_equal(pick(x, inside), pick(ld(G[, 1:2]), inside), tolerance = 1e-12, ignore_attr = TRUE)
  expect_equal(pick(x, outside), pick(ld(G[, 3:5], ploidy = d$ploidy), outside), tolerance = 1e-12, ignore_attr = TRUE)
  # Across the boundary a male counts as a haploid subject typed at his
  # marker outside the region alone.
  half <- G
  half[males, 1:2] <- NA
  expect_equal(pick(x, across), pick(ld(half, ploidy = d$ploidy), across), tolerance = 1e-12, ignore_attr = TRUE)
  # ploidy = given overrides the file, a block at a time as the whole matrix.
  expect_equal(as.data.frame(ld(prefix, ploidy = 2)), as.data.frame(ld(G)), tolerance = 1e-12, ignore_attr = TRUE)
  expect_equal(as.data.frame(ld(prefix, ploidy = d$ploidy, max_lag = 2)),
               as.data.frame(ld(G, ploidy = d$ploidy, max_lag = 2)), tolerance = 1e-12, ignore_attr = TRUE)
  # A male's heterozygous call outside the regions: set missing, one warning.
  het <- G
  het[which(males)[1:2], 4] <- 1
  genio::write_plink(prefix, t(het), bim = map, fam = fam, verbose = FALSE)
  expect_warning(y <- ld(prefix), class = "tolvane_haploid_warning", regexp = "2 heterozygous calls")
  miss <- G
  miss[which(males)[1:2], 4] <- NA
  expect_equal(pick(y, outside), pick(ld(miss[, 3:5], ploidy = d$ploidy), outside), tolerance = 1e-12,
               ignore_attr = TRUE)
})
