# A scan of 2,000 subjects x 2,000 markers in windows of 5 markers,
# sequential against multisession plans of 2, 4 and 8 workers (as many as
# the machine has cores), with the core count printed beside the speed-ups
# and the machine's own ceiling for as many processes, then the time a
# window costs beyond its EM.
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

cores <- parallel::detectCores()
cat(sprintf("%d subjects x %d markers, windows of 5 (%d windows); %d cores\n", n, m, m - 4, cores))

# Each window as a scan's chunk hands it over (its states coded once, no
# counts, row names or columns of the allele matrices, whose patterns'
# alleles come from the states), for timing the stages of its fit alone.
settings <- do.call(tolvane:::haplotype_settings, tolvane:::scan_arguments(list())$settings)
inputs <- lapply(seq_len(m - 4), function(i) {
  x <- tolvane:::read_genotypes(unname(g[, i:(i + 4)]))
  x$states <- tolvane:::genotype_states(x)
  x$counts <- x$allele1 <- x$allele2 <- NULL
  x
})
stages <- c("collapse", "enumerate", "em", "result")
scan_seconds <- function() system.time(scan_haplotypes(g, width = 5))[["elapsed"]]

# The sequential scan and the EM of its windows' fits, in turn three times
# so that both meet the same load on a shared machine (where one run varies
# by a tenth or more); the fastest of each. The sequential time is the
# floor of every ratio.
sequential <- Inf
em_fastest <- NULL
for (r in 1:3) {
  sequential <- min(sequential, scan_seconds())
  laps <- vapply(inputs, function(x) tolvane:::fit_genotypes(x, settings, tables = FALSE, lean = TRUE)$seconds[stages], numeric(4))
  if (is.null(em_fastest) || sum(laps[3L, ]) < sum(em_fastest[3L, ])) em_fastest <- laps
}
cat(sprintf("  %-38s %7.2f s\n", "sequential", sequential))

# The machine's own ceiling for k workers: k copies of the same plain
# computation (an R loop that allocates nothing, about half a second)
# started at once in forked processes, against one copy alone; the
# speed-up is k times the time alone over the wall time of all k. On a
# shared or virtual machine k processes rarely run k times as fast, and a
# scan's speed-up is read against this one, measured in the same run (the
# fastest of three).
busy <- function(i) {
  x <- 0
  for (j in seq_len(3e7)) x <- x + j
  x
}
ceiling_speedup <- function(k) {
  alone <- min(replicate(3L, system.time(busy(1))[["elapsed"]]))
  together <- min(replicate(3L, system.time(parallel::mclapply(seq_len(k), busy, mc.cores = k))[["elapsed"]]))
  k * alone / together
}
ceilings <- c()
if (.Platform$OS.type == "unix") {
  for (k in c(2, 4, 8)[c(2, 4, 8) <= cores]) {
    ceilings[as.character(k)] <- ceiling_speedup(k)
    cat(sprintf("  %-38s %7s    speed-up %4.2f on %d of %d cores\n",
                sprintf("ceiling: %d copies of a plain loop", k), "", ceilings[[as.character(k)]], k, cores))
  }
}

