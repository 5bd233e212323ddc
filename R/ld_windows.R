# What ld_prune(), ld_clump() and tag_snps() share: the genotypes of a
# matrix or of files, the chromosome and position of each marker, and the
# r^2 of the pairs within a window, counted by ld() a block of markers at a
# time and kept only where a predicate holds, so that memory follows the
# block and the pairs kept, not all the pairs counted.

# The genotypes: from files, the source that reads blocks of them; from a
# matrix, its count form read once. 'dots' are the further arguments of
# ld(): format, alleles and count are settled here, the rest (threads, ...)
# go to every call of ld().
window_source <- function(genotypes, dots, fn) {
  given <- names(dots) %||% rep("", length(dots))
  if (!all(nzchar(given))) {
    input_error("%s() passes its further arguments to ld(); name them (for instance threads = 2)", fn)
  }
  # Arguments ld() does not take are refused now, not only once a block
  # needs ld(); those that shape the pairs are this function's own.
  own <- intersect(given, c("genotypes", "max_lag", "positions", "max_distance", "intervals", "level"))
  if (length(own)) input_error("%s() sets '%s' of ld() itself; leave it out", fn, own[1L])
  unknown <- setdiff(given, names(formals(ld)))
  if (length(unknown)) input_error("unknown argument '%s': %s() passes only arguments of ld() on", unknown[1L], fn)
  format <- dots$format %||% c("auto", "counts", "alleles", "strings")
  rest <- dots[setdiff(given, c("format", "alleles", "count", "markers", "region", "samples"))]
  if (is_genotype_path(genotypes)) {
    source <- open_genotype_source(genotypes, dots$region, dots$samples)
    check_file_format(format)
    # LD is of biallelic markers: as ld() does, those of more alleles are
    # left out, and said so.
    chosen <- source_columns(dots$markers, source)
    many <- source$n_alleles[chosen] > 2L
    if (any(many)) {
      input_warning("%s() uses biallelic markers: %d of the %d markers of '%s' have more alleles and were skipped",
                    fn, sum(many), length(chosen), source$file)
    }
    view <- chosen[!many]
    count <- subject_counts(dots$count, source$subjects)
    return(list(file = source, view = view, markers = source$markers[view], positions = source$positions[view],
                chromosomes = source$chromosome[view], count = if (any(count != 1L)) count, rest = rest,
                ploidy = check_ploidy(dots$ploidy, source), ploidy_given = !is.null(dots$ploidy)))
  }
  if (!is.null(dots$markers) || !is.null(dots$region) || !is.null(dots$samples)) {
    input_error("'markers', 'region' and 'samples' choose markers and subjects of a genotype file; for a matrix, give its columns and rows")
  }
  geno <- ld_genotypes(genotypes, format, dots$alleles, dots$count)
  subjects <- rownames(geno$counts) %||% as.character(seq_len(nrow(geno$counts)))
  ploidy <- check_ploidy(dots$ploidy, list(subjects = subjects))
  # Heterozygous calls of haploid subjects are set missing once, here, and
  # counts of one copy per haploid allele refused, as a fit does.
  if (!is.null(ploidy)) {
    geno$counts <- haploid_calls(list(counts = geno$counts, subjects = subjects, markers = geno$markers), ploidy,
                                 table = TRUE)$counts
  }
  list(counts = geno$counts, markers = geno$markers, count = if (any(geno$count != 1L)) geno$count,
       rest = rest, ploidy = ploidy, ploidy_given = TRUE)
}

# The counts of some markers, with the subjects' ploidy over them: as
# given, or as a file says (haploid VCF calls, males on X outside its
# pseudo-autosomal regions); NULL when every subject is diploid.
window_counts <- function(src, cols) {
  if (is.null(src$file)) return(list(counts = src$counts[, cols, drop = FALSE], ploidy = src$ploidy))
  block <- source_counts(src$file, src$view[cols])
  ploidy <- if (src$ploidy_given) src$ploidy
            else haploid_ploidy(source_haploid(src$file, src$view[cols], block$calls), NULL, NULL)
  list(counts = block$counts, ploidy = if (any(ploidy == 1L)) ploidy)
}

# The minor allele frequency among the subjects typed (weighted by their
# counts): the rarer allele's count over twice the subjects typed, so that
# counting either allele gives the same bits; NaN where none is typed.
window_maf <- function(counts, count, ploidy = NULL) {
  typed <- !is.na(counts)
  # A haploid subject's allele (coded 0 or 2) is one copy of the two a
  # diploid subject is typed for.
  if (!is.null(ploidy)) {
    half <- ifelse(ploidy == 1L, 0.5, 1)
    counts <- counts * half
    typed <- typed * half
  }
  if (!is.null(count)) {
    counts <- counts * count
    typed <- typed * count
  }
  alleles <- colSums(counts, na.rm = TRUE)
  twice <- 2 * colSums(typed)
  pmin(alleles, twice - alleles) / twice
}

