# The chromosome in PLINK files that bench_plink.R and bench_prune.R share:
# 10^5 markers over 100 Mb x 5,000 subjects (2,000 over 2 Mb x 500 with
# 'quick' set by the caller), seeded, written once with genio and cached in
# build/bench/plink; 'prefix' names it. Sourced from the repository's top
# directory, where make runs the benchmarks.
for (p in c("genio", "BEDMatrix")) {
  if (!requireNamespace(p, quietly = TRUE)) stop("the PLINK benchmarks need the package ", p)
}

n_markers <- if (quick) 2000L else 100000L
n_subjects <- if (quick) 500L else 5000L
span <- n_markers * 1000 # 1 kb between markers on average
dir <- file.path("build", "bench", "plink")
prefix <- file.path(dir, sprintf("chr_%d_%d", n_markers, n_subjects))

# Haplotypes are mosaics of 20 founders, switching founder at a rate that
# gives about one crossing per 50 kb; markers written 2,000 at a time, each
# block a .bed file of its own whose bytes after the 3-byte header are
# appended to the chromosome's (the .bed format is marker after marker).
write_chromosome <- function() {
  set.seed(20261224)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  positions <- sort(sample.int(span, n_markers))
  founders <- matrix(rbinom(20 * n_markers, 1, rep(runif(n_markers, 0.05, 0.5), each = 20)), 20)
  bed <- file(paste0(prefix, ".bed"), "wb")
  writeBin(as.raw(c(0x6c, 0x1b, 0x01)), bed)
  block_file <- tempfile(fileext = ".bed")
  state <- matrix(sample.int(20, 2 * n_subjects, TRUE), 2 * n_subjects)
  for (start in seq(1L, n_markers, by = 2000L)) {
    cols <- start:min(start + 1999L, n_markers)
    gap <- diff(c(if (start == 1L) positions[1L] else positions[start - 1L], positions[cols]))
    switch_at <- matrix(runif(2 * n_subjects * length(cols)) < gap[col(matrix(0, 2 * n_subjects, length(cols)))] / 5e4,
                        2 * n_subjects)
    picks <- matrix(sample.int(20, length(switch_at), TRUE), 2 * n_subjects)
    founder <- matrix(0L, 2 * n_subjects, length(cols))
    current <- state[, 1L]
    for (j in seq_along(cols)) {
      current <- ifelse(switch_at[, j], picks[, j], current)
      founder[, j] <- current
    }
    state[, 1L] <- current
    alleles <- matrix(founders[cbind(as.vector(founder), rep(cols, each = 2 * n_subjects))], 2 * n_subjects)
    g <- alleles[seq(1, 2 * n_subjects, 2), ] + alleles[seq(2, 2 * n_subjects, 2), ]
    g[runif(length(g)) < 0.005] <- NA
    genio::write_bed(block_file, t(g), verbose = FALSE)
    bytes <- readBin(block_file, "raw", file.size(block_file))
    writeBin(bytes[-(1:3)], bed)
  }
  close(bed)
  ids <- sprintf("m%06d", seq_len(n_markers))
  genio::write_bim(paste0(prefix, ".bim"), data.frame(chr = 1, id = ids, posg = 0, pos = positions,
                                                      alt = "A", ref = "G"), verbose = FALSE)
  subjects <- sprintf("s%05d", seq_len(n_subjects))
  genio::write_fam(paste0(prefix, ".fam"), data.frame(fam = subjects, id = subjects, pat = 0, mat = 0,
                                                      sex = 0, pheno = -9), verbose = FALSE)
}
if (!file.exists(paste0(prefix, ".fam"))) {
  cat("writing", prefix, "... ")
  cat(sprintf("%.1f s\n", system.time(write_chromosome())[["elapsed"]]))
}
