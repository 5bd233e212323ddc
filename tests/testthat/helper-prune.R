# Fixtures and brute-force references of the pruning, clumping and tagging
# tests (test-ld-prune.R, test-ld-clump.R, test-tag-snps.R).

# Counts of n subjects at m markers with LD between neighbours, and ties
# built in: column 6 repeats column 5 (equal allele frequency, r^2 1),
# column 12 is column 11 with the other allele counted (equal minor allele
# frequency, r^2 1), and column 20 is monomorphic (r^2 undefined).
prune_fixture <- function(n = 80, m = 30, seed = 3) {
  g <- random_counts(n, m, missing = 0.03, seed = seed)
  if (m >= 6) g[, 6] <- g[, 5]
  if (m >= 12) g[, 12] <- 2L - g[, 11]
  if (m >= 20) g[, 20] <- 0L
  g
}

# The r^2 of every pair, from ld() over all pairs: NA where undefined and
# on the diagonal.
r2_square <- function(g) {
  r <- ld_matrix(ld(g), "r2")
  diag(r) <- NA
  unname(r)
}

# The rarer allele's count over twice the subjects typed.
minor_freq <- function(g, count = rep(1, nrow(g))) {
  a <- colSums(g * count, na.rm = TRUE)
  twice <- 2 * colSums((!is.na(g)) * count)
  pmin(a, twice - a) / twice
}

# Whether markers a and b lie within a window: on one chromosome, and
# fewer than 'window' columns apart (by markers) or at most 'window' apart
# in position (by distance).
in_window <- function(a, b, window, by, positions, chromosome) {
  same <- is.null(chromosome) || chromosome[a] == chromosome[b]
  same && if (by == "markers") abs(a - b) < window else abs(positions[a] - positions[b]) <= window
}

# Pruning one marker at a time: markers in order of priority (NA last),
# ties by position then column; kept when no kept marker within the window
# has r^2 above the threshold. Returns the kept columns and, per dropped
# column, the first kept marker that drops it.
prune_reference <- function(g, window, r2, by = "markers", positions = NULL, chromosome = NULL,
                            priority = NULL) {
  m <- ncol(g)
  R <- r2_square(g)
  if (is.null(priority)) priority <- minor_freq(g)
  tie <- if (is.null(positions)) rep(0, m) else positions
  taken <- order(-priority, tie, seq_len(m), na.last = TRUE)
  kept <- integer()
  by_kept <- rep(NA_integer_, m)
  for (x in taken) {
    drop <- NA_integer_
    for (k in kept) {
      if (in_window(x, k, window, by, positions, chromosome) && !is.na(R[x, k]) && R[x, k] > r2) {
        drop <- k
        break
      }
    }
    if (is.na(drop)) kept <- c(kept, x) else by_kept[x] <- drop
  }
  list(kept = sort(kept), by = by_kept, R = R)
}

# Greedy tagging recounted from scratch at every step: among the markers
# that may be tags, the one capturing most markers not yet captured (r^2 >=
# r2 within distance, itself included), ties to the higher mean r^2 of
# those (summed one at a time in column order), then the earlier position,
# then the earlier column.
tag_reference <- function(g, r2, positions = NULL, distance = Inf, include = integer(), exclude = integer(),
                          min_maf = 0, chromosome = NULL) {
  m <- ncol(g)
  R <- r2_square(g)
  maf <- minor_freq(g)
  ok <- !is.na(maf) & maf > 0 & maf >= min_maf
  near <- function(a, b) {
    (is.null(chromosome) || chromosome[a] == chromosome[b]) &&
      (is.infinite(distance) || abs(positions[a] - positions[b]) <= distance)
  }
  capture_r2 <- function(t, x) {
    if (!ok[t] || !ok[x]) return(NA_real_)
    if (t == x) return(1)
    if (near(t, x) && !is.na(R[t, x]) && R[t, x] >= r2) R[t, x] else NA_real_
  }
  C <- outer(seq_len(m), seq_len(m), Vectorize(capture_r2))
  captured <- logical(m)
  tags <- integer()
  for (t in include) {
    tags <- c(tags, t)
    captured[!is.na(C[t, ])] <- TRUE
  }
  tie <- if (is.null(positions)) rep(0, m) else positions
  repeat {
    best <- NULL
    for (t in setdiff(which(ok), c(exclude, tags))) {
      new <- which(!is.na(C[t, ]) & !captured)
      if (!length(new)) next
      s <- 0
      for (x in new) s <- s + C[t, x]
      key <- c(length(new), s / length(new), -tie[t], -t)
      if (is.null(best) || tie_greater(key, best$key)) best <- list(t = t, key = key)
    }
    if (is.null(best)) break
    tags <- c(tags, best$t)
    captured[!is.na(C[best$t, ])] <- TRUE
  }
  tag <- rep(NA_integer_, m)
  best_r2 <- rep(NA_real_, m)
  for (x in seq_len(m)) {
    if (x %in% tags) {
      tag[x] <- x
      best_r2[x] <- 1
      next
    }
    for (t in tags) {
      v <- C[t, x]
      if (!is.na(v) && (is.na(best_r2[x]) || v > best_r2[x])) {
        tag[x] <- t
        best_r2[x] <- v
      }
    }
  }
  list(tags = tags, tag = tag, r2 = best_r2, R = R)
}

# Lexicographic comparison of two keys.
tie_greater <- function(a, b) {
  d <- which(a != b)
  length(d) > 0L && a[d[1L]] > b[d[1L]]
}

# Clumping by the rules, one index at a time.
clump_reference <- function(g, p, positions, p1, p2, r2, distance, chromosome = NULL) {
  R <- r2_square(g)
  m <- ncol(g)
  in_clump <- logical(m)
  out <- list()
  for (x in order(p, positions, seq_len(m), na.last = NA)) {
    if (p[x] > p1 || in_clump[x]) next
    members <- integer()
    for (y in seq_len(m)) {
      if (y == x || in_clump[y] || is.na(p[y]) || p[y] > p2) next
      if (!is.null(chromosome) && chromosome[y] != chromosome[x]) next
      if (abs(positions[y] - positions[x]) > distance) next
      if (!is.na(R[x, y]) && R[x, y] >= r2) members <- c(members, y)
    }
    in_clump[c(x, members)] <- TRUE
    out[[length(out) + 1L]] <- list(index = x, members = members)
  }
  out
}

# PLINK files of a count matrix, with chromosomes and positions in the
# .bim file.
write_prune_plink <- function(g, chromosome, positions) {
  skip_if_not_installed("genio")
  skip_if_not_installed("BEDMatrix")
  subjects <- rownames(g)
  map <- data.frame(chr = chromosome, id = colnames(g), posg = 0, pos = positions, alt = "A", ref = "G")
  fam <- data.frame(fam = subjects, id = subjects, pat = 0, mat = 0, sex = 0, pheno = -9)
  prefix <- file.path(tempfile("prune"), "data")
  dir.create(dirname(prefix))
  genio::write_plink(prefix, t(g), bim = map, fam = fam, verbose = FALSE)
  prefix
}
