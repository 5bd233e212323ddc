# Pairwise LD with haploid subjects (ploidy 1), in R: the popcount path
# of all-diploid genotypes (ld_native.R) has no term for them. Alleles are
# coded 1 (the counted allele) and 0, as in ld_hill.R. Of a pair of
# markers, with p_ab the frequency of haplotype ab:
#   a diploid subject typed at both markers adds log p_a'b' + log p_a"b"
#     for its two haplotypes when they are known, and
#     log(2 (p11 p00 + p10 p01)) as a double heterozygote;
#   a haploid subject typed at both adds log p_ab of its haplotype ab;
#   a haploid subject typed at one marker adds the sum of the two
#     frequencies its allele allows: log(p_a1 + p_a0) typed at the first,
#     log(p_1b + p_0b) at the second.
# Diploid subjects typed at one marker add nothing (as in the all-diploid
# path), nor does a subject typed at neither. Ploidy is held per subject
# and marker (from a file, a male is haploid on X outside the
# pseudo-autosomal regions only): at a pair where a subject is haploid at
# one marker and diploid at the other, its haploid call counts as a
# haploid subject typed at that marker alone. The maximum is found by EM
# from three starts (linkage equilibrium and half-way to each end of the
# admissible range of p11), the best kept; without linkage disequilibrium
# the likelihood factorises into the two markers' allele likelihoods, so
# its maximum is at the allele frequencies counted over the haplotypes
# each marker's subjects carry there.

# ld() of genotypes with ploidy: NULL where every subject is diploid (the
# caller then takes the all-diploid path, bit for bit).
ld_with_ploidy <- function(genotypes, ploidy, max_lag, positions, max_distance, format, alleles, count, intervals) {
  genotypes <- haploid_strings(genotypes, ploidy, format[1L])
  g <- read_genotypes(genotypes, format = format, alleles = alleles, count = count, counts_only = TRUE)
  ploidy <- check_ploidy(ploidy, g)
  if (is.null(ploidy)) return(NULL)
  if (intervals) {
    input_error("ld() gives intervals of D' for diploid subjects only; with haploid subjects (ploidy 1) use intervals = FALSE")
  }
  geno <- ld_count_form(haploid_calls(g, ploidy))
  haploid <- matrix(ploidy == 1L, nrow(geno$counts), ncol(geno$counts))
  positions <- marker_positions(positions, geno$markers)
  last <- ld_partners(ncol(geno$counts), max_lag, positions, max_distance)
  check_ld_size(last, positions)
  ld_haploid(geno, haploid, last, max_lag, max_distance, positions)
}

# The ld() result of counted genotypes `geno` (ld_count_form()) whose
# subjects are haploid at the cells `haploid`.
ld_haploid <- function(geno, haploid, last, max_lag, max_distance, positions) {
  weight <- if (any(geno$count != 1L)) as.double(geno$count)
  pairs <- ld_ploidy_pairs(geno$counts, haploid, last, weight)
  new_ld(pairs, pairs[c("lrt", "p_value")], geno, weight, max_lag = max_lag, max_distance = max_distance,
         positions = positions)
}

# A block of a genotype file's LD (ld_file()) where some subject is haploid
# at some of its markers: `haploid` the cells (source_haploid(), or every
# marker of the subjects of `ploidy` 1). Heterozygous calls there are set
# missing and returned (subject rows and the file's marker numbers) for
# the one warning of the whole file.
ld_file_haploid_block <- function(counts, haploid, alleles, count, max_lag, positions, max_distance, intervals,
                                  offset) {
  if (intervals) {
    input_error("ld() gives intervals of D' for diploid subjects only; with haploid subjects (ploidy 1) use intervals = FALSE")
  }
  g <- read_genotypes(counts, format = "counts", alleles = alleles, count = count, counts_only = TRUE)
  het <- haploid & !is.na(g$counts) & g$counts == 1L
  calls <- NULL
  if (any(het)) {
    g$counts[het] <- NA
    at <- which(het, arr.ind = TRUE)
    calls <- data.frame(i = at[, 1L], j = offset + at[, 2L], subject = g$subjects[at[, 1L]],
                        marker = g$markers[at[, 2L]])
  }
  geno <- ld_count_form(g)
  positions <- marker_positions(positions, geno$markers)
  last <- ld_partners(ncol(geno$counts), max_lag, positions, max_distance)
  out <- ld_haploid(geno, haploid, last, max_lag, max_distance, positions)
  attr(out, "haploid_calls") <- calls
  out
}

