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
# one less the product of the shares each pruning keeps. The log-likelihood is that of the retained pairs: a
# lower bound on that of the genotypes.
fit_progressive <- function(patterns, settings, labels, tracker) {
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
    extended <- extend_pairs(pairs, patterns$allele1[, block, drop = FALSE],
                             patterns$allele2[, block, drop = FALSE], patterns$n_alleles[block])
    if (length(extended$pattern) > max_exact_pairs()) {
      input_error(paste(
        "progressive insertion reached %s candidate pairs at markers %d..%d; raise 'min_freq'",
        "or lower 'block_size'"
      ), format(length(extended$pattern), big.mark = ","), block[1L], block[length(block)])
    }
    shares <- tabulate(extended$from, length(pairs$pattern))
    start <- post[extended$from] / shares[extended$from]
    pairs <- extended
    em <- fit_pairs(pairs, count, settings, start, labels, tracker)
    passes <- passes + em$n_pass
    converged <- converged && em$converged
    if (em$interrupted) break
  }
  refined <- if (em$interrupted) NULL else refine_progressive(pairs, em, patterns, settings, labels, tracker)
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
  em$refined <- refined[c("rounds", "gain", "last_gain")]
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
