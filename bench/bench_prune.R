# ld_prune(window = 50) and tag_snps(distance = 1e5) on the PLINK
# benchmark's chromosome (bench/plink_chromosome.R: 10^5 markers over 100
# Mb x 5,000 subjects), each beside ld() over the same pairs in the same
# run, the floor they are measured against: the ratio is the time of the
# call over that of ld(). Each call runs in a process of its own, so that
# its peak resident memory is its own; printed beside the size of the
# pairs ld() returns.
#   Rscript bench/bench_prune.R [--quick]
# With --quick, 2,000 markers over 2 Mb x 500 subjects.
args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args
.libPaths(c(normalizePath("lib"), .libPaths()))
source("bench/plink_chromosome.R")

calls <- list(
  ld_lag = "ld(prefix, max_lag = 49)",
  prune = "ld_prune(prefix, window = 50)",
  ld_distance = "ld(prefix, max_distance = 1e5)",
  tag = "tag_snps(prefix, distance = 1e5)"
)

# One call in a fresh R: its time, its peak resident memory and what it
# returned.
run_one <- function(call) {
  script <- tempfile(fileext = ".R")
  out <- tempfile(fileext = ".rds")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(normalizePath("lib"))),
    "suppressMessages(library(tolvane))",
    sprintf("prefix <- %s", deparse(prefix)),
    sprintf("t <- system.time(x <- %s)[['elapsed']]", call),
    "status <- readLines('/proc/self/status')",
    "peak <- as.double(sub('[^0-9]*([0-9]+).*', '\\\\1', grep('^VmHWM', status, value = TRUE))) / 1024",
    "size <- as.double(utils::object.size(x)) / 2^20",
    "n <- if (is.data.frame(x)) nrow(x) else length(x)",
    "tags <- length(attr(x, 'tags'))",
    sprintf("saveRDS(list(time = t, peak = peak, size = size, n = n, tags = tags), %s)", deparse(out))
  ), script)
  system2(file.path(R.home("bin"), "Rscript"), script)
  readRDS(out)
}

base <- run_one("integer()")
cat(sprintf("PLINK files of %s markers x %s subjects; a bare R process peaks at %.0f MB\n",
            format(n_markers, big.mark = ","), format(n_subjects, big.mark = ","), base$peak))
res <- lapply(calls, run_one)
line <- function(name, floor_name, what) {
  r <- res[[name]]
  f <- res[[floor_name]]
  cat(sprintf("  %-34s %6.2f s, %.2f times ld() over the same pairs (%.2f s, %s pairs); peak %.0f MB (ld(): %.0f MB, its result %.0f MB); %s\n",
              calls[[name]], r$time, r$time / f$time, f$time, format(f$n, big.mark = ","), r$peak, f$peak,
              f$size, what))
}
line("prune", "ld_lag", sprintf("%s markers kept", format(res$prune$n, big.mark = ",")))
line("tag", "ld_distance", sprintf("%s tags", format(res$tag$tags, big.mark = ",")))
