# Subjects whose phase is known: two haplotypes each drawn from `freq`
# over the rows of all_haplotypes(m), kept only when they differ at one
# marker at most, so that each subject has a single candidate pair. Returns
# the count genotypes and the labels of the two haplotypes.
known_phase <- function(n, freq, seed) {
  set.seed(seed)
  h <- all_haplotypes(round(log2(length(freq))))
  a <- sample.int(nrow(h), 3L * n, replace = TRUE, prob = freq)
  b <- sample.int(nrow(h), 3L * n, replace = TRUE, prob = freq)
  ok <- which(rowSums(h[a, , drop = FALSE] != h[b, , drop = FALSE]) <= 1L)[seq_len(n)]
  g <- h[a[ok], , drop = FALSE] + h[b[ok], , drop = FALSE]
  dimnames(g) <- list(NULL, paste0("M", seq_len(ncol(g))))
  labels <- apply(h, 1L, paste, collapse = "")
  list(genotypes = g, hap1 = labels[a[ok]], hap2 = labels[b[ok]])
}

# The dosages of haplotype `columns` (labels; "rare" pools the rest) in
# the known pairs, under an effect coding.
known_dosages <- function(data, columns, effect = "additive") {
  rare <- setdiff(unique(c(data$hap1, data$hap2)), columns)
  x <- vapply(columns, function(label) {
    set <- if (label == "rare") rare else label
    copies <- (data$hap1 %in% set) + (data$hap2 %in% set)
    switch(effect, additive = copies, dominant = (copies >= 1) + 0, recessive = (copies == 2) + 0)
  }, numeric(length(data$hap1)))
  matrix(x, ncol = length(columns), dimnames = list(NULL, make.names(columns)))
}

# Count genotypes in the allele form: two columns per marker holding "A"
# and "B", "B" (the second in sorted order) being the counted allele.
counts_to_alleles <- function(g) {
  cols <- lapply(seq_len(ncol(g)), function(j) {
    x <- g[, j]
    data.frame(ifelse(x == 2, "B", "A"), ifelse(x == 0, "A", "B"))
  })
  out <- do.call(cbind, cols)
  names(out) <- paste0(rep(colnames(g), each = 2), c(".1", ".2"))
  out
}