# One value per marker, from a vector named by marker (matched by name;
# names beyond the markers are ignored, a marker named twice is refused,
# and markers without a name get NA when 'partial', else are refused) or
# from one in the order of the markers.
marker_values <- function(x, markers, arg, partial = FALSE) {
  keys <- names(x)
  m <- length(markers)
  if (!is.null(keys) && !all(is.na(keys) | keys == "")) {
    keys <- enc2utf8(keys)
    at <- match(markers, keys)
    if (all(is.na(at))) input_error("'%s' is named, but no name is that of a marker (the first marker is '%s')", arg, markers[1L])
    if (anyNA(at) && !partial) {
      j <- first_bad(is.na(at))
      input_error("'%s' is named but has no element named '%s' (marker %d)", arg, markers[j], j)
    }
    again <- duplicated(keys) & keys %in% markers
    if (any(again)) input_error("'%s' names marker '%s' twice", arg, keys[first_bad(again)])
    return(list(values = unname(x[at]), at = at))
  }
  check_length(x, arg, m, sprintf("there are %d markers", m))
  list(values = unname(x), at = seq_len(m))
}

# Chromosome runs: markers of one chromosome lie next to each other, so a
# run is a range of columns. Returns the run of each marker (1, 2, ...) and
# the chromosome labels, or a single run where no chromosome is known.
window_chromosomes <- function(chromosome, src) {
  markers <- src$markers
  m <- length(markers)
  if (is.null(chromosome)) {
    chromosome <- src$chromosomes
    if (is.null(chromosome)) return(list(run = rep.int(1L, m), label = NULL))
    at <- seq_len(m)
  } else {
    if (is.factor(chromosome)) chromosome <- stats::setNames(as.character(chromosome), names(chromosome))
    if (!is.atomic(chromosome) || is.object(chromosome) || !(is.character(chromosome) || is.numeric(chromosome))) {
      input_error("'chromosome' must be a character or numeric vector, not %s", class(chromosome)[1L])
    }
    matched <- marker_values(chromosome, markers, "chromosome")
    chromosome <- matched$values
    at <- matched$at
  }
  chromosome <- as.character(chromosome)
  bad <- is.na(chromosome)
  if (any(bad)) {
    j <- first_bad(bad)
    input_error("'chromosome' must not be NA; element %d (marker '%s') is", at[j], markers[j])
  }
  start <- c(TRUE, chromosome[-1L] != chromosome[-m])
  again <- start & duplicated(chromosome)
  if (any(again)) {
    j <- first_bad(again)
    input_error(paste("the markers of chromosome '%s' are not next to each other: marker '%s' (column %d)",
                      "follows another chromosome; order the markers by chromosome and position"),
                chromosome[j], markers[j], j)
  }
  list(run = cumsum(start), label = chromosome)
}

# Positions, given or the file's, non-decreasing within each chromosome;
# NULL where none are given and the file's cannot serve ('need' then says
# what needs them).
window_positions <- function(positions, src, run, need = NULL) {
  markers <- src$markers
  if (is.null(positions)) {
    p <- src$positions
    usable <- !is.null(p) && all(is.finite(p)) && !any(diff(p) < 0 & diff(run) == 0)
    if (usable) return(as.double(p))
    if (!is.null(need)) {
      input_error("%s needs 'positions'%s", need,
                  if (is.null(p)) "" else ": the file's positions are not numbers in order along each chromosome")
    }
    return(NULL)
  }
  if (!is.numeric(positions) || is.object(positions)) {
    input_error("'positions' must be numeric, not %s", class(positions)[1L])
  }
  matched <- marker_values(positions, markers, "positions")
  p <- as.double(matched$values)
  bad <- !is.finite(p)
  if (any(bad)) {
    j <- first_bad(bad)
    input_error("'positions' must be finite; element %d (marker '%s') is %s", matched$at[j], markers[j], format(p[j]))
  }
  back <- diff(p) < 0 & diff(run) == 0
  if (any(back)) {
    j <- first_bad(back) + 1L
    input_error(paste("'positions' must not decrease along the markers of a chromosome; element %d (marker '%s')",
                      "is %s, below %s of marker '%s' before it: order the markers by position"),
                matched$at[j], markers[j], format(p[j]), format(p[j - 1L]), markers[j - 1L])
  }
  p
}

# Marker numbers from names or column numbers, for include and exclude.
window_markers <- function(x, markers, arg) {
  if (is.null(x)) return(integer())
  cols <- if (is.character(x)) match(x, markers) else if (is.numeric(x) && !is.object(x)) x
  if (is.null(cols)) input_error("'%s' must name markers or give their columns, not %s", arg, class(x)[1L])
  bad <- is.na(cols) | cols != trunc(cols) | cols < 1 | cols > length(markers)
  if (any(bad)) {
    j <- first_bad(bad)
    input_error("'%s' element %d (%s) is not a marker of 'genotypes'", arg, j, format(x[j]))
  }
  unique(as.integer(cols))
}