# The cells of a block of a file's markers where its subjects are
# haploid: those of `ploidy` 1 given to ld(), or as the file says; NULL
# where none is.
ld_file_haploid <- function(source, cols, block, ploidy) {
  haploid <- if (!is.null(ploidy)) matrix(ploidy == 1L, length(source$subjects), length(cols))
             else source_haploid(source, cols, block$calls)
  if (is.null(haploid) || !any(haploid, na.rm = TRUE)) return(NULL)
  matrix(haploid %in% TRUE, nrow(haploid), ncol(haploid))
}


# The pairs of markers i < j <= last[i] of a count matrix whose rows have
# `ploidy` (a haploid subject's allele counted 0 or 2), with the subjects
# each pair uses (n), D, D', r^2, the likelihood-ratio statistic of linkage
# equilibrium and its p-value; per marker the subjects typed and the
# counted alleles among them, in diploid units (twice the frequency per
# subject typed), for new_ld().
ld_ploidy_pairs <- function(counts, haploid, last, weight = NULL) {
  m <- ncol(counts)
  w <- weight %||% rep(1, nrow(counts))
  last <- pmax(as.integer(last), seq_len(m))
  # Each call counts in the part of its ploidy, missing in the other.
  diploid_counts <- counts
  diploid_counts[haploid] <- NA
  diploid <- ld_pairs(diploid_counts, last, w)
  i <- diploid$marker1
  j <- diploid$marker2
  # Haploid calls: typed at each marker, and carrying the counted allele.
  hap <- counts
  hap[!haploid] <- NA
  wh <- w
  typed <- !is.na(hap)
  allele <- typed & hap == 2L
  typed <- typed + 0
  allele <- allele + 0
  both <- pair_products(typed * wh, typed, i, j)
  a1 <- pair_products(allele * wh, typed, i, j)
  a2 <- pair_products(typed * wh, allele, i, j)
  a12 <- pair_products(allele * wh, allele, i, j)
  t_hap <- unname(colSums(typed * wh))
  c_hap <- unname(colSums(allele * wh))
  # Known haplotypes (diploid ones of known phase, haploid ones typed at
  # both), double heterozygotes, and the alleles of haploid subjects typed
  # at one marker of the pair.
  x11 <- (diploid$product - diploid$h) / 2
  known <- cbind(
    x11 + a12,
    diploid$count1 - diploid$h - x11 + a1 - a12,
    diploid$count2 - diploid$h - x11 + a2 - a12,
    2 * diploid$n - diploid$count1 - diploid$count2 + x11 + both - a1 - a2 + a12
  )
  h <- diploid$h
  only1 <- cbind(c_hap[i] - a1, t_hap[i] - both - (c_hap[i] - a1))
  only2 <- cbind(c_hap[j] - a2, t_hap[j] - both - (c_hap[j] - a2))
  # Linkage equilibrium: each marker's counted alleles over its haplotypes.
  n1 <- 2 * diploid$n + t_hap[i]
  n2 <- 2 * diploid$n + t_hap[j]
  # Each marker's minor allele is counted (the counted one at 1/2), as in
  # ld_from_counts(): counting the other allele of a marker then gives the
  # same computation, D and D' negated to the bit. Counting the other
  # allele of the first marker swaps its haplotypes 1b and 0b, of the
  # second a1 and a0; every count is a whole number, so exactly.
  count1 <- diploid$count1 + c_hap[i]
  count2 <- diploid$count2 + c_hap[j]
  flip1 <- !is.na(count1) & 2 * count1 > n1
  flip2 <- !is.na(count2) & 2 * count2 > n2
  count1[flip1] <- n1[flip1] - count1[flip1]
  count2[flip2] <- n2[flip2] - count2[flip2]
  known[flip1, ] <- known[flip1, c(3L, 4L, 1L, 2L)]
  only1[flip1, ] <- only1[flip1, 2:1]
  known[flip2, ] <- known[flip2, c(2L, 1L, 4L, 3L)]
  only2[flip2, ] <- only2[flip2, 2:1]
  sign <- ifelse(flip1 == flip2, 1, -1)
  p <- count1 / n1
  q <- count2 / n2
  ok <- n1 > 0 & n2 > 0 & p > 0 & p < 1 & q > 0 & q < 1
  ok[is.na(ok)] <- FALSE
  null <- cbind(p * q, p * (1 - q), (1 - p) * q, (1 - p) * (1 - q))
  at_null <- ploidy_pair_loglik(null, known, h, only1, only2)
  best <- NULL
  best_loglik <- rep(-Inf, length(i))
  lower <- pmax(0, p + q - 1)
  upper <- pmin(p, q)
  for (x in list(p * q, (p * q + lower) / 2, (p * q + upper) / 2)) {
    start <- cbind(x, p - x, q - x, 1 - p - q + x)
    fit <- ploidy_pair_em(start, known, h, only1, only2)
    loglik <- ploidy_pair_loglik(fit, known, h, only1, only2)
    better <- !is.na(loglik) & loglik > best_loglik
    if (is.null(best)) best <- fit
    best[better, ] <- fit[better, ]
    best_loglik[better] <- loglik[better]
  }
  pe <- best[, 1L] + best[, 2L]
  qe <- best[, 1L] + best[, 3L]
  d <- best[, 1L] - pe * qe
  d_max <- ifelse(d > 0, pmin(pe * (1 - qe), (1 - pe) * qe), pmin(pe * qe, (1 - pe) * (1 - qe)))
  na <- rep(NA_real_, length(i))
  D <- ifelse(ok, sign * d, na)
  lrt <- ifelse(ok, pmax(2 * (best_loglik - at_null), 0), na)
  n <- diploid$n + t_hap[i] + t_hap[j] - both
  # Per marker, in diploid units: typed subjects, and twice the frequency
  # of the counted allele among their haplotypes per subject typed.
  t_dip <- unname(colSums((!is.na(diploid_counts)) * w))
  c_dip <- unname(colSums(diploid_counts * w, na.rm = TRUE))
  typed_all <- t_dip + t_hap
  freq <- (c_dip + c_hap) / (2 * t_dip + t_hap)
  list(marker1 = i, marker2 = j, n = if (is.null(weight)) as.integer(n) else n, D = D,
       Dprime = ifelse(ok, sign * pmin(pmax(d / d_max, -1), 1), na), r2 = ifelse(ok, pmin(d^2 / (pe * (1 - pe) * qe * (1 - qe)), 1), na),
       lrt = lrt, p_value = 2 * stats::pnorm(-sqrt(lrt)), typed = typed_all, alleles = 2 * freq * typed_all,
       terms = list(known = known, h = h, only1 = only1, only2 = only2, freq = best, d = d, ok = ok))
}

