# Genotypes in VCF and BCF files (.vcf, .vcf.gz bgzipped or not, .bcf),
# read through vcfppR, which wraps htslib: it decompresses and decodes the
# records, seeks to a region of an indexed file and keeps the chosen
# samples. Opening reads the fixed fields of every record (CHROM, POS, ID,
# REF, ALT); the GT field is read a block of records at a time from one
# reader that moves forward through the file, so memory follows the block.
# Each record's GT values come as the text htslib writes for the record and
# are split here; the alt allele of a biallelic site is counted.

open_vcf <- function(path, region, samples, arg = "genotypes") {
  if (!file.exists(path)) input_error("'%s' names the file '%s', which is not found", arg, path)
  if (dir.exists(path)) input_error("'%s' names '%s', which is a directory, not a VCF or BCF file", arg, path)
  if (!requireNamespace("vcfppR", quietly = TRUE)) {
    input_error("reading VCF and BCF files needs the package vcfppR: install.packages(\"vcfppR\")")
  }
  file <- normalizePath(path)
  text <- check_vcf_text(file, path)
  reader <- vcf_reader(file, region, NULL, arg)
  all_subjects <- reader$samples()
  quiet(reader$close())
  rows <- sample_rows(samples, all_subjects, path)
  if (!length(all_subjects)) input_error("'%s' holds no samples, so no genotypes", path)
  fixed <- vcf_fixed(file, region, all_subjects[rows[1L]], path)
  if (!length(fixed$pos)) {
    input_error("'%s' holds no records%s that can be read", path,
                if (is.null(region)) "" else sprintf(" in region '%s'", region))
  }
  if (!is.null(text) && is.null(region) && length(fixed$pos) != text$records) {
    input_error("'%s': record %d (line %d) cannot be read as VCF: a field is missing or not of its type", path,
                length(fixed$pos) + 1L, text$header + length(fixed$pos) + 1L)
  }
  alt <- strsplit(fixed$alt, ",", fixed = TRUE)
  alt[fixed$alt == "."] <- list(character())
  markers <- ifelse(fixed$id == "." | fixed$id == "", paste0(fixed$chr, ":", fixed$pos), fixed$id)
  # Records that share a name (as the records of a site of several alleles
  # split into biallelic ones) are named CHROM:POS:REF:ALT.
  again <- markers %in% markers[duplicated(markers)]
  markers[again] <- make.unique(paste(fixed$chr, fixed$pos, fixed$ref, fixed$alt, sep = ":")[again])
  structure(list(
    format = "vcf", file = file, unit = "record", region = region,
    samples = if (!is.null(samples)) all_subjects[sort(rows)],
    order = order(order(rows)), markers = markers, ids = ifelse(fixed$id %in% c(".", ""), NA_character_, fixed$id),
    positions = as.double(fixed$pos), chromosome = fixed$chr,
    ref = fixed$ref, alt = alt, n_alleles = 1L + lengths(alt), subjects = all_subjects[rows],
    sex = rep(NA_integer_, length(rows)), reader = new.env(parent = emptyenv()),
    indexed = any(file.exists(paste0(file, c(".tbi", ".csi"))))
  ), class = c("tolvane_source_vcf", "tolvane_source"))
}

