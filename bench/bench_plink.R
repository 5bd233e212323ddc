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
source("bench/plink_chromosome.R")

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
