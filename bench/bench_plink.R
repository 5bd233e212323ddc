# A chromosome in PLINK files: 10^5 markers over 100 Mb x 5,000 subjects
# (seeded, written once with genio and cached in build/bench/plink), then
# ld(max_distance = 1e5) and a scan of width 5 along it, sequential and on
# 4 workers, with the time and the peak memory of this process (which
# never holds the genotypes whole) beside the size of the result.
#   Rscript bench/bench_plink.R [--quick]
# With --quick, 2,000 markers over 2 Mb x 500 subjects.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath("lib"), .libPaths())) # multisession workers start with these
library(tolvane)
for (p in c("genio", "BEDMatrix")) {
  if (!requireNamespace(p, quietly = TRUE)) stop("bench_plink.R needs the package ", p)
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

peak_mb <- function() {
  status <- readLines("/proc/self/status")
  as.double(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmHWM", status, value = TRUE))) / 1024
}
mb <- function(x) as.double(utils::object.size(x)) / 2^20

cat(sprintf("PLINK files of %s markers over %.0f Mb x %s subjects (.bed %.0f MB); %d cores\n",
            format(n_markers, big.mark = ","), span / 1e6, format(n_subjects, big.mark = ","),
            file.size(paste0(prefix, ".bed")) / 2^20, parallel::detectCores()))
t_ld <- system.time(pairs <- ld(prefix, max_distance = 1e5))[["elapsed"]]
cat(sprintf("  ld(max_distance = 1e5): %s pairs in %.1f s; result %.0f MB, peak of this process %.0f MB\n",
            format(nrow(pairs), big.mark = ","), t_ld, mb(pairs), peak_mb()))
rm(pairs)
t_scan <- system.time(scan <- scan_haplotypes(prefix, width = 5))[["elapsed"]]
cat(sprintf("  scan, width 5, sequential: %s windows in %.1f s; result %.0f MB, peak %.0f MB\n",
            format(nrow(scan$windows), big.mark = ","), t_scan, mb(scan), peak_mb()))
future::plan(future::multisession, workers = 4)
invisible(future.apply::future_lapply(1:4, function(i) i))
t_4 <- system.time(scan4 <- scan_haplotypes(prefix, width = 5))[["elapsed"]]
future::plan(future::sequential)
cat(sprintf("  scan on 4 workers: %.1f s, speed-up %.2f; same windows: %s\n", t_4, t_scan / t_4,
            identical(scan4$windows, scan$windows)))

# An association scan: the same windows with the global score test of a
# quantitative trait in each, against the plain scan of this run (the
# floor), sequential and on 4 workers.
set.seed(1)
trait <- rnorm(n_subjects)
t_trait <- system.time(assoc <- scan_haplotypes(prefix, width = 5, trait = trait))[["elapsed"]]
cat(sprintf("  association scan, width 5, sequential: %.1f s, %.2f times the plain scan; plain columns the same: %s\n",
            t_trait, t_trait / t_scan, identical(assoc$windows[names(scan$windows)], scan$windows[names(scan$windows)])))
future::plan(future::multisession, workers = 4)
invisible(future.apply::future_lapply(1:4, function(i) i))
t_trait4 <- system.time(assoc4 <- scan_haplotypes(prefix, width = 5, trait = trait))[["elapsed"]]
future::plan(future::sequential)
cat(sprintf("  association scan on 4 workers: %.1f s, %.2f times the plain scan on 4; same windows: %s\n",
            t_trait4, t_trait4 / t_4, identical(assoc4$windows, assoc$windows)))
