# LD of the markers of a genotype file, a block of markers at a time, so
# that memory follows the block and not the file. A block of markers a..b is
# read with its partners up to the last partner of b (partners only grow
# along the markers), and gives the pairs whose first marker lies in a..b;
# the blocks' pairs, in order, are the pairs of the whole file. Their count
# is known beforehand, so the result's columns are allocated once and each
# block fills its rows: the peak is the result and one block. LD is of
# biallelic markers: those of more alleles are left out, and said so.
ld_file <- function(path, max_lag, positions, max_distance, format, alleles, count, intervals, level,
                    block = source_block_markers, markers = NULL, region = NULL, samples = NULL, ploidy = NULL,
                    chromosome = NULL) {
  source <- open_genotype_source(path, region, samples)
  given <- !is.null(ploidy)
  ploidy <- check_ploidy(ploidy, source)
  check_file_format(format)
  chosen <- source_columns(markers, source)
  many <- source$n_alleles[chosen] > 2L
  if (any(many)) {
    input_warning(paste("ld() computes LD of biallelic markers: %d of the %d markers of '%s' have more",
                        "alleles and were skipped (the first '%s')"),
                  sum(many), length(chosen), source$file, source$markers[chosen[first_bad(many)]])
  }
  view <- chosen[!many]
  marker_names <- source$markers[view]
  m <- length(view)
  if (m < 2L) input_error("'genotypes' names a file of %d biallelic marker%s; ld() needs two or more", m,
                          if (m == 1L) "" else "s")
  if (is.null(max_lag) && is.null(max_distance) && m > block) {
    input_error(paste("'genotypes' names a file of %d markers: give 'max_lag' or 'max_distance',",
                      "so that ld() reads them a block at a time"), m)
  }
  # Pairs within a limit stay on their chromosome, the file's or those of
  # 'chromosome'; the file's positions then need only be in order along
  # each chromosome.
  chrom <- ld_chromosomes(chromosome, marker_names, if (is.null(chromosome)) source$chromosome[view])
  if (is.null(chrom$label)) {
    if (!is.null(max_distance)) need_source_positions(view_source(source, view), positions, "'max_distance'")
    positions <- marker_positions(positions %||% source_positions(view_source(source, view)), marker_names)
  } else {
    positions <- if (!is.null(positions)) ld_positions(positions, marker_names, chrom)
                 else window_positions(NULL, list(markers = marker_names, positions = source$positions[view]), chrom$run,
                                       need = if (!is.null(max_distance)) "'max_distance'")
  }
  last <- ld_partners(m, max_lag, positions, max_distance, chrom$run)
  starts <- seq.int(1L, m, by = block)
  check_ld_size(last, if (is.null(chrom$label)) positions, ld_file_pair_bytes,
                ld_pair_bytes * max(ld_block_pairs(starts, block, last)))
  if (!is.null(alleles) && (!is.matrix(alleles) || nrow(alleles) != m)) {
    input_error("'alleles' must be a matrix of one row per marker of the file (%d, biallelic)", m)
  }
  # Rows before the pairs of marker i: the pairs of markers 1 .. i - 1.
  before <- c(0, cumsum(as.double(last) - seq_len(m)))
  columns <- NULL
  per_marker <- list(counted = vector("list", length(starts)), typed = vector("list", length(starts)),
                     freq = vector("list", length(starts)))
  haploid_calls <- vector("list", length(starts))
  for (k in seq_along(starts)) {
    a <- starts[k]
    b <- min(a + block - 1L, m)
    lo <- min(a, m - 1L)
    cols <- lo:max(b, last[b], lo + 1L)
    counts <- source_counts(source, view[cols])
    # Blocks with haploid subjects (given, or as the file says) take ld_ploidy.R.
    haploid <- if (!given || !is.null(ploidy)) ld_file_haploid(source, view[cols], counts, ploidy)
    out <- if (!is.null(haploid)) {
      ld_file_haploid_block(counts$counts, haploid, if (is.null(alleles)) counts$alleles else alleles[cols, , drop = FALSE],
                            count, max_lag, positions[cols], max_distance, intervals, offset = cols[1L] - 1L)
    } else {
      ld(counts$counts, max_lag = max_lag, positions = positions[cols], max_distance = max_distance,
         format = "counts", alleles = if (is.null(alleles)) counts$alleles else alleles[cols, , drop = FALSE],
         count = count, intervals = intervals, level = level,
         chromosome = if (!is.null(chrom$label)) chrom$label[cols])
    }
    haploid_calls[[k]] <- attr(out, "haploid_calls")
    own <- (a:b) - lo + 1L
    first <- match(out$marker1, marker_names[cols])
    rows <- which(first >= own[1L] & first <= own[length(own)])
    if (is.null(columns)) {
      # The pairs' chromosome columns are the file's, added at the end,
      # whether or not this block spans several chromosomes.
      values <- setdiff(names(out), c("chromosome", "chromosome1", "chromosome2"))
      columns <- lapply(unclass(out)[values], function(x) x[rep(NA_integer_, before[m + 1L])])
      kept <- attributes(out)
    }
    at <- before[a] + seq_along(rows)
    for (j in values) columns[[j]][at] <- out[[j]][rows]
    per_marker$counted[[k]] <- attr(out, "counted")[own]
    per_marker$typed[[k]] <- attr(out, "n_typed")[own]
    per_marker$freq[[k]] <- attr(out, "allele_freq")[own]
  }
  warn_haploid_calls(haploid_calls)
  if (!is.null(chrom$label)) {
    pair_chrom <- ld_chromosome_columns(chrom$label, match(columns$marker1, marker_names),
                                        match(columns$marker2, marker_names), max_lag, max_distance, marker_names)
    columns <- c(columns[c("marker1", "marker2")], pair_chrom, columns[setdiff(names(columns), c("marker1", "marker2"))])
  }
  pairs <- structure(columns, class = "data.frame", row.names = .set_row_names(before[m + 1L]))
  kept[c("names", "row.names", "class", "haploid_calls")] <- NULL
  kept$markers <- marker_names
  kept$counted <- unlist(per_marker$counted, use.names = FALSE)
  kept$n_typed <- unlist(per_marker$typed, use.names = FALSE)
  kept$allele_freq <- unlist(per_marker$freq, use.names = FALSE)
  kept$positions <- positions
  kept$chromosomes <- chrom$label
  kept$file <- source$file
  do.call(structure, c(list(pairs, class = c("tolvane_ld", "data.frame")), kept))
}

# The source's description kept to the markers `view`, for the positions.
view_source <- function(source, view) {
  source$markers <- source$markers[view]
  source$positions <- source$positions[view]
  source
}

# The pairs that ld() computes for each block: those among the block's
# columns read (its markers and their partners), partners capped at the
# last column read.
ld_block_pairs <- function(starts, block, last) {
  m <- length(last)
  vapply(starts, function(a) {
    b <- min(a + block - 1L, m)
    lo <- min(a, m - 1L)
    hi <- max(b, last[b], lo + 1L)
    i <- lo:hi
    sum(pmin(as.double(last[i]), hi) - i)
  }, 0)
}
