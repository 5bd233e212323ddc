# Progressive insertion for many markers: full enumeration grows as
# 2^h 4^k, so the markers are taken a block at a time. The first block is
# enumerated and fitted in full. Before each further block the fit is
# pruned: a haplotype is kept when its frequency is at least min_freq or it
# belongs to the most likely pair of some pattern (so that no pattern is
# left without pairs), and a pattern keeps the candidate pairs both of
# whose haplotypes are kept. The kept pairs are extended by every
# completion of the next block and refitted.
#
# Starting posteriors of a block: each kept pair's posterior, renormalised
# within its pattern, shared equally among its extensions; further random
# starts, as in a full fit, draw posteriors within each pattern. The
# posterior mass that pruning drops is a share of the counted subjects':
# one less the product of the shares each pruning keeps.
#
# Every table is closed: a pattern holds every pair of the table's
# haplotypes consistent with it. The first block is enumerated in full;
# pruning keeps a pattern's pairs of kept haplotypes, which by induction are
# all its pairs over them; a block adds every completion of the pattern to
# each, and a pair of extended haplotypes consistent with the pattern has
# a kept prefix pair and a completion. Frequencies are 0 off the table, so
# its log-likelihood is the genotype log-likelihood of the frequencies
# returned, over the full candidate set. Pruning loses haplotypes, not
# pairs: refinement (progressive_refine.R) seeks them back.
#
# Which haplotypes survive depends on the order the markers come in, and
# over many markers the two orders can end on maxima several units apart:
# the markers are inserted in both orders and the fit of higher
# log-likelihood is kept (the first on a tie), so that reversing the
# markers finds the same maximum. Passes add up over both, and both draw
# on one budget of `max_passes` (the reverse order runs only if passes are
# left); the fit is converged when every fit of both converged.
fit_progressive <- function(patterns, settings, labels, tracker, budget = pass_budget(settings$max_passes)) {
  if (settings$min_freq == 0) check_unpruned_size(patterns)
  forward <- progressive_path(patterns, settings, labels, tracker, budget)
  forward$em$refined$order <- "forward"
  if (length(patterns$n_alleles) <= settings$block_size || forward$em$interrupted || budget$left < 1L) {
    return(unverified_unless_converged(forward))
  }
  backward <- reverse_path(progressive_path(reverse_markers(patterns), settings, labels, tracker, budget))
  backward$em$refined$order <- "reverse"
  chosen <- if (!backward$em$interrupted && backward$em$loglik > forward$em$loglik) backward else forward
  chosen$em$n_pass <- forward$em$n_pass + backward$em$n_pass
  chosen$em$converged <- forward$em$converged && backward$em$converged
  chosen$em$interrupted <- backward$em$interrupted
  unverified_unless_converged(chosen)
}

# The last block's point may pass the check of maxima although an earlier
# block, or the other order, ran out of passes: the path that led there
# was cut, and the fit, not converged, is not called verified.
unverified_unless_converged <- function(path) {
  if (!path$em$converged && identical(path$em$maximum, "verified")) {
    path$em$maximum <- "not verified"
    path$em$maximum_note <- "EM did not converge in every block of progressive insertion"
  }
  path
}

# The fits a progressive fit budgets for progress: every block and every
# round of refinement, in both orders when there is more than one block.
progressive_fits <- function(n_markers, block_size) {
  blocks <- ceiling(n_markers / block_size)
  (blocks + max_refine_rounds + 1L) * (if (blocks > 1L) 2L else 1L)
}

# The patterns with their markers in reverse order.
reverse_markers <- function(patterns) {
  m <- rev(seq_along(patterns$n_alleles))
  patterns$allele1 <- patterns$allele1[, m, drop = FALSE]
  patterns$allele2 <- patterns$allele2[, m, drop = FALSE]
  patterns$n_alleles <- patterns$n_alleles[m]
  patterns
}

# A fit over reversed markers, turned back: haplotype columns reversed and
# rows put back in lexicographic order, pairs renumbered and reordered by
# pattern, hap1 and hap2, frequencies and posteriors following them.
reverse_path <- function(path) {
  h <- path$pairs$haplotypes
  m <- rev(seq_len(ncol(h)))
  h <- h[, m, drop = FALSE]
  code <- lex_rank(lapply(seq_len(ncol(h)), function(j) h[, j] - 1L), rep(max(h), ncol(h)))
  haplotypes <- h
  haplotypes[code, ] <- h
  a <- code[path$pairs$hap1]
  b <- code[path$pairs$hap2]
  hap1 <- pmin(a, b)
  hap2 <- pmax(a, b)
  o <- order(path$pairs$pattern, hap1, hap2, method = "radix")
  em <- path$em
  em$pair_post <- em$pair_post[o]
  em$hap_freq[code] <- em$hap_freq
  list(pairs = list(pattern = path$pairs$pattern[o], hap1 = hap1[o], hap2 = hap2[o], haplotypes = haplotypes),
       em = em)
}