# The file starts as VCF text or BCF does (after decompression, which R's
# gzip connection does for bgzipped files): htslib is not handed a file that
# is neither. Of VCF text, the header must end in the #CHROM line, and the
# records are counted here, a chunk of lines at a time: htslib stops
# without an error at a record it cannot read, so its count of records
# must be this one. NULL for BCF, whose records htslib checks itself.
check_vcf_text <- function(file, path) {
  check_bgzf_end(file, path)
  con <- gzfile(file, "rb")
  on.exit(close(con))
  start <- tryCatch(readBin(con, "raw", 16L), error = function(e) raw())
  text <- rawToChar(start[start != as.raw(0L)])
  if (startsWith(text, "BCF")) return(NULL)
  if (!startsWith(text, "##fileformat=VCF")) {
    input_error("'%s' is not a VCF or BCF file: it does not start with a '##fileformat=VCF' line", path)
  }
  close(con)
  con <- gzfile(file, "r")
  header <- 0L
  records <- 0L
  chrom <- FALSE
  repeat {
    lines <- tryCatch(suppressWarnings(readLines(con, n = 10000L)),
                      error = function(e) input_error("'%s' cannot be read: %s", path, conditionMessage(e)))
    if (!length(lines)) break
    if (!chrom) {
      meta <- startsWith(lines, "#")
      ends <- which(!meta)
      last <- if (length(ends)) ends[1L] - 1L else length(lines)
      chrom <- last > 0L && startsWith(lines[last], "#CHROM")
      header <- header + last
      if (!chrom && length(ends)) {
        input_error("'%s' has no '#CHROM' line naming its columns before its first record (line %d)", path,
                    header + 1L)
      }
      lines <- lines[-seq_len(last)]
    }
    records <- records + sum(nzchar(lines))
  }
  if (!chrom) input_error("'%s' has no '#CHROM' line naming its columns", path)
  # A file cut short inside its header is not handed to htslib.
  if (!records) input_error("'%s' holds no records", path)
  list(header = header, records = records)
}

# A bgzipped file (BGZF: gzip blocks whose header carries the subfield
# "BC"), as BCF files and indexed VCF files are, ends in an empty block of
# 28 fixed bytes; without it the file was cut short.
check_bgzf_end <- function(file, path) {
  size <- file.size(file)
  con <- file(file, "rb")
  on.exit(close(con))
  start <- readBin(con, "raw", 14L)
  bgzf <- length(start) == 14L && identical(start[c(1:4, 13:14)], as.raw(c(0x1f, 0x8b, 0x08, 0x04, 0x42, 0x43)))
  if (!bgzf) return(invisible())
  end <- as.raw(c(0x1f, 0x8b, 0x08, 0x04, 0, 0, 0, 0, 0, 0xff, 0x06, 0, 0x42, 0x43, 0x02, 0, 0x1b, 0,
                  0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0))
  last <- if (size >= 28) {
    seek(con, size - 28)
    readBin(con, "raw", 28L)
  }
  if (!identical(last, end)) {
    input_error("'%s' is cut short: it lacks the end-of-file block that ends every bgzipped file", path)
  }
  invisible()
}

# A reader of the file from its first record (of the region), keeping the
# chosen samples; htslib's errors become the package's, naming the file.
vcf_reader <- function(file, region, samples, arg = "genotypes") {
  fail <- function(e) input_error("'%s': '%s' cannot be read as VCF or BCF: %s", arg, file, conditionMessage(e))
  reader <- tryCatch({
    quiet(if (is.null(samples)) vcfppR::vcfreader$new(file)
          else vcfppR::vcfreader$new(file, "", paste(samples, collapse = ",")))
  }, error = fail)
  if (!is.null(region)) {
    status <- quiet(tryCatch(reader$getStatus(region), error = function(e) -2L))
    if (status == -1L) input_error("'region' needs an index of '%s' (a .tbi or .csi file beside it)", file)
    if (status == -2L) input_error("'region' is '%s', which '%s' does not hold", region, file)
    if (status == 0L) input_error("'region' is '%s', where '%s' holds no records", region, file)
    tryCatch(quiet(reader$setRegion(region)), error = fail)
  }
  reader
}

# Runs `expr` with what htslib prints to R's output set aside.
quiet <- function(expr) {
  value <- NULL
  utils::capture.output(value <- expr)
  value
}

# The fixed fields of every record, with the GT field of one sample only.
vcf_fixed <- function(file, region, sample, path) {
  # Its GT column is not used: a warning of its own about it is set aside.
  tryCatch(suppressWarnings(quiet(vcfppR::vcftable(file, region = region %||% "", samples = sample, format = "GT",
                                                   info = FALSE, collapse = TRUE))),
           error = function(e) input_error("'%s' cannot be read as VCF or BCF: %s", path, conditionMessage(e)))
}

