# Genotype files as the fitting and LD functions read them. A path names a
# genotype source of one of three formats, told apart by its extension:
# VCF or BCF (.vcf, .vcf.gz, .bcf; R/source_vcf.R), PLINK 2 (.pgen, .pvar,
# .psam or their prefix; R/source_pgen.R) and PLINK 1 (.bed, .bim, .fam or
# their prefix; R/source_plink.R). Opening a source reads what describes
# its markers and subjects, not its genotypes:
#   format      "vcf", "pgen" or "plink"
#   file        the file's full name (the prefix for PLINK files), by which
#               a worker in another directory reads it
#   offset      of a slice (source_slice()), the markers before it
#   markers     marker names; positions (double) and chromosome per marker
#   ref, alt    per marker: the reference allele and the alternative
#               alleles (a list of character vectors; one each when biallelic)
#   n_alleles   alleles per marker (1 + length of alt)
#   subjects    subject names; sex per subject (1 male, 2 female, NA unknown)
# Genotypes are read a set of markers at a time by source_counts() (the
# count form of biallelic markers: the alt allele counted, the ref the
# other) and source_block() (the count form, or the allele form where a
# marker has more than two alleles); the blocks of a VCF or .pgen also say
# which calls were phased and which haploid.

# A single string, the name of a genotype file.
is_genotype_path <- function(x) is.character(x) && length(x) == 1L && is.null(dim(x))

# The format a path names, from its extension; a bare prefix is PLINK 2
# when its .pgen exists and PLINK 1 otherwise.
genotype_file_format <- function(path) {
  if (grepl("\\.(vcf|vcf\\.gz|vcf\\.bgz|bcf)$", path, ignore.case = TRUE)) return("vcf")
  if (grepl("\\.(pgen|pvar|psam)$", path)) return("pgen")
  if (grepl("\\.(bed|bim|fam)$", path)) return("plink")
  if (file.exists(paste0(path, ".pgen"))) "pgen" else "plink"
}

open_genotype_source <- function(path, region = NULL, samples = NULL, arg = "genotypes") {
  if (is.na(path) || !nzchar(path)) input_error("'%s' is an empty file name", arg)
  format <- genotype_file_format(path)
  if (!is.null(region) && format != "vcf") {
    input_error("'region' chooses markers of an indexed VCF or BCF file; '%s' names %s files: give 'markers'",
                arg, if (format == "pgen") "PLINK 2" else "PLINK")
  }
  region <- check_region(region)
  samples <- check_samples(samples)
  source <- switch(format, vcf = open_vcf(path, region, samples, arg), pgen = open_pgen(path, samples, arg),
                   plink = open_plink(path, arg, samples))
  source
}

check_region <- function(region) {
  if (is.null(region)) return(NULL)
  if (!is.character(region) || length(region) != 1L || is.na(region) || !nzchar(region)) {
    input_error("'region' must be a single string such as \"2:136500000-136700000\"")
  }
  region
}

check_samples <- function(samples) {
  if (is.null(samples)) return(NULL)
  if (!is.character(samples) || !length(samples) || anyNA(samples) || !all(nzchar(samples))) {
    input_error("'samples' must be a character vector of subject names of the file")
  }
  if (anyDuplicated(samples)) input_error("'samples' names subject '%s' twice", samples[anyDuplicated(samples)])
  samples
}

# Rows of the file's subjects that `samples` chooses, in the order asked.
sample_rows <- function(samples, subjects, file) {
  if (is.null(samples)) return(seq_along(subjects))
  rows <- match(samples, subjects)
  if (anyNA(rows)) {
    input_error("'samples' names subject '%s', which '%s' does not hold", samples[first_bad(is.na(rows))], file)
  }
  rows
}

source_counts <- function(source, cols) UseMethod("source_counts")
source_block <- function(source, cols) UseMethod("source_block")

# A block of one of the file's formats: the count form when every marker is
# biallelic, the allele form otherwise.
source_block.default <- function(source, cols) {
  if (all(source$n_alleles[cols] <= 2L)) {
    block <- source_counts(source, cols)
    return(list(genotypes = block$counts, format = "counts", alleles = block$alleles, calls = block$calls))
  }
  calls <- source_calls(source, cols)
  table <- allele_table(calls, source, cols)
  list(genotypes = table, format = "alleles", alleles = NULL, calls = calls[block_call_fields])
}

source_calls <- function(source, cols) UseMethod("source_calls")

# The count form from allele codes (0 the ref allele, 1 the alt one).
counts_from_calls <- function(calls, source, cols) {
  counts <- (calls$allele1 == 1L) + (calls$allele2 == 1L)
  storage.mode(counts) <- "integer"
  dimnames(counts) <- list(source$subjects, source$markers[cols])
  list(counts = counts, alleles = allele_letters(source, cols), calls = calls[block_call_fields])
}