# Blocks in the order given, then refinement.
progressive_path <- function(patterns, settings, labels, tracker, budget) {
  n_markers <- length(patterns$n_alleles)
  blocks <- split(seq_len(n_markers), ceiling(seq_len(n_markers) / settings$block_size))
  count <- patterns$count
  total <- sum(as.double(count))
  pairs <- empty_pairs(length(count))
  post <- rep(1, length(count))
  kept_share <- 1
  passes <- 0L
  converged <- TRUE
  em <- NULL
  for (block in blocks) {
    if (!is.null(em)) {
      kept <- kept_pairs(pairs, em, settings$min_freq)
      # The share of the subjects' posterior mass that survives every
      # pruning is the product of the shares each pruning keeps.
      kept_share <- kept_share * (1 - sum(count[pairs$pattern[!kept]] * em$pair_post[!kept]) / total)
      pairs <- subset_pairs(pairs, kept)
      post <- em$pair_post[kept]
      post <- post / rowsum(post, pairs$pattern, reorder = TRUE)[pairs$pattern]
    }
    check_block_size(pairs, patterns, block)
    extended <- extend_pairs(pairs, patterns$allele1[, block, drop = FALSE],
                             patterns$allele2[, block, drop = FALSE], patterns$n_alleles[block])
    shares <- tabulate(extended$from, length(pairs$pattern))
    start <- post[extended$from] / shares[extended$from]
    pairs <- extended
    em <- fit_pairs(pairs, count, settings, start, labels, tracker, budget)
    passes <- passes + em$n_pass
    converged <- converged && em$converged
    if (em$interrupted) break
  }
  refined <- if (em$interrupted) NULL else refine_progressive(pairs, em, patterns, settings, labels, tracker, budget)
  if (!is.null(refined)) {
    pairs <- refined$pairs
    em <- refined$em
    passes <- passes + refined$passes
    converged <- converged && refined$converged
  }
  # The passes of every block; converged when every block converged.
  em$n_pass <- passes
  em$converged <- converged
  em$dropped_mass <- max(0, 1 - kept_share)
  em$refined <- if (is.null(refined)) list(rounds = 0L, gain = 0, last_gain = 0, score = NA_real_) else refined[c("rounds", "gain", "last_gain", "score")]
  list(pairs = pairs, em = em)
}

# Pairs both of whose haplotypes are frequent enough, or belong to a
# pattern's most likely pair.
kept_pairs <- function(pairs, em, min_freq) {
  keep <- em$hap_freq >= min_freq
  best <- best_rows(pairs$pattern, em$pair_post)
  keep[pairs$hap1[best]] <- TRUE
  keep[pairs$hap2[best]] <- TRUE
  keep[pairs$hap1] & keep[pairs$hap2]
}

# The kept rows, with the haplotypes they use renumbered in their order.
subset_pairs <- function(pairs, kept) {
  used <- sort(unique(c(pairs$hap1[kept], pairs$hap2[kept])))
  list(pattern = pairs$pattern[kept], hap1 = match(pairs$hap1[kept], used),
       hap2 = match(pairs$hap2[kept], used), haplotypes = pairs$haplotypes[used, , drop = FALSE])
}

# The rows a block would build, counted before any is: a kept pair of
# distinct haplotypes takes every ordered completion of the block, a pair of
# equal ones the unordered completions; the block's own table of completions
# holds every ordered completion of every pattern. The larger of the two,
# at the bytes per pair of full enumeration (fit_size.R), must fit in the
# memory allowed.
check_block_size <- function(pairs, patterns, block) {
  a1 <- patterns$allele1[, block, drop = FALSE]
  a2 <- patterns$allele2[, block, drop = FALSE]
  unordered <- count_pairs(a1, a2, patterns$n_alleles[block])
  ordered <- ordered_completions(a1, a2, patterns$n_alleles[block])
  p <- pairs$pattern
  rows <- sum(ifelse(pairs$hap1 == pairs$hap2, unordered[p], ordered[p]))
  size <- max(rows, sum(ordered[unique(p)]))
  bytes <- exact_pair_bytes * size
  if (bytes > max_memory()) {
    size_error(paste(
      "progressive insertion would build %s candidate pairs at markers %d..%d, about %s of",
      "memory, more than %s; raise 'min_freq' or lower 'block_size'"
    ), format(size, big.mark = ",", scientific = FALSE), block[1L], block[length(block)],
    bytes_text(bytes), memory_limit_text())
  }
}

# With min_freq = 0 every haplotype is kept, so the last block holds every
# candidate pair, as full enumeration does: known before the first block,
# and refused then rather than after the blocks before it have run.
check_unpruned_size <- function(patterns) {
  n_pairs <- count_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles)
  bytes <- exact_fit_bytes(patterns, n_pairs)
  if (!exact_fits(bytes)) {
    size_error(paste(
      "with min_freq = 0 progressive insertion keeps every haplotype and builds every candidate pair:",
      "%s pairs, about %s of memory, more than %s; raise 'min_freq'"
    ), format(sum(n_pairs), big.mark = ",", scientific = FALSE), bytes_text(bytes), memory_limit_text())
  }
}

# Ordered completions of each pattern (row) over a block: 2 per heterozygous
# marker, A^2 per missing marker of A alleles.
ordered_completions <- function(allele1, allele2, n_alleles) {
  ordered <- rep(1, nrow(allele1))
  for (j in seq_along(n_alleles)) {
    factor <- ifelse(allele1[, j] != allele2[, j], 2, 1)
    factor[is.na(allele1[, j])] <- as.double(n_alleles[j])^2
    ordered <- ordered * factor
  }
  ordered
}
