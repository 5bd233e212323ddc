# Refinement of a progressive fit by complements.
#
# Pruning block by block loses the haplotypes that no earlier block could
# see: a haplotype carried by one or two subjects (a mutation, a
# recombinant) has a prefix of frequency 0 at the maximum of the shorter
# fit, so it never reaches the last block, and its subjects are forced into
# pairs of common haplotypes that explain them badly. Yet a subject with one
# kept haplotype h determines its other haplotype at every typed marker: the
# complement of h, the other allele at each heterozygous marker. As in
# Clark's resolution, each round takes the kept haplotypes K, adds the
# complement of every member of K consistent with every pattern (at a
# missing marker the complement copies h, which for a haplotype no other
# subject shares costs nothing: its frequency, not the allele it carries
# where nothing was seen, enters the likelihood), and refits over every
# pair of the enlarged set S consistent with each pattern. Rounds go on
# until K no longer changes.
#
# Every table built here is closed: a pattern holds every pair of
# haplotypes of S consistent with it. Since the frequencies are 0 outside
# S, the log-likelihood of the table is the genotype log-likelihood of its
# frequencies, summed over all candidate pairs of the full enumeration.
#
# Consistency is tested on bit sets: each (marker, allele) owns a bit,
# packed 30 to an integer. A haplotype sets one bit per marker; a pattern
# allows the bits of its alleles (all of a marker's bits where it is
# missing) and marks the bits of its heterozygous markers. A haplotype is
# consistent with a pattern when it sets no bit the pattern does not allow;
# two consistent haplotypes make a pair of the pattern when they differ at
# every heterozygous marker, that is when their exclusive or covers the
# pattern's heterozygous bits.

# The most rounds of refinement (each one fit, and one fit more from the
# uniform start), and the candidate pairs its closure may
# hold before a round is left out.
max_refine_rounds <- 4L
max_refine_pairs <- function() 5e6

refine_progressive <- function(pairs, em, patterns, settings, labels, tracker, budget) {
  count <- patterns$count
  layout <- bit_layout(patterns$n_alleles)
  masks <- pattern_bits(patterns$allele1, patterns$allele2, patterns$n_alleles, layout)
  start_loglik <- em$loglik
  rounds <- 0L
  gains <- numeric()
  passes <- 0L
  converged <- TRUE
  kept_before <- NULL
  while (rounds < max_refine_rounds && !em$interrupted && budget$left > 0L) {
    kept <- refine_kept(pairs, em, settings$min_freq)
    kept_haps <- pairs$haplotypes[kept, , drop = FALSE]
    if (!is.null(kept_before) && identical(kept_haps, kept_before)) break
    kept_before <- kept_haps
    enlarged <- with_complements(kept_haps, patterns)
    closure <- closed_pairs(enlarged, patterns, layout, masks)
    if (is.null(closure)) break
    start <- start_posteriors(closure, pairs$haplotypes, em$hap_freq, sum(as.double(count)))
    refit <- fit_pairs(closure, count, settings, start, labels, tracker, budget)
    rounds <- rounds + 1L
    passes <- passes + refit$n_pass
    converged <- converged && refit$converged
    gains <- c(gains, refit$loglik - em$loglik)
    pairs <- closure
    em <- refit
  }
  # Fits budgeted for rounds that did not run.
  for (r in seq_len(max_refine_rounds - rounds)) tracker$finish()
  # The path through the blocks may end on a lower local maximum than a
  # fit of the whole table: one more start, from posteriors uniform within
  # each pattern as a full enumeration starts, and the higher is kept.
  if (rounds && !em$interrupted && budget$left > 0L) {
    uniform <- fit_pairs(pairs, count, settings, NULL, labels, tracker, budget)
    passes <- passes + uniform$n_pass
    if (uniform$loglik > em$loglik) {
      converged <- converged && uniform$converged
      em <- uniform
    }
  } else {
    tracker$finish()
  }
  list(pairs = pairs, em = em, rounds = rounds, passes = passes, converged = converged,
       gain = if (rounds) em$loglik - start_loglik else 0, last_gain = if (rounds) gains[rounds] else 0,
       score = if (rounds && !em$interrupted) outside_score(pairs, em$hap_freq, patterns, layout, masks) else NA_real_)
}