# ld_blocks(genotypes = , ploidy = ): the bounds of |D'| of ld_gabriel_bounds()
# from the likelihood with haploid subjects, the allele frequencies held at
# their estimates. NULL where every subject is diploid.
ld_ploidy_bounds <- function(x, i, j, genotypes, read) {
  ploidy <- read$ploidy
  if (is_genotype_path(genotypes)) {
    input_error("ld_blocks() of a genotype file does not take 'ploidy'; read the genotypes as a matrix to give it")
  }
  format <- read$format %||% "auto"
  genotypes <- haploid_strings(genotypes, ploidy, format[1L])
  g <- read_genotypes(genotypes, format = format, alleles = read$alleles, count = read$count, counts_only = TRUE)
  ploidy <- check_ploidy(ploidy, g)
  if (is.null(ploidy)) return(NULL)
  geno <- suppressWarnings(ld_count_form(haploid_calls(g, ploidy)))
  haploid <- matrix(ploidy == 1L, nrow(geno$counts), ncol(geno$counts))
  last <- pair_reach(geno, x, i, j)
  weight <- if (any(geno$count != 1L)) as.double(geno$count)
  pairs <- ld_ploidy_pairs(geno$counts, haploid, last, weight)
  at <- match(paste(i, j), paste(pairs$marker1, pairs$marker2))
  t <- pairs$terms
  f <- t$freq[at, , drop = FALSE]
  p <- f[, 1L] + f[, 2L]
  q <- f[, 1L] + f[, 3L]
  # In the coordinates of the estimate (minor alleles counted).
  D <- ifelse(is.na(pairs$D[at]), NA_real_, t$d[at])
  positive <- !is.na(D) & D >= 0
  d_max <- ifelse(positive, pmin(p * (1 - q), (1 - p) * q), pmin(p * q, (1 - p) * (1 - q)))
  sign <- ifelse(positive, 1, -1)
  grid <- ld_gabriel_grid
  loglik <- matrix(NA_real_, length(at), length(grid))
  for (k in seq_along(grid)) {
    x11 <- pmin(pmax(p * q + sign * d_max * grid[k], pmax(0, p + q - 1)), pmin(p, q))
    cells <- cbind(x11, p - x11, q - x11, 1 - p - q + x11)
    loglik[, k] <- ploidy_pair_loglik(cells, t$known[at, , drop = FALSE], t$h[at], t$only1[at, , drop = FALSE],
                                      t$only2[at, , drop = FALSE])
  }
  lower <- upper <- rep(NA_real_, length(at))
  ok <- which(t$ok[at] & !is.na(D))
  if (length(ok)) {
    l <- loglik[ok, , drop = FALSE]
    top <- l[cbind(seq_along(ok), max.col(l, ties.method = "first"))]
    weight <- exp(l - top)
    cumulative <- weight
    for (k in seq_along(grid)[-1L]) cumulative[, k] <- cumulative[, k - 1L] + weight[, k]
    total <- cumulative[, length(grid)]
    point <- function(share) grid[rowSums(cumulative < share * total) + 1L]
    lower[ok] <- point(0.05)
    upper[ok] <- point(0.95)
  }
  list(Dprime_05 = lower, Dprime_95 = upper)
}

