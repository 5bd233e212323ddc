# Genotype files written from a matrix, for the tests of the file readers:
# VCF text written here, and bgzipped, BCF and indexed copies made by the
# reader's own writer and by tabix.

# A count matrix (subjects x markers, counting the alt allele) as VCF text.
# `gt` may replace the GT values (markers x subjects) of some records;
# `alt` gives each record's ALT field.
write_vcf <- function(file, g, chrom = "1", pos, ref, alt, gt = NULL, phased = FALSE) {
  if (is.null(gt)) {
    sep <- if (phased) "|" else "/"
    codes <- t(g)
    gt <- matrix(ifelse(is.na(codes), paste0(".", sep, "."),
                        ifelse(codes == 0, paste0("0", sep, "0"), ifelse(codes == 1, paste0("0", sep, "1"),
                                                                       paste0("1", sep, "1")))),
                 nrow(codes))
  }
  ids <- colnames(g)
  header <- c("##fileformat=VCFv4.2", sprintf("##contig=<ID=%s,length=100000000>", unique(chrom)),
              "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">",
              paste(c("#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT", rownames(g)),
                    collapse = "\t"))
  body <- apply(cbind(chrom, pos, ids, ref, alt, ".", "PASS", ".", "GT", gt), 1L, paste, collapse = "\t")
  writeLines(c(header, body), file)
  file
}

# A copy of a VCF file in another form, by the file's extension (.vcf.gz
# bgzipped, .bcf), through vcfppR's streaming writer.
convert_vcf <- function(from, to) {
  reader <- vcfppR::vcfreader$new(from)
  reader$output(to)
  while (reader$variant()) reader$write()
  reader$close()
  to
}

vcf_fixture <- function() {
  skip_if_not_installed("vcfppR")
  founders <- matrix(c(0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1,
                       1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0,
                       0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0), 3, byrow = TRUE)
  g <- draw_genotypes(founders, c(0.5, 0.3, 0.2), n = 50, missing = 0.05, seed = 21)
  rownames(g) <- sprintf("s%02d", seq_len(nrow(g)))
  colnames(g) <- sprintf("rs%d", 201:212)
  # Two records without an ID, named CHROM:POS.
  pos <- c(1, 5, 9, 20, 22, 40, 41, 43, 60, 80, 81, 95) * 1e3
  colnames(g)[c(2, 9)] <- sprintf("1:%d", as.integer(pos[c(2, 9)]))
  ref <- rep(c("A", "C", "G", "T"), 3)
  alt <- rep(c("G", "T", "A", "C"), 3)
  dir <- tempfile("vcf")
  dir.create(dir)
  ids <- colnames(g)
  ids[c(2, 9)] <- "."
  named <- g
  colnames(named) <- ids
  vcf <- write_vcf(file.path(dir, "a.vcf"), named, pos = pos, ref = ref, alt = alt)
  list(g = g, vcf = vcf, dir = dir, letters = cbind(ref, alt), positions = stats::setNames(pos, colnames(g)),
       pos = pos, ref = ref, alt = alt, named = named)
}

# A count matrix as PLINK 2 files: the .pgen through pgenlibr's writer (the
# alt allele counted), the .pvar and .psam as text. `codes` may give a
# marker's allele codes instead (a list of 2 x subjects matrices, by
# column number), with `alt` its ALT field.
write_pgen <- function(prefix, g, pos, ref, alt, sex = NULL, codes = list()) {
  skip_if_not_installed("pgenlibr")
  limit <- max(2L, lengths(strsplit(alt, ",")) + 1L)
  writer <- pgenlibr::NewPgenWriter(paste0(prefix, ".pgen"), nrow(g), ncol(g), allele_ct_limit = limit)
  for (j in seq_len(ncol(g))) {
    code <- codes[[as.character(j)]]
    if (is.null(code)) pgenlibr::AppendBiallelic(writer, as.integer(g[, j]))
    else pgenlibr::AppendAlleles(writer, code, allele_ct = length(strsplit(alt[j], ",")[[1]]) + 1L)
  }
  pgenlibr::ClosePgenWriter(writer)
  writeLines(c("#CHROM\tPOS\tID\tREF\tALT", paste("1", as.integer(pos), colnames(g), ref, alt, sep = "\t")),
             paste0(prefix, ".pvar"))
  sex <- sex %||% rep(0, nrow(g))
  writeLines(c("#IID\tSEX", paste(rownames(g), sex, sep = "\t")), paste0(prefix, ".psam"))
  prefix
}
