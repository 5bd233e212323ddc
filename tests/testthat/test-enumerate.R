# Candidate pairs of genotype patterns: counts, consistency, each unordered
# pair once, agreement with brute force, canonical haplotype codes.

read_genotypes <- tolvane:::read_genotypes
collapse_patterns <- tolvane:::collapse_patterns
count_pairs <- tolvane:::count_pairs
enumerate_pairs <- tolvane:::enumerate_pairs
extend_pairs <- tolvane:::extend_pairs
empty_pairs <- tolvane:::empty_pairs
label_haplotypes <- tolvane:::label_haplotypes

enumerate <- function(p, ...) enumerate_pairs(p$allele1, p$allele2, p$n_alleles, ...)

# An unordered pair of allele vectors as one string, the same whichever
# haplotype comes first.
pair_keys <- function(h1, h2) {
  s1 <- do.call(paste, c(unname(as.data.frame(h1)), sep = ","))
  s2 <- do.call(paste, c(unname(as.data.frame(h2)), sep = ","))
  ifelse(s1 < s2, paste(s1, s2, sep = "|"), paste(s2, s1, sep = "|"))
}

# Brute force: every unordered pair of all possible haplotypes, kept where
# each marker's genotype matches (or is missing).
brute_pairs <- function(a1, a2, n_alleles) {
  haps <- as.matrix(expand.grid(lapply(n_alleles, seq_len)))
  ij <- which(upper.tri(diag(nrow(haps)), diag = TRUE), arr.ind = TRUE)
  ok <- rep(TRUE, nrow(ij))
  for (m in which(!is.na(a1))) {
    x <- haps[ij[, 1], m]
    y <- haps[ij[, 2], m]
    ok <- ok & pmin(x, y) == a1[m] & pmax(x, y) == a2[m]
  }
  pair_keys(haps[ij[ok, 1], , drop = FALSE], haps[ij[ok, 2], , drop = FALSE])
}

# Pattern and pair of every row, as strings.
enumerated_keys <- function(e) {
  paste(e$pattern, pair_keys(e$haplotypes[e$hap1, , drop = FALSE], e$haplotypes[e$hap2, , drop = FALSE]))
}

test_that("pair counts follow the formulas for h heterozygous and k missing markers", {
  # Biallelic: one pattern per (h, k) over 7 markers, the rest homozygous.
  hk <- expand.grid(h = 0:4, k = 0:3)
  m <- t(apply(hk, 1, function(r) c(rep(1, r[["h"]]), rep(NA, r[["k"]]), rep(c(0, 2), length.out = 7 - sum(r)))))
  g <- read_genotypes(m)
  p <- collapse_patterns(g)
  expected <- ifelse(hk$h >= 1, 2^(hk$h - 1) * 4^hk$k, 2^(hk$k - 1) * (2^hk$k + 1))
  counted <- count_pairs(g$allele1, g$allele2, g$n_alleles)
  expect_identical(counted, expected)
  expect_identical(counted[c(1, 6)], c(1, 3)) # a homozygous subject with one missing marker: 3 pairs
  e <- enumerate(p)
  expect_identical(as.double(tabulate(e$pattern, length(p$count))), count_pairs(p$allele1, p$allele2, p$n_alleles))

  # Multi-allelic: missing markers of 3 and 5 alleles beside heterozygous ones.
  # Subject 1: heterozygous at marker 2; 2: missing at marker 1; 3:
  # heterozygous at 1, missing at 2; 4: missing at 1, heterozygous at 2;
  # 5: missing throughout.
  al <- cbind(c(1, NA, 2, NA, 1), c(1, NA, 3, 1, NA), c(1, 2, NA, 4, NA), c(3, 2, NA, 1, NA),
              c(2, 2, 1, 3, NA), c(2, 2, 1, 3, NA))
  g <- read_genotypes(al, format = "alleles")
  expect_identical(g$n_alleles, c(3L, 4L, 3L))
  # ordered: 2^h prod(A^2 over missing); equal: (h == 0) prod(A over missing)
  expect_identical(count_pairs(g$allele1, g$allele2, g$n_alleles),
                   c((2 + 0) / 2, (9 + 3) / 2, (2 * 16 + 0) / 2, (2 * 9 + 0) / 2, (9 * 16 * 9 + 3 * 4 * 3) / 2))
  p <- collapse_patterns(g)
  expect_identical(as.double(tabulate(enumerate(p)$pattern)), count_pairs(p$allele1, p$allele2, p$n_alleles))
})