# What the closed table may still miss. At a maximum of the genotype
# likelihood L over all haplotypes, the derivative of L in f_h is at most
# 2N (N the counted subjects) for every h, and equals 2N where f_h > 0:
#   dL/df_h = sum_i n_i 2 sum_{b: {h, b} a pair of pattern i} f_b / P_i,
# P_i the pattern's probability. Its ratio to 2N is the relative score of
# h; above 1, moving frequency to h raises L. A haplotype outside the
# table scores only through its pairs with haplotypes inside, and only the
# estimated ones (frequency at least estimation_threshold) count here: the
# rest are on their way to 0. So the candidates are the complements of the
# estimated haplotypes in each pattern (typed markers fix a complement, a
# missing one is copied from its partner: a haplotype differing from every
# such complement at markers only the missing subjects leave open is not
# examined). Returns their largest relative score, 0 when every one is in
# the table, NA when their table would be too large.
outside_score <- function(pairs, freq, patterns, layout, masks) {
  estimated <- freq >= estimation_threshold
  haplotypes <- with_complements(pairs$haplotypes[estimated, , drop = FALSE], patterns)
  key <- function(h) do.call(paste, c(as.data.frame(h), sep = "\r"))
  at <- match(key(haplotypes), key(pairs$haplotypes))
  outside <- is.na(at)
  if (!any(outside)) return(0)
  closure <- closed_pairs(haplotypes, patterns, layout, masks)
  if (is.null(closure)) return(NA_real_)
  count <- patterns$count
  # P_i over the fit's own table, which holds every pair of its haplotypes.
  c_fit <- ifelse(pairs$hap1 == pairs$hap2, 1, 2)
  prob <- rowsum(freq[pairs$hap1] * freq[pairs$hap2] * c_fit, pairs$pattern, reorder = TRUE)[, 1L]
  f <- ifelse(outside, 0, freq[at] * estimated[at])
  a <- closure$hap1
  b <- closure$hap2
  w <- 2 * count[closure$pattern] / prob[closure$pattern]
  # A pair {a, b} adds 2 f_b to the derivative in f_a and 2 f_a to that in
  # f_b (2 f_a once when a = b).
  score <- rowsum(c(w * f[b], ifelse(a == b, 0, w * f[a])), c(a, b), reorder = TRUE)
  ratio <- numeric(nrow(haplotypes))
  ratio[as.integer(rownames(score))] <- score[, 1L] / (2 * sum(as.double(count)))
  max(ratio[outside])
}

# Haplotypes frequent enough to keep, or in a pattern's most likely pair.
refine_kept <- function(pairs, em, min_freq) {
  keep <- em$hap_freq >= min_freq
  best <- best_rows(pairs$pattern, em$pair_post)
  keep[pairs$hap1[best]] <- TRUE
  keep[pairs$hap2[best]] <- TRUE
  which(keep)
}

# Where each marker's bits start, and the integers of 30 bits they take.
bit_layout <- function(n_alleles) {
  list(offset = cumsum(n_alleles) - n_alleles, n_chunks = max(1L, as.integer(ceiling(sum(n_alleles) / 30))))
}

set_bits <- function(bits, rows, index) {
  at <- cbind(rows, index %/% 30L + 1L)
  bits[at] <- bitwOr(bits[at], as.integer(2^(index %% 30L)))
  bits
}

haplotype_bits <- function(haplotypes, layout) {
  bits <- matrix(0L, nrow(haplotypes), layout$n_chunks)
  rows <- seq_len(nrow(haplotypes))
  for (j in seq_len(ncol(haplotypes))) bits <- set_bits(bits, rows, layout$offset[j] + haplotypes[, j] - 1L)
  bits
}

# Every bit of marker j, one row of chunks.
marker_bits <- function(j, n_alleles, layout) {
  bits <- matrix(0L, 1L, layout$n_chunks)
  for (a in seq_len(n_alleles[j])) bits <- set_bits(bits, 1L, layout$offset[j] + a - 1L)
  bits
}

# Per pattern: the bits it does not allow, and the bits of its
# heterozygous markers.
pattern_bits <- function(allele1, allele2, n_alleles, layout) {
  n <- nrow(allele1)
  allowed <- het <- open_bits <- matrix(0L, n, layout$n_chunks)
  every <- matrix(0L, 1L, layout$n_chunks)
  for (j in seq_along(n_alleles)) {
    typed <- which(!is.na(allele1[, j]))
    first <- layout$offset[j] + allele1[typed, j] - 1L
    second <- layout$offset[j] + allele2[typed, j] - 1L
    allowed <- set_bits(set_bits(allowed, typed, first), typed, second)
    differ <- allele1[typed, j] != allele2[typed, j]
    het <- set_bits(set_bits(het, typed[differ], first[differ]), typed[differ], second[differ])
    every <- matrix(bitwOr(every, marker_bits(j, n_alleles, layout)), 1L)
  }
  for (j in seq_along(n_alleles)) {
    open <- which(is.na(allele1[, j]))
    if (!length(open)) next
    spread <- matrix(marker_bits(j, n_alleles, layout), length(open), layout$n_chunks, byrow = TRUE)
    allowed[open, ] <- bitwOr(allowed[open, , drop = FALSE], spread)
    open_bits[open, ] <- bitwOr(open_bits[open, , drop = FALSE], spread)
  }
  every <- every[rep(1L, n), , drop = FALSE]
  forbidden <- bitwAnd(bitwNot(allowed), every)
  typed <- bitwAnd(bitwNot(open_bits), every)
  list(forbidden = matrix(forbidden, n), het = het, typed = matrix(typed, n))
}

