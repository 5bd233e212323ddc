# Each subject's most likely pair of haplotypes written as a phased VCF:
# one line per marker, one column per subject, GT the pair's alleles
# ("0|1"; one allele for a haploid subject) and PP the pair's posterior.
# Allele 1 of a marker (the fit's first allele label) is REF, the others
# ALT in order: in the count form the counted allele is ALT, and from a
# PLINK file the .bim's A2 is REF and A1 ALT.
write_haplotypes <- function(fit, file, positions = NULL, chromosome = NULL) {
  if (!inherits(fit, "tolvane_haplotypes")) {
    input_error("write_haplotypes() takes a fit of estimate_haplotypes(), not %s", class(fit)[1L])
  }
  if (is.null(fit$subjects) || is.null(fit$patterns$haplotypes)) {
    input_error("'fit' holds no subjects' pairs (a scan's lean window): fit the genotypes with estimate_haplotypes()")
  }
  kind <- vcf_kind(file)
  check_writable(file)
  m <- length(fit$markers)
  positions <- if (is.null(positions) && !is.null(fit$ref_alt)) file_vcf_positions(fit$positions)
               else vcf_positions(positions %||% fit$positions, fit$markers)
  chromosome <- vcf_chromosome(chromosome %||% fit$chromosome, m)
  lines <- vcf_records(fit, positions, chromosome)
  meta <- c(
    "##fileformat=VCFv4.2",
    sprintf("##source=tolvane %s", utils::packageVersion("tolvane")),
    sprintf("##contig=<ID=%s>", setdiff(unique(chromosome), ".")),
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Most likely pair of haplotypes, phased\">",
    "##FORMAT=<ID=PP,Number=1,Type=Float,Description=\"Posterior probability of the pair given the subject's genotypes\">"
  )
  header <- paste(c("#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT", fit$subjects$subject),
                  collapse = "\t")
  if (kind == "vcf") {
    writeLines(c(meta, header, lines), file, useBytes = TRUE)
  } else {
    write_vcf_binary(file, chromosome, fit$subjects$subject, lines)
  }
  invisible(file)
}

# "vcf" for plain text, "binary" for .vcf.gz and .bcf, from the name.
vcf_kind <- function(file) {
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file)) {
    input_error("'file' must be one file name ending in .vcf, .vcf.gz or .bcf")
  }
  if (grepl("\\.vcf$", file, ignore.case = TRUE)) return("vcf")
  if (grepl("\\.(vcf\\.gz|bcf)$", file, ignore.case = TRUE)) return("binary")
  input_error("'file' is '%s'; its name must end in .vcf (written as text), .vcf.gz or .bcf", file)
}

# POS: the positions given (as ld() takes them), whole numbers from 1;
# without them, the markers' numbers 1, 2, ...
vcf_positions <- function(positions, markers) {
  if (is.null(positions)) return(seq_along(markers))
  p <- marker_positions(positions, markers)
  bad <- p != round(p) | p < 1 | p > .Machine$integer.max
  if (any(bad)) {
    j <- first_bad(bad)
    input_error("'positions' must be whole numbers from 1 for a VCF; that of marker '%s' is %s", markers[j], format(p[j]))
  }
  as.integer(p)
}

# POS of a fit of a file: the file's, which need not increase along a file
# of several chromosomes; a position that cannot be written is ".".
file_vcf_positions <- function(p) {
  ok <- is.finite(p) & p == round(p) & p >= 1 & p <= .Machine$integer.max
  ifelse(ok, format(p, scientific = FALSE, trim = TRUE), ".")
}

# CHROM: one name for every marker, or one per marker; "." where unknown.
vcf_chromosome <- function(chromosome, m) {
  if (is.null(chromosome)) return(rep.int(".", m))
  if (is.factor(chromosome)) chromosome <- as.character(chromosome)
  if ((!is.character(chromosome) && !is.numeric(chromosome)) || !length(chromosome) %in% c(1L, m)) {
    input_error("'chromosome' must be one name, or one per marker (%d), as character or whole numbers", m)
  }
  chromosome <- as.character(chromosome)
  bad <- is.na(chromosome) | !nzchar(chromosome) | grepl("[[:space:]<>,=]", chromosome)
  if (any(bad)) {
    input_error("'chromosome' element %d is %s: a VCF takes names without spaces, '<', '>', ',' or '='",
                first_bad(bad), if (is.na(chromosome[first_bad(bad)])) "NA" else sprintf("'%s'", chromosome[first_bad(bad)]))
  }
  rep_len(chromosome, m)
}

