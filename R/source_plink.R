# Genotypes in PLINK binary files (.bed, .bim, .fam), read a range of
# markers at a time through BEDMatrix, which maps the .bed file into memory
# and decodes only the columns asked for: peak memory follows the markers
# read, not the file. BEDMatrix counts the first allele of each marker's
# .bim line, so that allele is the counted one and the second the other.
# The .bim and .fam files are text tables that are read here, so that a
# damaged line is named.

open_plink <- function(path, arg = "genotypes", samples = NULL) {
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
  bim <- read_text_table(files[2L], 6L, "chromosome, marker, genetic position, position and two alleles")
  fam <- read_text_table(files[3L], 6L, "family, subject, father, mother, sex and phenotype")
  reader <- new.env(parent = emptyenv())
  dims <- c(nrow(fam), nrow(bim))
  reader$bed <- plink_bed(prefix, dims, arg)
  subjects <- fam[, 2L]
  rows <- sample_rows(samples, subjects, files[3L])
  positions <- suppressWarnings(as.double(bim[, 4L]))
  structure(list(
    format = "plink", file = normalizePath(prefix, mustWork = FALSE), position_file = paste0(basename(prefix), ".bim"),
    dims = dims, reader = reader, rows = rows, markers = bim[, 2L], positions = positions, chromosome = bim[, 1L],
    ref = bim[, 6L], alt = as.list(bim[, 5L]), n_alleles = rep(2L, nrow(bim)),
    subjects = subjects[rows], sex = sex_codes(fam[rows, 5L])
  ), class = c("tolvane_source_plink", "tolvane_source"))
}

# The lines of a whitespace-separated text file of `n` fields per line, as
# a character matrix; a line of another number of fields is an error that
# names the file and the line.
read_text_table <- function(file, n, fields) {
  lines <- tryCatch(suppressWarnings(readLines(file)),
                    error = function(e) input_error("'%s' cannot be read: %s", file, conditionMessage(e)))
  if (!length(lines)) input_error("'%s' is empty", file)
  parts <- strsplit(trimws(lines), "[ \t]+")
  k <- lengths(parts)
  bad <- k != n
  if (any(bad)) {
    i <- first_bad(bad)
    input_error("'%s' line %d has %d fields, not %d (%s)%s", file, i, k[i], n, fields,
                if (i == length(lines)) ": the file may be truncated" else "")
  }
  matrix(unlist(parts, use.names = FALSE), ncol = n, byrow = TRUE)
}

# Sex from the codes of a .fam or .psam file: 1 male, 2 female, else unknown.
sex_codes <- function(x) {
  x <- toupper(x)
  out <- rep(NA_integer_, length(x))
  out[x %in% c("1", "M")] <- 1L
  out[x %in% c("2", "F")] <- 2L
  out
}

# The .bed file mapped by BEDMatrix, whose size must be that of `dims`
# (subjects, markers).
plink_bed <- function(prefix, dims, arg = "genotypes") {
  tryCatch(suppressMessages(BEDMatrix::BEDMatrix(prefix, n = dims[1L], p = dims[2L], simple_names = TRUE)),
           error = function(e) input_error("'%s': the PLINK files '%s' cannot be read: %s", arg, prefix,
                                            conditionMessage(e)))
}

source_counts.tolvane_source_plink <- function(source, cols) {
  force(cols)
  state <- source$reader
  if (is.null(state$bed)) state$bed <- plink_bed(source$file, source$dims)
  counts <- state$bed[source$rows, (source$offset %||% 0L) + cols, drop = FALSE]
  storage.mode(counts) <- "integer"
  dimnames(counts) <- list(source$subjects, source$markers[cols])
  # The .bim file's first allele is counted: here the alt slot.
  list(counts = counts, alleles = allele_letters(source, cols))
}