source_counts.tolvane_source_vcf <- function(source, cols) {
  calls <- source_calls(source, cols)
  many <- source$n_alleles[cols] > 2L
  if (any(many)) stop("internal: count form of a marker of more than two alleles")
  counts_from_calls(calls, source, cols)
}

# The allele codes (0 ref, 1.. alt) of the markers `cols`, subjects in
# rows, with which calls were phased and which haploid. A haploid call is
# held as the homozygous pair of its allele, as in PLINK 1 files.
source_calls.tolvane_source_vcf <- function(source, cols) {
  # Records are read in the file's order, then put in the order asked.
  read <- sort(unique(cols))
  lines <- vcf_lines(source, read)[match(cols, read)]
  fields <- strsplit(lines, "\t", fixed = TRUE)
  n <- length(source$subjects)
  width <- lengths(fields)
  short <- width != 9L + n
  if (any(short)) {
    k <- first_bad(short)
    input_error("'%s': the record of marker '%s' has %d fields, not %d (9 and one per sample)", source$file,
                source$markers[cols[k]], width[k], 9L + n)
  }
  table <- matrix(unlist(fields, use.names = FALSE), ncol = length(cols))
  format <- table[9L, ]
  no_gt <- format != "GT" & !startsWith(format, "GT:")
  if (any(no_gt)) {
    k <- first_bad(no_gt)
    input_error("'%s': the record of marker '%s' has no GT field first (FORMAT is '%s')", source$file,
                source$markers[cols[k]], format[k])
  }
  gt <- table[-(1:9), , drop = FALSE]
  if (any(format != "GT")) gt[] <- sub(":.*", "", gt)
  gt <- gt[source$order, , drop = FALSE]
  parse_gt(gt, source, cols)
}

# The GT values of biallelic calls, looked up whole: their allele codes,
# phase and ploidy. Other values are split by parse_gt_values().
gt_table <- list(
  value = c("0/0", "0/1", "1/0", "1/1", "./.", "0|0", "0|1", "1|0", "1|1", ".|.", "0", "1", "."),
  allele1 = c(0L, 0L, 1L, 1L, NA, 0L, 0L, 1L, 1L, NA, 0L, 1L, NA),
  allele2 = c(0L, 1L, 0L, 1L, NA, 0L, 1L, 0L, 1L, NA, 0L, 1L, NA),
  phased = rep(c(FALSE, TRUE, FALSE), c(5L, 5L, 3L)),
  haploid = rep(c(FALSE, TRUE, FALSE), c(10L, 2L, 1L))
)

# Two allele codes per GT value ("0/1", "1|0", ".", "./.", "2", "0/."),
# subjects in rows; a value that is not a genotype of the marker's alleles
# is an error naming the marker and the subject.
parse_gt <- function(gt, source, cols) {
  at <- match(gt, gt_table$value)
  pick <- function(x) {
    out <- x[at]
    dim(out) <- dim(gt)
    out
  }
  calls <- list(allele1 = pick(gt_table$allele1), allele2 = pick(gt_table$allele2), phased = pick(gt_table$phased),
                haploid = pick(gt_table$haploid))
  n_alleles <- source$n_alleles[cols][col(gt)]
  other <- which(is.na(at) | (n_alleles < 2L & !is.na(calls$allele1) & calls$allele1 + calls$allele2 > 0L))
  if (length(other)) {
    split <- parse_gt_values(gt[other], n_alleles[other])
    if (any(split$bad)) {
      k <- other[first_bad(split$bad)]
      i <- (k - 1L) %% nrow(gt) + 1L
      j <- (k - 1L) %/% nrow(gt) + 1L
      input_error("'%s': the GT value '%s' of marker '%s', subject '%s' is not a genotype of its %d alleles",
                  source$file, gt[k], source$markers[cols[j]], source$subjects[i], source$n_alleles[cols[j]])
    }
    for (field in names(calls)) calls[[field]][other] <- split[[field]]
  }
  calls
}