# What a block keeps of its calls: their phase and ploidy, and the allele
# written first and second, by which phase and missing calls are read.
block_call_fields <- c("phased", "haploid", "allele1", "allele2")

# The letters of biallelic markers, the counted (alt) allele second.
allele_letters <- function(source, cols) {
  alt <- vapply(source$alt[cols], function(a) a[1L] %||% ".", "")
  cbind(source$ref[cols], alt)
}

# The allele form of allele codes: two columns per marker of allele labels.
allele_table <- function(calls, source, cols) {
  n <- length(source$subjects)
  out <- matrix(NA_character_, n, 2L * length(cols))
  for (k in seq_along(cols)) {
    labels <- c(source$ref[cols[k]], source$alt[[cols[k]]])
    out[, 2L * k - 1L] <- labels[calls$allele1[, k] + 1L]
    out[, 2L * k] <- labels[calls$allele2[, k] + 1L]
  }
  dimnames(out) <- list(source$subjects, rep(source$markers[cols], each = 2L))
  out
}

# Marker indices from numbers or names of the file's markers.
source_columns <- function(markers, source, arg = "markers") {
  if (is.null(markers)) return(seq_along(source$markers))
  cols <- if (is.character(markers)) match(markers, source$markers) else markers
  if (!is.numeric(cols) || !length(cols) || anyNA(cols) || any(cols != trunc(cols)) ||
      any(cols < 1 | cols > length(source$markers))) {
    bad <- if (is.character(markers)) sprintf("marker '%s', which '%s' does not list", markers[is.na(cols)][1L],
                                              source$file)
           else sprintf("columns outside 1..%d, the markers of '%s'", length(source$markers), source$file)
    input_error("'%s' names %s", arg, bad)
  }
  if (anyDuplicated(cols)) input_error("'%s' repeats a marker", arg)
  as.integer(cols)
}

# Genotypes as a fit reads them, from chosen markers of a file, with what
# the file says of them: `haploid`, the subjects' ploidy at each marker
# (source_haploid(), NULL when all are diploid), `markers_table`, the
# markers' CHROM, POS, ID, REF and ALT, and with `phase`, `first`, the
# first allele of each phased heterozygous call (source_first_alleles()).
source_genotypes <- function(source, cols, format, alleles, count, counts_only = FALSE, phase = FALSE) {
  check_file_format(format)
  block <- source_block(source, cols)
  if (block$format == "alleles" && !is.null(alleles)) {
    input_error("'alleles' names the alleles of the count form, but '%s' has markers of more than two alleles",
                source$file)
  }
  g <- read_genotypes(block$genotypes, format = block$format, alleles = alleles %||% block$alleles, count = count,
                      counts_only = counts_only && !phase)
  g$haploid <- source_haploid(source, cols, block$calls)
  g$markers_table <- source_marker_table(source, cols)
  if (phase) g$first <- source_first_alleles(block, source, cols, g)
  g
}

# Genotypes from a matrix, or from the chosen markers of a file. The count
# form comes without its subjects x markers allele matrices: a fit
# collapses the counts and codes the alleles of the patterns alone.
#
# From a file, the subjects' ploidy where the file gives it (`file_ploidy`,
# when the caller gave none) is left in g$ploidy.
fit_input <- function(genotypes, markers, format, alleles, count, region = NULL, samples = NULL,
                      file_ploidy = TRUE, phase = FALSE) {
  if (is_genotype_path(genotypes)) {
    source <- open_genotype_source(genotypes, region, samples)
    cols <- source_columns(markers, source)
    g <- source_genotypes(source, cols, format, alleles, count, counts_only = TRUE, phase = phase)
    if (file_ploidy) {
      g$ploidy <- haploid_ploidy(g$haploid, g$subjects, g$markers)
      warn_mixed_ploidy(attr(g$ploidy, "mixed"), source$file)
      g$ploidy <- as.vector(g$ploidy)
    }
    g$haploid <- NULL
    return(g)
  }
  if (!is.null(markers) || !is.null(region) || !is.null(samples)) {
    input_error(paste("'markers', 'region' and 'samples' choose from a genotype file; for a matrix, give its",
                      "columns and rows: genotypes[, markers], genotypes[samples, ]"))
  }
  read_genotypes(genotypes, format = format, alleles = alleles, count = count, counts_only = TRUE)
}

check_file_format <- function(format) {
  if (!is.null(format) && !identical(format, c("auto", "counts", "alleles", "strings")) &&
      !(is.character(format) && length(format) == 1L && format %in% c("auto", "counts"))) {
    input_error("genotype files hold the count form; 'format' must be \"counts\" or left out")
  }
  invisible()
}

# The file's positions where they can serve: finite and non-decreasing (a
# file of several chromosomes has none that serve).
source_positions <- function(source) {
  if (!is.null(source_positions_unused(source))) return(NULL)
  stats::setNames(source$positions, source$markers)
}

