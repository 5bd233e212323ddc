# A scan of 2,000 subjects x 2,000 markers in windows of 5 markers,
# sequential against multisession plans of 2, 4 and 8 workers (as many as
# the machine has cores), with the core count printed beside the speed-ups.
#   Rscript bench/bench_scan.R [--quick]
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath("lib"), .libPaths())) # multisession workers start with these
library(tolvane)

set.seed(3)
n <- if (quick) 300 else 2000
m <- if (quick) 60 else 2000
founders <- matrix(rbinom(10 * m, 1, 0.5), 10)
# Recombination: each subject's haplotypes switch founder every ~50 markers.
mosaic <- function() {
  switch_at <- cumsum(rbinom(m, 1, 0.02)) + 1
  picks <- sample.int(10, max(switch_at), replace = TRUE)
  founders[cbind(picks[switch_at], seq_len(m))]
}
g <- t(replicate(n, mosaic() + mosaic()))
g[runif(length(g)) < 0.01] <- NA

cat(sprintf("%d subjects x %d markers, windows of 5 (%d windows); %d cores\n", n, m, m - 4, parallel::detectCores()))
times <- c()
cores <- parallel::detectCores()
for (workers in c(1, 2, 4, 8)[c(1, 2, 4, 8) <= max(1, cores)]) {
  if (workers == 1) future::plan(future::sequential) else future::plan(future::multisession, workers = workers)
  invisible(future.apply::future_lapply(seq_len(workers), function(i) i)) # workers started and warm
  # The sequential time, the floor of every ratio, is the fastest of three
  # scans: on a shared machine one run varies by a tenth.
  t <- min(replicate(if (workers == 1) 3L else 1L, system.time(scan_haplotypes(g, width = 5))[["elapsed"]]))
  times[as.character(workers)] <- t
  cat(sprintf("  %-22s %7.2f s  speed-up %4.2f\n",
              if (workers == 1) "sequential" else sprintf("multisession, %d workers", workers), t, times[["1"]] / t))
}
future::plan(future::sequential)

# The fixed cost of a window: a sequential scan's time per window beside
# the EM time of the same windows' fits (the passes themselves).
em_seconds <- vapply(seq_len(m - 4), function(i) {
  estimate_haplotypes(g[, i:(i + 4)])$seconds[["em"]]
}, 0)
per_window <- times[["1"]] / (m - 4)
cat(sprintf("  per window %.3f ms, of which EM %.3f ms: %.3f ms beyond the EM\n",
            1000 * per_window, 1000 * mean(em_seconds), 1000 * (per_window - mean(em_seconds))))
