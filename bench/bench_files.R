# ld(max_lag = 20) of the same genotypes from each kind of genotype file
# (VCF text, bgzipped and indexed VCF, BCF, PLINK 2, PLINK 1) beside the
# same call on the matrix in memory, the floor measured in this run: the
# ratio is what reading the file a block at a time adds. Also a fit of 8
# markers read from each file beside the fit of the matrix's 8 columns, and
# a scan of windows of 5 markers every 50 along the file (its chunks each
# read their own slice of the file) beside the scan of the matrix. Medians
# of 3 runs; the files are written in a temporary directory.
#   Rscript bench/bench_files.R [--quick]
# With --quick, 1,000 markers x 300 subjects, once; otherwise 10,000 x
# 2,000. The package comes from ./lib (make install), or from the library
# named by TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
for (p in c("vcfppR", "pgenlibr", "genio", "BEDMatrix")) {
  if (!requireNamespace(p, quietly = TRUE)) stop("bench_files.R needs the package ", p)
}
runs <- if (quick) 1L else 3L
n <- if (quick) 300L else 2000L
m <- if (quick) 1000L else 10000L

set.seed(20270102)
p <- runif(m, 0.05, 0.95)
g <- matrix(rbinom(n * m, 2L, rep(p, each = n)), n, m)
for (k in seq_len(m)[-1L]) {
  copy <- runif(n) < 0.5
  g[copy, k] <- g[copy, k - 1L]
}
g[runif(length(g)) < 0.01] <- NA
storage.mode(g) <- "integer"
dimnames(g) <- list(sprintf("s%d", seq_len(n)), sprintf("m%d", seq_len(m)))
pos <- seq_len(m) * 100L
ref <- rep("A", m)
alt <- rep("G", m)

dir <- tempfile("bench_files")
dir.create(dir)
vcf <- file.path(dir, "g.vcf")
gt <- t(g)
gt[] <- c("0/0", "0/1", "1/1")[gt + 1L]
gt[is.na(gt)] <- "./."
writeLines(c("##fileformat=VCFv4.2", "##contig=<ID=1,length=100000000>",
             "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">",
             paste(c("#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT", rownames(g)),
                   collapse = "\t"),
             do.call(paste, c(list("1", pos, colnames(g), ref, alt, ".", "PASS", ".", "GT"),
                              lapply(seq_len(n), function(i) gt[, i]), sep = "\t"))), vcf)
convert <- function(to) {
  reader <- vcfppR::vcfreader$new(vcf)
  reader$output(to)
  while (reader$variant()) reader$write()
  reader$close()
  to
}
gz <- convert(file.path(dir, "g.vcf.gz"))
if (nzchar(Sys.which("tabix"))) system2("tabix", c("-p", "vcf", gz))
bcf <- convert(file.path(dir, "g.bcf"))
pgen <- file.path(dir, "g2")
writer <- pgenlibr::NewPgenWriter(paste0(pgen, ".pgen"), n, m)
for (j in seq_len(m)) pgenlibr::AppendBiallelic(writer, g[, j])
pgenlibr::ClosePgenWriter(writer)
writeLines(c("#CHROM\tPOS\tID\tREF\tALT", paste("1", pos, colnames(g), ref, alt, sep = "\t")), paste0(pgen, ".pvar"))
writeLines(c("#IID\tSEX", paste(rownames(g), 0, sep = "\t")), paste0(pgen, ".psam"))
bed <- file.path(dir, "g1")
genio::write_plink(bed, t(g), bim = data.frame(chr = 1, id = colnames(g), posg = 0, pos = pos, alt = alt, ref = ref),
                   fam = data.frame(fam = rownames(g), id = rownames(g), pat = 0, mat = 0, sex = 0, pheno = -9),
                   verbose = FALSE)

median_time <- function(f) stats::median(vapply(seq_len(runs), function(r) system.time(f())[["elapsed"]], 0))
letters <- cbind(ref, alt)
floor_ld <- median_time(function() ld(g, max_lag = 20, positions = pos, alleles = letters))
floor_fit <- median_time(function() estimate_haplotypes(g[, 101:108], alleles = letters[101:108, ]))
windows <- lapply(seq(1L, m - 4L, by = 50L), function(i) i:(i + 4L))
floor_scan <- median_time(function() scan_haplotypes(g, windows = windows, alleles = letters, positions = pos))
files <- c(`VCF text` = vcf, `bgzipped VCF` = gz, BCF = bcf, `PLINK 2` = pgen, `PLINK 1` = bed)
cat(sprintf(paste("%d markers x %d subjects; floor: ld() of the matrix %.3f s, a fit of 8 of its columns %.3f s,",
                  "a scan of %d windows %.3f s\n"), m, n, floor_ld, floor_fit, length(windows), floor_scan))
cat(sprintf("%-14s %10s %8s %10s %8s %10s %8s\n", "file", "ld() s", "/ floor", "fit s", "/ floor", "scan s", "/ floor"))
for (k in seq_along(files)) {
  same <- identical(ld(files[[k]], max_lag = 20)$r2, ld(g, max_lag = 20)$r2)
  if (!same) stop("ld() of the ", names(files)[k], " file differs from ld() of the matrix")
  t_ld <- median_time(function() ld(files[[k]], max_lag = 20))
  t_fit <- median_time(function() estimate_haplotypes(files[[k]], markers = 101:108))
  t_scan <- median_time(function() scan_haplotypes(files[[k]], windows = windows))
  cat(sprintf("%-14s %10.3f %8.2f %10.3f %8.2f %10.3f %8.2f\n", names(files)[k], t_ld, t_ld / floor_ld, t_fit,
              t_fit / floor_fit, t_scan, t_scan / floor_scan))
}
unlink(dir, recursive = TRUE)