# Why the file's positions were set aside (NULL when they serve), for the
# error of a request that needs positions.
source_positions_unused <- function(source) {
  p <- source$positions
  bad <- !is.finite(p)
  what <- source$position_file %||% source$file
  if (any(bad)) {
    return(sprintf("in '%s' the position of marker '%s' (%s %d) is not a number, so its positions were not used",
                   what, source$markers[first_bad(bad)], source$unit %||% "line", first_bad(bad)))
  }
  back <- diff(p) < 0
  if (!any(back)) return(NULL)
  j <- first_bad(back) + 1L
  sprintf(paste(
    "in '%s' the positions decrease at marker '%s' (%s %d, %s after %s), as in a file of several",
    "chromosomes, so they were not used; give 'positions' in order along the markers, or the markers of",
    "one chromosome"
  ), what, source$markers[j], source$unit %||% "line", j, format(p[j], scientific = FALSE),
  format(p[j - 1L], scientific = FALSE))
}

# Stops a request that needs positions when the caller gave none and the
# file's could not serve.
need_source_positions <- function(source, positions, what) {
  unused <- source_positions_unused(source)
  if (is.null(positions) && !is.null(unused)) input_error("%s needs positions: %s", what, unused)
  invisible()
}

# Markers read per block where a whole file would not need to be held.
source_block_markers <- 512L

# A scan of a file: each chunk carries the slice of the source that holds
# its markers (their description, not their genotypes; the file by its full
# name) and each worker reads its own columns, so that no worker reads the
# description of the whole file again.
source_chunks <- function(windows, source, read, seeds, n_chunks) {
  index <- seq_along(windows)
  groups <- split(index, ceiling(index * n_chunks / length(index)))
  lapply(groups, function(w) {
    cols <- sort(unique(unlist(windows[w], use.names = FALSE)))
    read_cols <- read
    if (!is.null(read$alleles)) read_cols$alleles <- read$alleles[cols, , drop = FALSE]
    slice <- source_slice(source, cols[1L], cols[length(cols)])
    list(source = slice, cols = cols - cols[1L] + 1L, read = read_cols, windows = lapply(windows[w], match, cols),
         seeds = seeds[w])
  })
}

# The source of markers a..b alone: the per-marker description cut to them,
# `offset` the markers of the file before them, and a reader of its own
# (opened where it is first read, since an open file does not travel to a
# worker).
source_slice <- function(source, a, b) {
  keep <- a:b
  # Records before the slice at its first position (a VCF's region query
  # at that position gives them too), with those before this source.
  before <- seq_len(a - 1L)
  same <- source$chromosome == source$chromosome[a] & source$positions == source$positions[a]
  source$lead <- sum(same[before]) + if (same[1L]) source$lead %||% 0L else 0L
  for (field in c("markers", "ids", "positions", "chromosome", "ref", "alt", "n_alleles")) {
    source[[field]] <- source[[field]][keep]
  }
  source$offset <- (source$offset %||% 0L) + a - 1L
  source$reader <- new.env(parent = emptyenv())
  source
}

chunk_genotypes <- function(chunk) {
  if (!is.null(chunk$g)) {
    if (inherits(chunk$g$counts, "tolvane_packed_counts")) chunk$g$counts <- unpack_counts(chunk$g$counts)
    return(chunk$g)
  }
  read <- chunk$read
  g <- source_genotypes(chunk$source, chunk$cols, read$format %||% "counts", read$alleles, read$count)
  # The ploidy given for the scan, or the file's, marker by marker.
  if (!is.null(read$ploidy)) {
    g$ploidy <- read$ploidy
    g$haploid <- matrix(read$ploidy == 1L, length(g$subjects), length(g$markers))
  } else if (!isTRUE(read$file_ploidy)) {
    g$haploid <- NULL
  }
  g
}

# A file as the table of the markers that `dots$markers` chooses (all by
# default) from the region and samples of `dots$region` and `dots$samples`,
# for the functions that take genotypes as a table: the arguments in `dots`
# then read it, with the file's allele letters unless `alleles` is given.
file_table <- function(path, dots) {
  source <- open_genotype_source(path, dots$region, dots$samples)
  check_file_format(dots$format)
  cols <- source_columns(dots$markers, source)
  block <- source_block(source, cols)
  if (block$format == "alleles" && !is.null(dots$alleles)) {
    input_error("'alleles' names the alleles of the count form, but '%s' has markers of more than two alleles",
                source$file)
  }
  dots$markers <- dots$region <- dots$samples <- NULL
  dots$format <- block$format
  dots$alleles <- dots$alleles %||% block$alleles
  # The subjects' ploidy at each marker, for the functions that take it.
  list(genotypes = block$genotypes, dots = dots, haploid = source_haploid(source, cols, block$calls), file = source$file)
}
