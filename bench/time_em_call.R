# Times a whole .C("em") call from R on 10^6 and 10^7 rows: the fixed cost
# of a call (R copies every argument, the routine checks the table and
# gathers the first masses) apart from the cost per pass, beside a
# vectorised pure-R EM pass of the kind a user would otherwise write; and
# the peak memory of a call against the size of its arguments.
#   Rscript bench/time_em_call.R [--quick]
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = "lib")
source("bench/helpers.R")

call_em <- function(t, passes) {
  .C("em", tolerance = -1, max_pass = as.integer(passes + 1L), pass_count = 0L,
     converged = 0L, hap_freq = double(t$n_haps), n_pairs = t$n_pairs,
     pair_weight = t$pair_weight, pair_post = t$pair_post, pair_hap1 = t$pair_hap1,
     pair_hap2 = t$pair_hap2, pair_subject = t$pair_subject, subject_weight = t$subject_weight,
     subject_npairs = t$subject_npairs, n_subjects = t$n_subjects, loglik = -Inf,
     n_haps = t$n_haps, NAOK = TRUE, PACKAGE = "tolvane")
}

# One EM pass as a user would write it in R, vectorised.
r_pass <- function(t) {
  m <- t$pair_weight * t$pair_post
  mass <- numeric(t$n_haps)
  gathered <- rowsum(c(m, m), c(t$pair_hap1, t$pair_hap2))
  mass[as.integer(rownames(gathered))] <- gathered
  freq <- mass / sum(2 * m)
  p <- freq[t$pair_hap1] * freq[t$pair_hap2] * ifelse(t$pair_hap1 == t$pair_hap2, 1, 2)
  prob <- rowsum(p, t$pair_subject, reorder = FALSE)[, 1]
  t$pair_post <- p / prob[t$pair_subject]
  list(table = t, loglik = sum(t$subject_weight * log(prob)))
}

# Seconds per evaluation of f(): the median of `times` runs, each repeating
# f() until it has taken at least `at_least` seconds.
seconds <- function(f, times, at_least = 0.2) {
  run <- function() {
    n <- 0L
    start <- proc.time()[["elapsed"]]
    repeat {
      f()
      n <- n + 1L
      elapsed <- proc.time()[["elapsed"]] - start
      if (elapsed >= at_least) return(elapsed / n)
    }
  }
  median(replicate(times, run()))
}

# Resident memory of this process, and its high-water mark, in MB.
resident_mb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", line)) / 1024
}

# Run in a fresh process for each size, so that no earlier allocation is
# still resident: the peak resident memory of one call, reset just before
# it, and the peak of R's vector heap during it.
memory_child <- function(rows) {
  t <- realistic_table(rows, 1024)
  args_mb <- sum(vapply(t, function(x) as.numeric(object.size(x)), 0)) / 2^20
  scratch_mb <- 8 * (2 * t$n_pairs + t$n_haps + t$n_subjects) / 2^20
  invisible(gc(reset = TRUE))
  heap_before <- gc()["Vcells", 2]
  rss_before <- resident_mb("VmRSS")
  writeLines("5", "/proc/self/clear_refs") # resets VmHWM to the current size
  out <- call_em(t, 10)
  rss_peak <- resident_mb("VmHWM")
  heap_peak <- gc()["Vcells", 6]
  cat(sprintf(paste("%9d rows: arguments %6.1f MB, scratch %6.1f MB; R heap +%6.1f MB at peak;",
                    "resident +%6.1f MB at peak (%.2f x arguments)\n"),
              t$n_pairs, args_mb, scratch_mb, heap_peak - heap_before, rss_peak - rss_before,
              (rss_peak - rss_before) / args_mb))
}

child <- match("--memory-child", commandArgs(trailingOnly = TRUE))
if (!is.na(child)) {
  memory_child(as.numeric(commandArgs(trailingOnly = TRUE)[child + 1L]))
  quit(save = "no")
}

sizes <- if (quick) 1e4 else c(1e6, 1e7)
cat(sprintf("%9s %11s %11s %12s %12s %10s\n", "rows", "fixed (ms)", "pass (ms)",
            "pass ns/row", "R pass (ms)", "R / em"))
for (rows in sizes) {
  t <- realistic_table(rows, 1024)
  times <- if (rows >= 1e7) 3 else 5
  one <- seconds(function() call_em(t, 1), times)
  eleven <- seconds(function() call_em(t, 11), times)
  per_pass <- (eleven - one) / 10
  fixed <- one - per_pass
  r <- seconds(function() r_pass(t), times)
  # The two passes agree but for the order of R's own sums.
  stopifnot(isTRUE(all.equal(r_pass(t)$loglik, call_em(t, 1)$loglik)))
  cat(sprintf("%9d %11.1f %11.2f %12.2f %12.1f %10.1f\n", t$n_pairs, 1e3 * fixed, 1e3 * per_pass,
              1e9 * per_pass / t$n_pairs, 1e3 * r, r / per_pass))
}

cat("\nMemory of one call (10 passes), each size in a fresh process:\n")
if (file.exists("/proc/self/clear_refs")) {
  script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
  for (rows in sizes) {
    system2(file.path(R.home("bin"), "Rscript"), c(script, "--memory-child", format(rows, scientific = FALSE)))
  }
} else {
  cat("  (needs Linux /proc/self/clear_refs)\n")
}
