# LD of the markers of a PLINK file, a block of markers at a time, so that
# memory follows the block and not the file. A block of markers a..b is read
# with its partners up to the last partner of b (partners only grow along
# the markers), and gives the pairs whose first marker lies in a..b; the
# blocks' pairs, in order, are the pairs of the whole file.
ld_file <- function(path, max_lag, positions, max_distance, format, alleles, count, intervals, level,
                    block = plink_block_markers) {
  source <- open_plink(path)
  check_plink_format(format)
  m <- length(source$markers)
  if (m < 2L) input_error("'genotypes' names PLINK files of %d marker; ld() needs two or more", m)
  if (is.null(max_lag) && is.null(max_distance) && m > block) {
    input_error(paste("'genotypes' names PLINK files of %d markers: give 'max_lag' or 'max_distance',",
                      "so that ld() reads them a block at a time"), m)
  }
  if (!is.null(max_distance)) need_plink_positions(source, positions, "'max_distance'")
  positions <- marker_positions(positions %||% plink_positions(source), source$markers)
  last <- ld_partners(m, max_lag, positions, max_distance)
  starts <- seq.int(1L, m, by = block)
  check_ld_size(last, positions, ld_file_pair_bytes, ld_pair_bytes * max(ld_block_pairs(starts, block, last)))
  if (!is.null(alleles) && (!is.matrix(alleles) || nrow(alleles) != m)) {
    input_error("'alleles' must be a matrix of one row per marker of the PLINK files (%d)", m)
  }
  parts <- lapply(starts, function(a) {
    b <- min(a + block - 1L, m)
    lo <- min(a, m - 1L)
    cols <- lo:max(b, last[b], lo + 1L)
    counts <- plink_counts(source, cols)
    out <- ld(counts$counts, max_lag = max_lag, positions = positions[cols], max_distance = max_distance,
              format = "counts", alleles = if (is.null(alleles)) counts$alleles else alleles[cols, , drop = FALSE],
              count = count, intervals = intervals, level = level)
    own <- (a:b) - lo + 1L
    first <- match(out$marker1, source$markers[cols])
    list(pairs = structure(out[first >= own[1L] & first <= own[length(own)], , drop = FALSE], class = "data.frame"),
         typed = attr(out, "n_typed")[own], freq = attr(out, "allele_freq")[own],
         counted = attr(out, "counted")[own], attributes = attributes(out))
  })
  pairs <- do.call(rbind, lapply(parts, `[[`, "pairs"))
  rownames(pairs) <- NULL
  kept <- parts[[1L]]$attributes
  kept[c("names", "row.names", "class")] <- NULL
  kept$markers <- source$markers
  kept$counted <- unlist(lapply(parts, `[[`, "counted"), use.names = FALSE)
  kept$n_typed <- unlist(lapply(parts, `[[`, "typed"), use.names = FALSE)
  kept$allele_freq <- unlist(lapply(parts, `[[`, "freq"), use.names = FALSE)
  kept$positions <- positions
  kept$file <- source$prefix
  do.call(structure, c(list(pairs, class = c("tolvane_ld", "data.frame")), kept))
}

check_plink_format <- function(format) {
  if (!is.null(format) && !identical(format, c("auto", "counts", "alleles", "strings")) &&
      !(is.character(format) && length(format) == 1L && format %in% c("auto", "counts"))) {
    input_error("PLINK files hold the count form; 'format' must be \"counts\" or left out")
  }
  invisible()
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