test_that("enumeration agrees with brute force as a set, each unordered pair once", {
  cases <- list(
    "biallelic with missing" = random_alleles(60, rep(2, 4), missing = 0.3, seed = 1),
    "multi-allelic" = random_alleles(40, c(3, 2, 4), missing = 0.25, seed = 2),
    "one marker" = random_alleles(20, 5, missing = 0.2, seed = 3)
  )
  for (what in names(cases)) {
    p <- collapse_patterns(cases[[what]])
    brute <- unlist(lapply(seq_along(p$count), function(q) {
      paste(q, brute_pairs(p$allele1[q, ], p$allele2[q, ], p$n_alleles))
    }))
    for (block_size in c(1L, 2L, 4L)) {
      got <- enumerated_keys(enumerate(p, block_size = block_size))
      expect_false(anyDuplicated(got) > 0, label = what)
      expect_setequal(got, brute)
    }
  }
})

test_that("every pair is consistent with its pattern, with canonical codes and order", {
  g <- random_alleles(250, c(rep(2, 9), 3, 4, 2), missing = 0.04, seed = 4)
  p <- collapse_patterns(g)
  e <- enumerate(p)
  h1 <- e$haplotypes[e$hap1, ]
  h2 <- e$haplotypes[e$hap2, ]
  a1 <- p$allele1[e$pattern, ]
  a2 <- p$allele2[e$pattern, ]
  ok <- is.na(a1) | (pmin(h1, h2) == a1 & pmax(h1, h2) == a2)
  expect_true(all(ok))
  expect_identical(tabulate(e$pattern), as.integer(count_pairs(p$allele1, p$allele2, p$n_alleles)))
  expect_false(anyDuplicated(paste(e$pattern, e$hap1, e$hap2)) > 0)
  expect_true(all(e$hap1 <= e$hap2))
  expect_false(is.unsorted(e$pattern))
  # Haplotype rows distinct, in lexicographic order, every one used.
  hk <- e$haplotypes
  expect_identical(do.call(order, as.data.frame(hk)), seq_len(nrow(hk)))
  expect_false(anyDuplicated(hk) > 0)
  expect_setequal(c(e$hap1, e$hap2), seq_len(nrow(hk)))
  expect_true(all(hk >= 1L & hk <= rep(p$n_alleles, each = nrow(hk))))
})

test_that("the pairs do not depend on the blocks or on the order of the subjects", {
  g <- random_alleles(300, c(2, 2, 3, 2, 2, 2, 4), missing = 0.1, seed = 5)
  p <- collapse_patterns(g)
  whole <- enumerate(p, block_size = 7L, direct_limit = 0)
  for (block_size in c(1L, 3L, 100L)) {
    expect_identical(enumerate(p, block_size = block_size, direct_limit = 0), whole)
  }
  expect_identical(enumerate(p), whole) # all markers at once

  set.seed(6)
  perm <- sample(300)
  cols <- c(rbind(1:7, 8:14))
  shuffled <- collapse_patterns(read_genotypes(cbind(g$allele1, g$allele2)[perm, cols], format = "alleles"))
  expect_identical(enumerate(shuffled), whole)
})

test_that("a pruned prefix extends to the pairs that continue the kept ones", {
  g <- random_alleles(200, c(2, 3, 2, 2, 2), missing = 0.1, seed = 7)
  p <- collapse_patterns(g)
  prefix <- enumerate_pairs(p$allele1[, 1:2], p$allele2[, 1:2], p$n_alleles[1:2])
  set.seed(8)
  keep <- sort(sample(length(prefix$pattern), length(prefix$pattern) %/% 2))
  pruned <- list(pattern = prefix$pattern[keep], hap1 = prefix$hap1[keep], hap2 = prefix$hap2[keep],
                 haplotypes = prefix$haplotypes)
  grown <- extend_pairs(pruned, p$allele1[, 3:5], p$allele2[, 3:5], p$n_alleles[3:5])
  expect_false(is.unsorted(grown$pattern))

  full <- enumerate(p)
  kept <- enumerated_keys(pruned)
  full_prefix <- paste(full$pattern, pair_keys(full$haplotypes[full$hap1, 1:2], full$haplotypes[full$hap2, 1:2]))
  want <- full_prefix %in% kept
  expect_setequal(enumerated_keys(grown), enumerated_keys(full)[want])
  expect_identical(length(grown$pattern), sum(want))
})