# Per pair (i[k], j[k]), the sum over rows of x[, i] * y[, j].
pair_products <- function(x, y, i, j) {
  out <- numeric(length(i))
  if (!nrow(x)) return(out)
  for (a in unique(i)) {
    at <- which(i == a)
    out[at] <- drop(crossprod(y[, j[at], drop = FALSE], x[, a]))
  }
  out
}

# The log-likelihood of haplotype frequencies f (pairs x 4: p11, p10, p01,
# p00), without the constant log 2 of the double heterozygotes; 0 log 0 is 0.
ploidy_pair_loglik <- function(f, known, h, only1, only2) {
  term <- function(n, x) ifelse(n > 0, n * log(x), 0)
  rowSums(term(known, f)) + term(h, f[, 1L] * f[, 4L] + f[, 2L] * f[, 3L]) +
    term(only1[, 1L], f[, 1L] + f[, 2L]) + term(only1[, 2L], f[, 3L] + f[, 4L]) +
    term(only2[, 1L], f[, 1L] + f[, 3L]) + term(only2[, 2L], f[, 2L] + f[, 4L])
}

# EM steps from `f` until no frequency moves by more than 1e-14 (at most
# 100000 steps): each subject's haplotypes split over those its genotypes
# allow in proportion to their frequencies.
ploidy_pair_em <- function(f, known, h, only1, only2) {
  share <- function(a, b) ifelse(a + b > 0, a / (a + b), 0.5)
  total <- rowSums(known) + 2 * h + rowSums(only1) + rowSums(only2)
  active <- which(total > 0 & rowSums(is.na(f)) == 0)
  for (step in seq_len(100000L)) {
    if (!length(active)) break
    g <- f[active, , drop = FALSE]
    k <- known[active, , drop = FALSE]
    e <- h[active]
    coupling <- share(g[, 1L] * g[, 4L], g[, 2L] * g[, 3L])
    s1 <- share(g[, 1L], g[, 2L])
    s0 <- share(g[, 3L], g[, 4L])
    r1 <- share(g[, 1L], g[, 3L])
    r0 <- share(g[, 2L], g[, 4L])
    z <- only1[active, , drop = FALSE]
    y <- only2[active, , drop = FALSE]
    new <- cbind(
      k[, 1L] + e * coupling + z[, 1L] * s1 + y[, 1L] * r1,
      k[, 2L] + e * (1 - coupling) + z[, 1L] * (1 - s1) + y[, 2L] * r0,
      k[, 3L] + e * (1 - coupling) + z[, 2L] * s0 + y[, 1L] * (1 - r1),
      k[, 4L] + e * coupling + z[, 2L] * (1 - s0) + y[, 2L] * (1 - r0)
    ) / total[active]
    moved <- apply(abs(new - g), 1L, max) > 1e-14
    f[active, ] <- new
    active <- active[moved]
  }
  f
}