# The data lines: each subject's cell at each marker is the alleles (coded
# 0 for REF, 1.. for the ALTs) of its most likely pair, or its haplotype,
# and the posterior; "./." or "." and PP "." for a subject left out.
vcf_records <- function(fit, positions, chromosome) {
  s <- fit$subjects
  haps <- fit$patterns$haplotypes - 1L
  m <- length(fit$markers)
  n <- nrow(s)
  h1 <- as.integer(s$hap1)
  h2 <- as.integer(s$hap2)
  haploid <- if (is.null(s$ploidy)) logical(n) else s$ploidy == 1L
  left_out <- is.na(s$pattern)
  # A fit of a file writes the file's REF and ALT, its allele codes mapped
  # to them where the fit ordered the labels otherwise.
  ref_alt <- file_alleles(fit)
  if (!is.null(ref_alt)) {
    for (j in seq_len(m)) haps[, j] <- match(fit$alleles[[j]], ref_alt[[j]])[haps[, j] + 1L] - 1L
  } else {
    ref_alt <- fit$alleles
  }
  a1 <- haps[h1, , drop = FALSE]
  a2 <- haps[h2, , drop = FALSE]
  gt <- matrix(paste0(a1, "|", a2), n, m)
  if (any(haploid)) gt[haploid, ] <- as.character(a1[haploid, ])
  pp <- sprintf("%.6g", s$posterior)
  if (any(left_out)) {
    gt[left_out, ] <- ifelse(haploid[left_out], ".", "./.")
    pp[left_out] <- "."
  }
  cells <- matrix(paste0(gt, ":", pp), n, m)
  ref <- vapply(ref_alt, `[`, "", 1L)
  alt <- vapply(ref_alt, function(a) if (length(a) > 1L) paste(a[-1L], collapse = ",") else ".", "")
  ids <- if (is.null(fit$ids)) fit$markers else ifelse(is.na(fit$ids), ".", fit$ids)
  fixed <- paste(chromosome, positions, ids, ref, alt, ".", "PASS", ".", "GT:PP", sep = "\t")
  if (!n) return(fixed)
  paste(fixed, do.call(paste, c(lapply(seq_len(n), function(i) cells[i, ]), sep = "\t")), sep = "\t")
}

# .vcf.gz and .bcf through vcfppR's writer (htslib), which compresses.
write_vcf_binary <- function(file, chromosome, subjects, lines) {
  if (!requireNamespace("vcfppR", quietly = TRUE)) {
    stop(errorCondition(paste(
      "writing .vcf.gz or .bcf needs the package vcfppR: install it with install.packages(\"vcfppR\"),",
      "or write a plain .vcf"), class = c("tolvane_missing_package_error", "tolvane_input_error"), call = NULL))
  }
  writer <- vcfppR::vcfwriter$new(path.expand(file), "VCF4.2")
  for (chrom in unique(chromosome)) writer$addContig(chrom)
  writer$addFORMAT("GT", "1", "String", "Most likely pair of haplotypes, phased")
  writer$addFORMAT("PP", "1", "Float", "Posterior probability of the pair given the subject's genotypes")
  for (s in subjects) writer$addSample(s)
  for (line in lines) writer$writeline(line)
  writer$close()
}

# The REF and ALT alleles of a fit's file where they hold every allele of
# the fit (not where 'alleles' relabelled them); NULL otherwise.
file_alleles <- function(fit) {
  ref_alt <- fit$ref_alt
  if (is.null(ref_alt) || length(ref_alt) != length(fit$alleles)) return(NULL)
  covered <- vapply(seq_along(ref_alt), function(j) all(fit$alleles[[j]] %in% ref_alt[[j]]), NA)
  if (!all(covered)) return(NULL)
  ref_alt
}

# A file that can be written: its directory exists and takes new files (or
# the file exists and can be overwritten), checked before anything is
# computed, so that the error names the file and not a connection.
check_writable <- function(file) {
  dir <- dirname(path.expand(file))
  if (!dir.exists(dir)) {
    input_error("'file' is '%s', in directory '%s', which does not exist: create it first, or write elsewhere", file, dir)
  }
  target <- if (file.exists(file)) file else dir
  if (unname(file.access(target, 2L)) != 0L) {
    input_error("'file' is '%s', but %s cannot be written", file,
                if (identical(target, file)) "that file" else sprintf("directory '%s'", dir))
  }
  invisible(file)
}