# The pairs of markers 'cols' (ascending column numbers; all markers by
# default) within the same chromosome run, 'lag' columns of 'cols' and
# 'distance' apart (either may be NULL; a lag of 0 pairs none), whose r^2 from ld() is defined and
# satisfies 'keep'. Returns the pairs' columns i < j and their r2, and the
# minor allele frequency of every marker of 'cols'. Each run is
# read a block of markers at a time with the partners of the block's last
# marker; ld() pairs every column it reads, so the partners' own pairs are
# counted and dropped. Blocks hold at least four times the longest reach,
# so that this is at most an eighth more than the pairs kept, unless the
# block's pairs would then take more than an eighth of the memory allowed.
# 'block_size' sets the markers per block instead. Pairs that would take
# more than the memory allowed in one call are refused, naming 'limit'.
window_pairs <- function(src, keep, lag = NULL, distance = NULL, positions = NULL, run,
                         cols = seq_along(src$markers), block_size = NULL, limit = "'distance'") {
  pieces <- list()
  maf <- rep(NA_real_, length(src$markers))
  for (r in unique(run[cols])) {
    rc <- cols[run[cols] == r]
    k <- length(rc)
    pos <- positions[rc]
    last <- if (identical(lag, 0L)) seq_len(k)
      else if (is.null(lag) && is.null(distance)) rep.int(k, k)
      else ld_partners(k, lag, pos, distance)
    reach <- max(last - seq_len(k))
    block <- block_size %||% window_block(k, reach)
    for (a in seq.int(1L, k, by = block)) {
      b <- min(a + block - 1L, k)
      hi <- max(b, last[b])
      read <- window_counts(src, rc[a:hi])
      counts <- read$counts
      maf[rc[a:b]] <- window_maf(counts[, seq_len(b - a + 1L), drop = FALSE], src$count, read$ploidy)
      if (hi == a || all(last[a:b] == a:b)) next
      # ld() pairs column i of the block with i + 1, ..., its last partner,
      # in this order.
      n_read <- hi - a + 1L
      within <- ld_partners(n_read, lag, if (!is.null(pos)) pos[a:hi], distance)
      if (is.null(lag) && is.null(distance)) within <- rep.int(n_read, n_read)
      window_size_check(within, rc[a], rc[hi], src$markers, limit)
      rest <- src$rest
      rest$ploidy <- read$ploidy
      out <- window_ld(src, c(list(counts, max_lag = lag, positions = if (!is.null(distance)) pos[a:hi],
                                   max_distance = distance, format = "counts", count = src$count), rest))
      i <- rep.int(seq_len(n_read), within - seq_len(n_read))
      if (length(i) != nrow(out)) stop("internal error: ld() gave ", nrow(out), " pairs, not ", length(i))
      j <- sequence(within - seq_len(n_read), from = seq_len(n_read) + 1L)
      r2 <- out$r2
      take <- which(i <= b - a + 1L & !is.na(r2))
      take <- take[keep(r2[take])]
      pieces[[length(pieces) + 1L]] <- list(i = rc[a - 1L + i[take]], j = rc[a - 1L + j[take]], r2 = r2[take])
    }
  }
  list(i = unlist(lapply(pieces, `[[`, "i"), use.names = FALSE) %||% integer(),
       j = unlist(lapply(pieces, `[[`, "j"), use.names = FALSE) %||% integer(),
       r2 = unlist(lapply(pieces, `[[`, "r2"), use.names = FALSE) %||% double(),
       maf = maf)
}

# ld() of a block. A matrix was read whole before its blocks, and has had
# its reading's warnings then: the blocks' own would repeat them.
window_ld <- function(src, args) {
  if (!is.null(src$file)) return(do.call(ld, args))
  withCallingHandlers(do.call(ld, args),
                      tolvane_input_warning = function(w) invokeRestart("muffleWarning"))
}

# The pairs of one call of ld() must fit in the memory allowed.
window_size_check <- function(within, first, last, markers, limit) {
  n_pairs <- sum(as.double(within) - seq_along(within))
  if (n_pairs * ld_pair_bytes <= max_memory()) return(invisible())
  size_error(paste("the pairs within reach of each other among markers '%s' to '%s' of one chromosome number %s,",
                   "whose r^2 would take about %s at once, more than %s: give a smaller %s"),
             markers[first], markers[last], format(n_pairs, big.mark = ",", scientific = FALSE),
             bytes_text(n_pairs * ld_pair_bytes), memory_limit_text(), limit)
}

# Markers per block of a run of k markers whose pairs reach up to 'reach'
# columns ahead.
window_block <- function(k, reach) {
  if (reach == 0L || reach == k - 1L) return(k)
  cap <- floor(max_memory() / 8 / (ld_pair_bytes * reach))
  as.integer(min(k, max(64, min(max(512, 4 * reach), cap))))
}

# A threshold of r^2: a number from 0 to 1.
check_r2_threshold <- function(x, arg = "r2") {
  x <- check_number(x, arg, lower = 0)
  if (x > 1) input_error("'%s' must be 1 or less, not %s", arg, format(x))
  x
}