test_that("no markers, or no pairs to extend, give the empty cases", {
  none <- empty_pairs(3)
  expect_identical(enumerate_pairs(matrix(integer(), 3, 0), matrix(integer(), 3, 0), integer()), none)
  expect_identical(count_pairs(matrix(integer(), 3, 0), matrix(integer(), 3, 0), integer()), c(1, 1, 1))
  nothing <- list(pattern = integer(), hap1 = integer(), hap2 = integer(), haplotypes = matrix(1L, 1, 1))
  out <- extend_pairs(nothing, matrix(1L, 2, 2), matrix(2L, 2, 2), c(2L, 2L))
  expect_length(out$pattern, 0)
  expect_identical(dim(out$haplotypes), c(0L, 3L))
})

test_that("haplotype labels paste the allele labels, with '-' once any is longer than one character", {
  haps <- rbind(c(1L, 2L, 1L), c(2L, 1L, 2L))
  expect_identical(label_haplotypes(haps, list(c("A", "G"), c("C", "T"), c("A", "T"))), c("ATA", "GCT"))
  expect_identical(label_haplotypes(haps, list(c("A", "G"), c("9", "10"), c("A", "T"))), c("A-10-A", "G-9-T"))
  expect_identical(label_haplotypes(matrix(integer(), 2, 0), list()), c("", ""))
  # Allele labels holding "-" would make "A-" "B" and "A" "-B" both "A--B".
  expect_identical(label_haplotypes(rbind(c(1L, 1L), c(2L, 2L)), list(c("A-", "A"), c("B", "-B"))),
                   c("A-|B", "A|-B"))
})

test_that("a fit whose allele labels hold the separator labels every haplotype apart", {
  g <- data.frame(m1.1 = c("A-", "A", "A-", "A"), m1.2 = c("A-", "A", "A", "A"),
                  m2.1 = c("B", "-B", "B", "-B"), m2.2 = c("B", "-B", "-B", "-B"))
  g <- g[rep(1:4, 2), ]
  fit <- estimate_haplotypes(g, format = "alleles")
  expect_false(anyDuplicated(names(fit$freq)) > 0)
  expect_true(all(c("A-|B", "A|-B") %in% names(fit$freq)))
  expect_identical(levels(fit$subjects$hap1), names(fit$freq))
})

test_that("all markers at once give the table that block by block enumeration gives", {
  # Monomorphic markers (one allele), heavy missingness, many alleles, one
  # marker, a single pattern.
  cases <- list(
    "biallelic, missing" = random_alleles(80, rep(2, 5), missing = 0.3, seed = 11),
    "monomorphic" = random_alleles(50, c(1, 2, 1, 3), missing = 0.2, seed = 12),
    "multi-allelic" = random_alleles(60, c(4, 2, 5, 3), missing = 0.15, seed = 13),
    "one marker" = random_alleles(30, 6, missing = 0.3, seed = 14),
    "one pattern" = random_alleles(1, c(2, 3, 2), missing = 0.5, seed = 15)
  )
  for (what in names(cases)) {
    p <- collapse_patterns(cases[[what]])
    expect_identical(enumerate(p), enumerate(p, direct_limit = 0), label = what)
  }
  # The same pairs when the markers' tables come through direct_pairs() itself.
  p <- collapse_patterns(cases[["multi-allelic"]])
  direct <- tolvane:::direct_pairs(p$allele1, p$allele2, p$n_alleles,
                                   tolvane:::completion_options(p$allele1, p$allele2, p$n_alleles))
  expect_identical(direct, enumerate(p, block_size = 1L, direct_limit = 0))
})
