# The cost of running a fit in chunks of passes (so that it can be
# interrupted and show progress) against one call of the routine for all
# passes, side by side in one process: the same table, the same number of
# passes, the same bits.
#   Rscript bench/time_chunked.R [--quick]
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = "lib")
source("bench/helpers.R")

fit <- function(t, passes, chunk = NULL) {
  old <- options(tolvane.chunk_passes = chunk)
  on.exit(options(old))
  tolvane:::run_em(t, tolerance = 0, max_passes = passes)
}

sizes <- if (quick) 1e5 else c(1e6, 1e7)
passes <- if (quick) 40L else 100L
cat(sprintf("%9s %7s %14s %14s %8s %7s\n", "rows", "passes", "one call (s)", "chunked (s)", "ratio", "chunks"))
for (rows in sizes) {
  t <- realistic_table(rows, 1024)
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
