# The ploidy a genotype file gives its subjects, marker by marker. In a
# VCF or BCF file a haploid call ("0", "1") makes its subject haploid at
# that marker and a diploid call ("0/1", "1|1") diploid; a missing call
# says nothing. In PLINK files, which hold no ploidy per call, subjects of
# sex 1 (.fam or .psam) are haploid at markers of chromosome X (coded 23,
# "X" or "chrX") outside its pseudo-autosomal regions; chromosome 25 ("XY",
# PLINK's code of the pseudo-autosomal markers) and every other chromosome
# are diploid, as are subjects of sex 2 or unknown.

# The pseudo-autosomal regions of X, inclusive, by genome build: GRCh37
# unless options(tolvane.build = "GRCh38").
par_regions <- list(
  GRCh37 = rbind(c(60001, 2699520), c(154931044, 155260560)),
  GRCh38 = rbind(c(10001, 2781479), c(155701383, 156030895))
)

genome_build <- function() {
  build <- getOption("tolvane.build", "GRCh37")
  if (!is.character(build) || length(build) != 1L || !build %in% names(par_regions)) {
    input_error("option 'tolvane.build' must be \"GRCh37\" or \"GRCh38\" (the build of the files' X positions)")
  }
  build
}

# Markers of X outside the pseudo-autosomal regions, from their chromosome
# codes and positions.
x_haploid_markers <- function(chromosome, positions) {
  x <- toupper(sub("^chr", "", chromosome, ignore.case = TRUE)) %in% c("X", "23")
  if (!any(x)) return(x)
  par <- par_regions[[genome_build()]]
  inside <- logical(length(positions))
  for (k in seq_len(nrow(par))) inside <- inside | (!is.na(positions) & positions >= par[k, 1L] & positions <= par[k, 2L])
  x & !inside
}

# Per subject (rows) and marker of a block read from `source`: TRUE where
# the file makes the subject haploid, FALSE where diploid, NA where its
# call says nothing; NULL when no subject is haploid at any of them.
source_haploid <- function(source, cols, calls) {
  if (identical(source$format, "vcf")) {
    h <- calls$haploid
    if (is.null(h) || !any(h, na.rm = TRUE)) return(NULL)
    h[is.na(calls$allele1)] <- NA
    return(h)
  }
  x <- x_haploid_markers(source$chromosome[cols], source$positions[cols])
  male <- source$sex %in% 1L
  if (!any(x) || !any(male)) return(NULL)
  outer(male, x, `&`)
}

# The ploidy of each subject over the markers of `haploid` (of
# source_haploid()): 1 where the subject is haploid at every marker where
# the file says, 2 otherwise; NULL where every subject is diploid. A
# subject haploid at one marker and diploid at another (markers on both
# sides of a pseudo-autosomal boundary) is diploid, its haploid calls read
# as their homozygotes, as a file of diploid calls holds them; attribute
# "mixed" then names the first such subject and two of its markers, for a
# fit's warning.
haploid_ploidy <- function(haploid, subjects, markers) {
  if (is.null(haploid)) return(NULL)
  one <- rowSums(haploid, na.rm = TRUE) > 0
  two <- rowSums(!haploid, na.rm = TRUE) > 0
  mixed <- one & two
  if (!any(one)) return(NULL)
  ploidy <- ifelse(one & !two, 1L, 2L)
  if (any(mixed)) {
    i <- first_bad(mixed)
    attr(ploidy, "mixed") <- c(n = sum(mixed), subject = subjects[i], haploid = markers[first_bad(haploid[i, ] %in% TRUE)],
                               diploid = markers[first_bad(haploid[i, ] %in% FALSE)])
  }
  ploidy
}

# The warning of a fit whose subjects are haploid at some of its markers
# and diploid at others.
warn_mixed_ploidy <- function(mixed, file) {
  if (is.null(mixed)) return(invisible())
  n <- as.integer(mixed[["n"]])
  warning(warningCondition(sprintf(paste(
    "in '%s' %s %s haploid at some markers and diploid at others (the first: subject '%s', haploid at '%s' and",
    "diploid at '%s'; markers on both sides of a pseudo-autosomal boundary?) and %s fitted as diploid, haploid",
    "calls as their homozygotes; choose markers of one side, or give 'ploidy'"), file,
    plural(n, "subject"), if (n == 1L) "is" else "are", mixed[["subject"]], mixed[["haploid"]], mixed[["diploid"]],
    if (n == 1L) "is" else "are"), class = c("tolvane_ploidy_warning", "tolvane_input_warning"), call = NULL))
}

# Per subject and marker of a block read from a VCF or BCF file, for
# phase = "known": at a phased heterozygous call, the allele written first
# as the read genotypes `g` code it; NA elsewhere.
source_first_alleles <- function(block, source, cols, g) {
  calls <- block$calls
  if (is.null(calls$phased)) {
    input_error(paste("phase = \"known\" reads the phased calls of VCF or BCF files (\"0|1\"); '%s' is a",
                      "%s file, which holds no phase"), source$file,
                if (identical(source$format, "pgen")) "PLINK 2" else "PLINK")
  }
  a1 <- calls$allele1
  phased <- calls$phased & !is.na(a1) & a1 != calls$allele2
  phased[is.na(phased)] <- FALSE
  first <- matrix(NA_integer_, nrow(a1), ncol(a1))
  if (!any(phased)) return(first)
  j <- col(a1)[phased]
  if (block$format == "counts") {
    # Allele 1 of the count form is the uncounted (ref) allele, code 0.
    first[phased] <- a1[phased] + 1L
  } else {
    labels <- lapply(cols, function(k) c(source$ref[k], source$alt[[k]]))
    written <- vapply(seq_along(j), function(k) labels[[j[k]]][a1[phased][k] + 1L], "")
    first[phased] <- vapply(seq_along(j), function(k) match(written[k], g$alleles[[j[k]]]), 0L)
  }
  first
}

# What a fit of a file records of its markers for write_haplotypes(): the
# file's CHROM, POS and ID (NA where the file had none), and its REF and
# ALT alleles.
source_marker_table <- function(source, cols) {
  list(chromosome = source$chromosome[cols], positions = stats::setNames(source$positions[cols], source$markers[cols]),
       ids = source$ids[cols] %||% source$markers[cols],
       ref_alt = lapply(cols, function(k) c(source$ref[k], source$alt[[k]])))
}

# A fit of a file keeps its markers' places and alleles as the file gives
# them, for write_haplotypes().
record_file_markers <- function(fit, table) {
  if (is.null(table)) return(fit)
  fit$positions <- table$positions
  fit$chromosome <- table$chromosome
  fit$ids <- table$ids
  fit$ref_alt <- table$ref_alt
  fit
}

# The markers `cols` of a source_marker_table().
marker_table_columns <- function(table, cols) {
  list(chromosome = table$chromosome[cols], positions = table$positions[cols], ids = table$ids[cols],
       ref_alt = table$ref_alt[cols])
}
