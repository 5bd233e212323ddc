# The cost of running a fit in chunks of passes (so that it can be
# interrupted and show progress) against one call of the routine for all
# passes, side by side in one process: the same table, the same number of
# passes, the same bits.
#   Rscript bench/time_chunked.R [--quick]
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = "lib")

# Subjects with 1 to 16 candidate pairs of Zipf-distributed haplotypes.
table_of <- function(rows, n_haps = 1024, seed = 20261222) {
  set.seed(seed)
  sites <- sample(0:5, ceiling(rows / 2), replace = TRUE, prob = c(30, 20, 20, 15, 10, 5))
  npairs <- as.integer(ifelse(sites <= 1, 1, 2^(sites - 1)))
  npairs <- npairs[seq_len(which(cumsum(npairs) >= rows)[1])]
  n <- sum(npairs)
  zipf <- 1 / seq_len(n_haps)
  list(
    n_pairs = n, pair_weight = rep(1, n), pair_post = rep(1 / npairs, npairs),
    pair_hap1 = sample.int(n_haps, n, replace = TRUE, prob = zipf),
    pair_hap2 = sample.int(n_haps, n, replace = TRUE, prob = zipf),
    pair_subject = rep.int(seq_along(npairs), npairs), subject_weight = rep(1L, length(npairs)),
    subject_npairs = npairs, n_subjects = length(npairs), n_haps = as.integer(n_haps)
  )
}

fit <- function(t, passes, chunk = NULL) {
  old <- options(tolvane.chunk_passes = chunk)
  on.exit(options(old))
  tolvane:::run_em(t, tolerance = 0, max_passes = passes)
}

sizes <- if (quick) 1e5 else c(1e6, 1e7)
passes <- if (quick) 40L else 100L
cat(sprintf("%9s %7s %14s %14s %8s %7s\n", "rows", "passes", "one call (s)", "chunked (s)", "ratio", "chunks"))
for (rows in sizes) {
  t <- table_of(rows)
  one <- chunked <- numeric()
  for (rep in 1:3) { # interleaved, so that both see the same machine
    one <- c(one, system.time(a <- fit(t, passes, chunk = passes))[["elapsed"]])
    chunked <- c(chunked, system.time(b <- fit(t, passes))[["elapsed"]])
    stopifnot(identical(a$hap_freq, b$hap_freq), identical(a$pair_post, b$pair_post),
              identical(a$loglik, b$loglik))
  }
  # The number of chunks the time-based sizing chose, counted by tracing.
  n_calls <- 0L
  suppressMessages(trace(tolvane:::em_call, function() n_calls <<- n_calls + 1L, print = FALSE))
  invisible(fit(t, passes))
  suppressMessages(untrace(tolvane:::em_call))
  cat(sprintf("%9d %7d %14.3f %14.3f %8.3f %7d\n", t$n_pairs, passes, median(one), median(chunked),
              median(chunked) / median(one), n_calls - 1L))
}
cat("(chunks: calls that ran passes; one more call, which runs none, times the copy of the arguments)\n")