# Every (pattern, haplotype) such that the haplotype, a row of the matrix
# 'haplotypes' in lexicographic order, is consistent with the pattern.
# Rows sharing a prefix are contiguous, so the rows form a tree of
# prefixes; each pattern descends it marker by marker along the alleles its
# genotype allows, and the work follows the consistent prefixes, not the
# patterns times the haplotypes. Returns them ordered by pattern, then row.
consistent_pairs <- function(haplotypes, allele1, allele2) {
  n <- nrow(haplotypes)
  pattern <- seq_len(nrow(allele1))
  node <- rep.int(1L, length(pattern)) # the prefix group at the level above
  group <- rep.int(1L, n)              # each row's prefix group so far
  for (j in seq_len(ncol(haplotypes))) {
    new <- c(TRUE, group[-1L] != group[-n] | haplotypes[-1L, j] != haplotypes[-n, j])
    child <- cumsum(new)
    heads <- which(new)
    parent <- group[heads]
    allele <- haplotypes[heads, j]
    # Children of group g are the contiguous groups first[g]..first[g] + k[g] - 1.
    k <- tabulate(parent, max(group))
    first <- cumsum(k) - k + 1L
    m <- k[node]
    at <- rep.int(seq_along(node), m)
    kid <- first[node][at] + sequence(m) - 1L
    p <- pattern[at]
    a <- allele[kid]
    a1 <- allele1[p, j]
    ok <- is.na(a1) | a == a1 | a == allele2[p, j]
    pattern <- p[ok]
    node <- kid[ok]
    group <- child
  }
  list(pattern = pattern, row = match(node, group))
}

# The kept haplotypes and the complement of each in every pattern it is
# consistent with, as one matrix in lexicographic order.
with_complements <- function(kept_haps, patterns) {
  found <- consistent_pairs(kept_haps, patterns$allele1, patterns$allele2)
  rows <- found$row
  pattern <- found$pattern
  complement <- kept_haps[rows, , drop = FALSE]
  for (j in seq_len(ncol(kept_haps))) {
    a1 <- patterns$allele1[pattern, j]
    a2 <- patterns$allele2[pattern, j]
    swap <- !is.na(a1) & a1 != a2
    complement[swap, j] <- a1[swap] + a2[swap] - complement[swap, j]
  }
  all <- rbind(kept_haps, complement)
  code <- lex_rank(lapply(seq_len(ncol(all)), function(j) all[, j] - 1L), patterns$n_alleles)
  first <- match(seq_len(max(code)), code)
  haplotypes <- all[first, , drop = FALSE]
  dimnames(haplotypes) <- NULL
  haplotypes
}

# Every pair of the haplotypes consistent with each pattern, as a pair
# table grouped by pattern, ordered by hap1 and hap2; NULL when it would
# hold more than max_refine_pairs() rows. A consistent haplotype's partners
# are the consistent haplotypes that equal its complement at the typed
# markers (their bits there, its bits with the heterozygous ones flipped):
# each haplotype's typed bits are ranked together with the targets, and
# every haplotype meets the group of its target.
closed_pairs <- function(haplotypes, patterns, layout, masks) {
  bits <- haplotype_bits(haplotypes, layout)
  found <- consistent_pairs(haplotypes, patterns$allele1, patterns$allele2)
  p <- found$pattern
  n <- length(p)
  chunks <- seq_len(layout$n_chunks)
  own <- lapply(chunks, function(c) bitwAnd(bits[found$row, c], masks$typed[p, c]))
  target <- lapply(chunks, function(c) bitwXor(own[[c]], masks$het[p, c]))
  rank <- lex_rank(c(list(c(p, p) - 1L), Map(c, own, target)),
                   c(nrow(patterns$allele1), rep(2^30, layout$n_chunks)))
  key <- rank[seq_len(n)]
  wanted <- rank[n + seq_len(n)]
  counts <- tabulate(key, max(rank))
  size <- sum(as.double(counts[wanted]))
  if (size > max_refine_pairs()) return(NULL)
  before <- cumsum(counts) - counts
  members <- order(key)
  k <- counts[wanted]
  i <- rep.int(seq_len(n), k)
  j <- members[before[wanted][i] + sequence(k)]
  ok <- found$row[i] <= found$row[j]
  pattern <- p[i][ok]
  hap1 <- found$row[i][ok]
  hap2 <- found$row[j][ok]
  o <- order(pattern, hap1, hap2, method = "radix")
  list(pattern = pattern[o], hap1 = hap1[o], hap2 = hap2[o], haplotypes = haplotypes)
}

# Starting posteriors of a refit: each pair's probability under the
# previous frequencies, a haplotype new to the table taking the frequency
# of one copy among the counted subjects (as do those the previous fit had
# driven lower), normalised within each pattern.
start_posteriors <- function(pairs, previous_haps, previous_freq, total) {
  key <- function(h) do.call(paste, c(as.data.frame(h), sep = "\r"))
  freq <- previous_freq[match(key(pairs$haplotypes), key(previous_haps))]
  freq[is.na(freq)] <- 0
  freq <- pmax(freq, 1 / (2 * total))
  prob <- freq[pairs$hap1] * freq[pairs$hap2] * ifelse(pairs$hap1 == pairs$hap2, 1, 2)
  prob / rowsum(prob, pairs$pattern, reorder = TRUE)[pairs$pattern]
}