# Where a parallel scan's time goes: a map of the scan's own chunks, each
# stamped where it runs. The session's work before the map (reading and
# checking the matrix, making the chunks); the start of the last worker's
# first chunk, after the map began (future sends one future at a time);
# the time from the last chunk's end to the map's end (receiving the fits);
# and the workers' CPU time for all the chunks against the same chunks'
# time in this session alone, which is how much slower the same work runs
# with k processes at once. On cores that each run as fast as one alone, a
# scan would take the time before the map, the dispatch, a k-th of the
# work alone and the time after, against the time before, all the work
# alone and the time after of a sequential scan: the speed-up expected
# there, all of it measured in one go (a shared machine's speed drifts
# between the runs of the scans above).
#
# A chunk's rows and when it started and ended, with its CPU time and the
# worker's process. Both functions are defined here, at the top level, so
# that a future ships no environment with them.
no_progress <- function(...) NULL
stamped_chunk <- function(chunk, ...) {
  t0 <- as.double(Sys.time())
  c0 <- proc.time()
  rows <- tolvane:::scan_chunk_rows(chunk, ...)
  list(rows = rows, stamp = c(t0, as.double(Sys.time()), sum((proc.time() - c0)[1:2]), Sys.getpid()))
}
map_parts <- function(workers) {
  best <- NULL
  for (r in 1:3) {
    start <- proc.time()[["elapsed"]]
    x <- tolvane:::read_genotypes(g, counts_only = TRUE, empty_markers = "keep")
    x$observed <- tolvane:::scan_observed(x)
    windows <- tolvane:::windows_by_markers(m, 5L, 1L)
    chunks <- tolvane:::scan_chunks(windows, x, tolvane:::window_seeds(length(windows)),
                                    tolvane:::chunk_count(length(windows), workers))
    mapped <- proc.time()[["elapsed"]]
    wall <- as.double(Sys.time())
    done <- future.apply::future_lapply(chunks, stamped_chunk, settings = settings, keep = "lean",
                                        progress = no_progress, every = 1e6L,
                                        future.seed = TRUE, future.packages = "tolvane")
    end <- as.double(Sys.time())
    stamps <- do.call(rbind, lapply(done, `[[`, "stamp"))
    first <- vapply(split(stamps[, 1L], stamps[, 4L]), min, 0)
    parts <- list(before = mapped - start, dispatch = max(first) - wall, after = end - max(stamps[, 2L]),
                  cpu = sum(stamps[, 3L]), chunks = chunks)
    if (is.null(best) || parts$before + parts$dispatch + parts$after < best$before + best$dispatch + best$after) best <- parts
  }
  best$alone <- sum(vapply(best$chunks, function(chunk) {
    used <- system.time(tolvane:::scan_chunk_rows(chunk, settings = settings, keep = "lean",
                                                  progress = no_progress, every = 1e6L))
    used[["user.self"]] + used[["sys.self"]]
  }, 0))
  best$sent <- sum(vapply(best$chunks, function(chunk) length(serialize(chunk, NULL)), 0))
  best$matrix <- as.double(object.size(g))
  best$chunks <- NULL
  best
}

# A multisession plan's sockets as R makes them by default, and with
# options(socketOptions = "no-delay") set before the plan starts: without
# it every exchange with a worker waits on TCP's delayed acknowledgement,
# about 50 ms a future against about 12 ms. The fastest of three scans.
for (sockets in c("default", "no-delay")) {
  options(socketOptions = if (sockets == "no-delay") "no-delay")
  for (workers in c(2, 4, 8)[c(2, 4, 8) <= cores]) {
    future::plan(future::multisession, workers = workers)
    # Workers started and warm, tolvane loaded in each (once a session).
    invisible(future.apply::future_lapply(seq_len(workers), function(i) requireNamespace("tolvane", quietly = TRUE)))
    t <- min(replicate(3L, scan_seconds()))
    ceiling <- ceilings[as.character(workers)]
    cat(sprintf("  %-38s %7.2f s  speed-up %4.2f on %d of %d cores%s\n",
                sprintf("multisession, %d workers, %s sockets", workers, sockets), t, sequential / t,
                workers, cores,
                if (length(ceiling) && !is.na(ceiling)) sprintf(", %.2f of the ceiling", sequential / t / ceiling) else ""))
    parts <- map_parts(workers)
    cat(sprintf(paste0("  %-38s sent %.1f MB of a %.1f MB matrix; %.0f ms before the map, last worker started",
                       " %.0f ms into it, %.0f ms after the last chunk; workers' CPU %.2f s for %.2f s of work",
                       " alone (%.2fx): %4.2f expected on %d cores as fast as one\n"),
                "", parts$sent / 1e6, parts$matrix / 1e6, 1000 * parts$before, 1000 * parts$dispatch,
                1000 * parts$after, parts$cpu, parts$alone, parts$cpu / parts$alone,
                (parts$before + parts$alone + parts$after) /
                  (parts$before + parts$dispatch + parts$alone / workers + parts$after), workers))
  }
  future::plan(future::sequential)
}
options(socketOptions = NULL)

# The fixed cost of a window: the sequential scan's time per window beside
# the EM time (the passes and the check of the maximum) of the same windows
# fitted as a scan fits them (lean, no progress); and where the rest of a
# fit goes.
em <- mean(em_fastest[3L, ])
per_window <- sequential / (m - 4)
cat(sprintf("  per window %.3f ms, of which EM %.3f ms: %.3f ms beyond the EM\n",
            1000 * per_window, 1000 * em, 1000 * (per_window - em)))
cat(sprintf("  a lean fit's other stages (ms): %s\n",
            paste(sprintf("%s %.3f", stages[-3L], 1000 * rowMeans(em_fastest[-3L, ])), collapse = ", ")))
