# Genotypes in PLINK binary files (.bed, .bim, .fam), read a range of
# markers at a time through BEDMatrix, which maps the .bed file into memory
# and decodes only the columns asked for: peak memory follows the markers
# read, not the file. BEDMatrix counts the first allele of each marker's
# .bim line, so that allele is the counted one and the second the other.

# A single string that names a .bed file or the prefix of the three files.
is_plink_path <- function(x) is.character(x) && length(x) == 1L && is.null(dim(x))

open_plink <- function(path, arg = "genotypes") {
  if (is.na(path) || !nzchar(path)) input_error("'%s' is an empty file name", arg)
  prefix <- sub("\\.(bed|bim|fam)$", "", path)
  files <- paste0(prefix, c(".bed", ".bim", ".fam"))
  absent <- !file.exists(files)
  if (any(absent)) {
    input_error("'%s' names PLINK files '%s', but %s not found", arg, prefix,
                paste0("'", basename(files[absent]), "'", collapse = " and "))
  }
  if (!requireNamespace("BEDMatrix", quietly = TRUE)) {
    input_error("reading PLINK files needs the package BEDMatrix: install.packages(\"BEDMatrix\")")
  }
  bim <- utils::read.table(files[2L], header = FALSE, colClasses = "character", comment.char = "",
                           col.names = c("chr", "marker", "cm", "position", "counted", "other"))
  positions <- suppressWarnings(as.double(bim$position))
  bed <- tryCatch(suppressMessages(BEDMatrix::BEDMatrix(prefix, simple_names = TRUE)),
                  error = function(e) input_error("'%s': the PLINK files '%s' cannot be read: %s", arg, prefix,
                                                   conditionMessage(e)))
  list(prefix = normalizePath(prefix, mustWork = FALSE), bed = bed, markers = bim$marker,
       positions = positions, alleles = cbind(bim$other, bim$counted), subjects = rownames(bed),
       chromosomes = bim$chr)
}

# Marker indices from numbers or names of the file's markers.
plink_columns <- function(markers, source, arg = "markers") {
  if (is.null(markers)) return(seq_along(source$markers))
  cols <- if (is.character(markers)) match(markers, source$markers) else markers
  if (!is.numeric(cols) || !length(cols) || anyNA(cols) || any(cols != trunc(cols)) ||
      any(cols < 1 | cols > length(source$markers))) {
    bad <- if (is.character(markers)) sprintf("marker '%s', which the .bim file does not list", markers[is.na(cols)][1L])
           else sprintf("columns outside 1..%d", length(source$markers))
    input_error("'%s' names %s", arg, bad)
  }
  if (anyDuplicated(cols)) input_error("'%s' repeats a marker", arg)
  as.integer(cols)
}

# The count matrix of some markers, subjects in rows, with the allele
# letters of those markers (the counted allele second).
plink_counts <- function(source, cols) {
  force(cols)
  counts <- source$bed[, cols, drop = FALSE]
  storage.mode(counts) <- "integer"
  dimnames(counts) <- list(source$subjects, source$markers[cols])
  list(counts = counts, alleles = source$alleles[cols, , drop = FALSE])
}

# Genotypes as a fit reads them, from a matrix or from the markers of a
# PLINK file.
plink_genotypes <- function(source, cols, format, alleles, count, counts_only = FALSE) {
  check_plink_format(format)
  block <- plink_counts(source, cols)
  read_genotypes(block$counts, format = "counts", alleles = alleles %||% block$alleles, count = count,
                 counts_only = counts_only)
}

# Genotypes from a matrix, or from the chosen markers of a PLINK file. The
# count form comes without its subjects x markers allele matrices: a fit
# collapses the counts and codes the alleles of the patterns alone.
fit_input <- function(genotypes, markers, format, alleles, count) {
  if (is_plink_path(genotypes)) {
    source <- open_plink(genotypes)
    cols <- plink_columns(markers, source)
    return(plink_genotypes(source, cols, format, alleles, count, counts_only = TRUE))
  }
  if (!is.null(markers)) {
    input_error("'markers' chooses markers of a PLINK file; for a matrix, give its columns: genotypes[, markers]")
  }
  read_genotypes(genotypes, format = format, alleles = alleles, count = count, counts_only = TRUE)
}

# The positions of the .bim file where they can serve: finite and
# non-decreasing (a file of several chromosomes has none that serve).
plink_positions <- function(source) {
  if (!is.null(plink_positions_unused(source))) return(NULL)
  stats::setNames(source$positions, source$markers)
}

# Why the .bim positions were set aside (NULL when they serve), for the
# error of a request that needs positions.
plink_positions_unused <- function(source) {
  p <- source$positions
  bad <- !is.finite(p)
  if (any(bad)) {
    return(sprintf("the .bim file's position of marker '%s' (line %d) is not a number, so its positions were not used",
                   source$markers[first_bad(bad)], first_bad(bad)))
  }
  back <- diff(p) < 0
  if (!any(back)) return(NULL)
  j <- first_bad(back) + 1L
  sprintf(paste(
    "the .bim file's positions decrease at marker '%s' (line %d, %s after %s), as in a file of several",
    "chromosomes, so they were not used; give 'positions' in order along the markers, or the markers of",
    "one chromosome"
  ), source$markers[j], j, format(p[j], scientific = FALSE), format(p[j - 1L], scientific = FALSE))
}

# Stops a request that needs positions when the caller gave none and the
# file's could not serve.
need_plink_positions <- function(source, positions, what) {
  unused <- plink_positions_unused(source)
  if (is.null(positions) && !is.null(unused)) input_error("%s needs positions: %s", what, unused)
  invisible()
}

# Markers read per block where a whole file would not need to be held.
plink_block_markers <- 512L

# A scan of a file: chunks carry the file's name and their markers, and
# each worker reads its own columns.
plink_chunks <- function(windows, source, read, seeds, n_chunks) {
  index <- seq_along(windows)
  groups <- split(index, ceiling(index * n_chunks / length(index)))
  lapply(groups, function(w) {
    cols <- sort(unique(unlist(windows[w], use.names = FALSE)))
    read_cols <- read
    if (!is.null(read$alleles)) read_cols$alleles <- read$alleles[cols, , drop = FALSE]
    list(file = source$prefix, cols = cols, read = read_cols, windows = lapply(windows[w], match, cols),
         seeds = seeds[w])
  })
}

chunk_genotypes <- function(chunk) {
  if (!is.null(chunk$g)) {
    if (inherits(chunk$g$counts, "tolvane_packed_counts")) chunk$g$counts <- unpack_counts(chunk$g$counts)
    return(chunk$g)
  }
  read <- chunk$read
  plink_genotypes(open_plink(chunk$file), chunk$cols, read$format %||% "counts", read$alleles, read$count)
}

# PLINK files as the count table of the markers that `dots$markers` chooses
# (all by default), for the functions that take genotypes as a table: the
# arguments in `dots` then read it, with the file's allele letters unless
# `alleles` is given.
plink_table <- function(path, dots) {
  source <- open_plink(path)
  check_plink_format(dots$format)
  cols <- plink_columns(dots$markers, source)
  block <- plink_counts(source, cols)
  dots$markers <- NULL
  dots$format <- "counts"
  dots$alleles <- dots$alleles %||% block$alleles
  list(genotypes = block$counts, dots = dots)
}