# The general split of GT values into two allele codes: a pair with one
# allele missing is missing; a haploid call is held as the homozygous pair.
parse_gt_values <- function(gt, n_alleles) {
  sep <- regexpr("[/|]", gt)
  haploid <- sep < 0L
  first <- ifelse(haploid, gt, substr(gt, 1L, sep - 1L))
  second <- ifelse(haploid, gt, substring(gt, sep + 1L))
  code <- function(a) {
    x <- suppressWarnings(as.integer(a))
    ok <- grepl("^([0-9]+|\\.)$", a) & (a == "." | (!is.na(x) & x < n_alleles))
    list(x = x, ok = ok)
  }
  a1 <- code(first)
  a2 <- code(second)
  missing <- is.na(a1$x) | is.na(a2$x)
  a1$x[missing] <- NA_integer_
  a2$x[missing] <- NA_integer_
  list(allele1 = a1$x, allele2 = a2$x, phased = grepl("|", gt, fixed = TRUE), haploid = haploid & !missing,
       bad = !(a1$ok & a2$ok))
}

# The text of the records `cols` (increasing), from the source's reader,
# which moves forward. The records of the last block are kept, since the
# next block of LD or of a scan's windows starts among them; a block that
# starts before those opens the file again.
vcf_lines <- function(source, cols) {
  state <- source$reader
  cached <- !is.null(state$reader) && cols[1L] >= state$first_kept
  if (!cached) {
    if (!is.null(state$reader)) quiet(state$reader$close())
    vcf_slice_start(source)
    state$first_kept <- 1L
    state$kept <- character()
  }
  offset <- source$offset %||% 0L
  old <- cols[cols <= state$at]
  new <- cols[cols > state$at]
  lines <- character(length(cols))
  lines[seq_along(old)] <- state$kept[old - state$first_kept + 1L]
  if (length(new)) {
    reader <- state$reader
    span <- (state$at + 1L):max(new)
    read <- character(length(span))
    for (i in seq_along(span)) {
      # A reader placed by a region query already stands on the first record.
      more <- if (isTRUE(state$pending)) TRUE else tryCatch(reader$variant(), error = function(e) {
        input_error("'%s' cannot be read after record %d: %s", source$file, offset + span[i] - 1L,
                    conditionMessage(e))
      })
      if (!more) input_error("'%s' ends after %d records, but %d were listed when it was opened",
                             source$file, offset + span[i] - 1L, offset + length(source$markers))
      state$pending <- FALSE
      if (span[i] >= new[1L]) read[i] <- reader$line()
    }
    lines[length(old) + seq_along(new)] <- read[new - state$at]
    state$kept <- read[span >= new[1L]]
    state$first_kept <- new[1L]
    state$at <- max(new)
  }
  lines
}

# A reader placed before the first record of the source (of a slice of a
# scan's chunk, the first of its markers; `offset` records of the file or
# region come before them). A slice of one chromosome of an indexed file
# starts with a region query at its first position, past the records that
# overlap that position from before it and the `lead` records that share
# it; otherwise the records before the slice are passed over one by one.
vcf_slice_start <- function(source) {
  state <- source$reader
  offset <- source$offset %||% 0L
  chromosome <- source$chromosome
  if (offset > 0L && isTRUE(source$indexed) && all(chromosome == chromosome[1L])) {
    first <- source$positions[1L]
    reader <- vcf_reader(source$file, sprintf("%s:%.0f-%.0f", chromosome[1L], first,
                                             source$positions[length(source$positions)]), source$samples)
    state$reader <- reader
    # htslib gives records that overlap the region: those starting before
    # it are passed over, found only by their position.
    pass <- source$lead %||% 0L
    repeat {
      if (!reader$variant()) input_error("'%s' ends before its record %d", source$file, offset + 1L)
      if (reader$pos() < first) next
      if (pass == 0L) break
      pass <- pass - 1L
    }
    state$pending <- TRUE
    state$at <- 0L
    return(invisible())
  }
  state$reader <- vcf_reader(source$file, source$region, source$samples)
  state$pending <- FALSE
  for (i in seq_len(offset)) {
    if (!state$reader$variant()) input_error("'%s' ends before its record %d", source$file, offset + 1L)
  }
  state$at <- 0L
  invisible()
}
