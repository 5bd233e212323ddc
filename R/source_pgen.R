# Genotypes in PLINK 2 files (.pgen, .pvar, .psam), read through pgenlibr:
# the .pvar gives the markers (identifiers, positions, chromosomes,
# alleles) and the .pgen the genotypes, a block of markers at a time. The
# .psam is a text table of the subjects that is read here: a header line
# starting "#FID" or "#IID" names its columns (IID the subject, SEX its sex);
# without one it has the columns of a .fam file. Biallelic markers count
# the alt allele.

open_pgen <- function(path, samples, arg = "genotypes") {
  prefix <- sub("\\.(pgen|pvar|psam)$", "", path)
  files <- paste0(prefix, c(".pgen", ".pvar", ".psam"))
  absent <- !file.exists(files)
  if (any(absent)) {
    input_error("'%s' names PLINK 2 files '%s', but %s not found", arg, prefix,
                paste0("'", basename(files[absent]), "'", collapse = " and "))
  }
  if (!requireNamespace("pgenlibr", quietly = TRUE)) {
    input_error("reading PLINK 2 files needs the package pgenlibr: install.packages(\"pgenlibr\")")
  }
  fail <- function(e) input_error("'%s': the PLINK 2 files '%s' cannot be read: %s", arg, prefix, conditionMessage(e))
  pvar <- tryCatch(pgenlibr::NewPvar(files[2L]), error = fail)
  on.exit(pgenlibr::ClosePvar(pvar))
  m <- pgenlibr::GetVariantCt(pvar)
  if (m < 1L) input_error("'%s' lists no markers", files[2L])
  index <- seq_len(m)
  n_alleles <- vapply(index, function(i) pgenlibr::GetAlleleCt(pvar, i), 0L)
  allele <- function(i, a) pgenlibr::GetAlleleCode(pvar, i, a)
  alt <- lapply(index, function(i) vapply(seq_len(n_alleles[i] - 1L) + 1L, function(a) allele(i, a), ""))
  psam <- read_psam(files[3L])
  rows <- sample_rows(samples, psam$subject, files[3L])
  pgen <- tryCatch(pgenlibr::NewPgen(files[1L]), error = fail)
  n_file <- pgenlibr::GetRawSampleCt(pgen)
  m_file <- pgenlibr::GetVariantCt(pgen)
  pgenlibr::ClosePgen(pgen)
  if (m_file != m) input_error("'%s' holds %d markers, but '%s' lists %d", files[1L], m_file, files[2L], m)
  if (n_file != length(psam$subject)) {
    input_error("'%s' holds %d subjects, but '%s' lists %d", files[1L], n_file, files[3L], length(psam$subject))
  }
  structure(list(
    format = "pgen", file = normalizePath(prefix, mustWork = FALSE), files = normalizePath(files),
    position_file = basename(files[2L]), unit = "variant", rows = rows,
    markers = vapply(index, function(i) pgenlibr::GetVariantId(pvar, i), ""),
    positions = as.double(vapply(index, function(i) pgenlibr::GetVariantPos(pvar, i), 0)),
    chromosome = vapply(index, function(i) pgenlibr::GetVariantChrom(pvar, i), ""),
    ref = vapply(index, function(i) allele(i, 1L), ""), alt = alt, n_alleles = as.integer(n_alleles),
    subjects = psam$subject[rows], sex = psam$sex[rows], reader = new.env(parent = emptyenv())
  ), class = c("tolvane_source_pgen", "tolvane_source"))
}

read_psam <- function(file) {
  lines <- suppressWarnings(readLines(file))
  header <- grepl("^#(FID|IID)", lines)
  if (any(header)) {
    names <- strsplit(sub("^#", "", lines[first_bad(header)]), "[ \t]+")[[1L]]
    body <- lines[-seq_len(first_bad(header))]
    body <- body[!startsWith(body, "#")]
    if (!length(body)) input_error("'%s' lists no subjects", file)
    tmp <- tempfile()
    on.exit(unlink(tmp))
    writeLines(body, tmp)
    table <- read_text_table(tmp, length(names), paste(names, collapse = ", "))
    colnames(table) <- names
    if (!"IID" %in% names) input_error("'%s' has no IID column in its header line", file)
    sex <- if ("SEX" %in% names) sex_codes(table[, "SEX"]) else rep(NA_integer_, nrow(table))
    return(list(subject = table[, "IID"], sex = sex))
  }
  table <- read_text_table(file, 6L, "family, subject, father, mother, sex and phenotype")
  list(subject = table[, 2L], sex = sex_codes(table[, 5L]))
}

# The reader of the chosen subjects, opened once per source.
pgen_reader <- function(source) {
  state <- source$reader
  if (is.null(state$pgen)) {
    state$pvar <- pgenlibr::NewPvar(source$files[2L])
    rows <- sort(source$rows)
    subset <- if (!identical(rows, seq_along(rows)) || length(rows) != length(source$subjects)) rows
    state$order <- order(order(source$rows))
    state$pgen <- tryCatch(if (is.null(subset)) pgenlibr::NewPgen(source$files[1L], pvar = state$pvar)
                           else pgenlibr::NewPgen(source$files[1L], pvar = state$pvar, sample_subset = subset),
                           error = function(e) input_error("'%s' cannot be read: %s", source$files[1L],
                                                           conditionMessage(e)))
  }
  state
}

source_counts.tolvane_source_pgen <- function(source, cols) {
  state <- pgen_reader(source)
  at <- as.integer((source$offset %||% 0L) + cols)
  counts <- tryCatch(pgenlibr::ReadIntList(state$pgen, at), error = function(e) {
    input_error("'%s' cannot be read at markers %d to %d (is it cut short?): %s", source$files[1L], min(at),
                max(at), conditionMessage(e))
  })[state$order, , drop = FALSE]
  storage.mode(counts) <- "integer"
  dimnames(counts) <- list(source$subjects, source$markers[cols])
  list(counts = counts, alleles = allele_letters(source, cols))
}

# pgenlibr reads the genotypes of markers of more than two alleles as alt
# counts only (all alt alleles together), which would merge alleles: such
# markers are refused.
source_calls.tolvane_source_pgen <- function(source, cols) {
  many <- cols[source$n_alleles[cols] > 2L]
  input_error(paste("marker '%s' of '%s' has %d alleles, whose genotypes pgenlibr cannot read apart; choose",
                    "biallelic markers with 'markers' (ld() leaves such markers out itself)"),
              source$markers[many[1L]], source$files[1L], source$n_alleles[many[1L]])
}
