# estimate_haplotypes() at scale: 10^6 subjects x 8 markers with 1% missing,
# the whole call broken into its stages beside the time to collapse the
# matrix alone and the floor of keying its rows and tabulating the keys;
# the same data as an uncollapsed pair table fitted with
# haplotype_em(); the peak memory against the size of the matrix; time
# against the number of subjects; 40 markers x 2,000 subjects by
# progressive insertion.
#   Rscript bench/bench_estimate.R [--quick] [--png FILE]
args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args
png_file <- if ("--png" %in% args) args[match("--png", args) + 1L] else NULL
library(tolvane, lib.loc = "lib")

# Subjects drawn from 12 haplotypes of random frequencies.
draw <- function(n, m, missing = 0.01, founders = 12, seed = 1) {
  set.seed(seed)
  h <- matrix(rbinom(founders * m, 1, 0.5), founders)
  f <- rexp(founders)
  g <- h[sample.int(founders, n, TRUE, f), ] + h[sample.int(founders, n, TRUE, f), ]
  g[runif(length(g)) < missing] <- NA
  storage.mode(g) <- "integer"
  g
}

# Peak of R's vector heap during f(), in MB above what was in use before.
peak_mb <- function(f) {
  before <- gc(reset = TRUE)[2L, 2L]
  f()
  gc()[2L, 6L] - before
}

n <- if (quick) 1e4 else 1e6
g <- draw(n, 8)
# Medians of three runs each, interleaved.
read <- tolvane:::read_genotypes(g)
# The floor: every row keyed by its counts in base 4 and the keys tabulated.
key_floor <- function(g) {
  key <- g %*% 4^(0:7)
  key[is.na(key)] <- -1
  tabulate(match(key, unique(key)))
}
collapse_times <- whole_times <- floor_times <- front_times <- numeric()
for (i in 1:3) {
  collapse_times <- c(collapse_times, system.time(tolvane:::collapse_patterns(read))[["elapsed"]])
  whole_times <- c(whole_times, system.time(fit <- estimate_haplotypes(g))[["elapsed"]])
  front_times <- c(front_times, sum(fit$seconds[c("check", "collapse")]))
  floor_times <- c(floor_times, system.time(key_floor(g))[["elapsed"]])
}
collapse_alone <- median(collapse_times)
whole <- median(whole_times)
key_and_tabulate <- median(floor_times)
cat(sprintf("%s subjects x 8 markers, 1%% missing: %d distinct genotypes, %d candidate pairs, %d passes\n",
            format(n, big.mark = ",", scientific = FALSE), fit$n_patterns, fit$n_pairs, fit$n_pass))
cat(sprintf("  whole call %.3f s; stages: %s\n", whole,
            paste(sprintf("%s %.3f s", names(fit$seconds), fit$seconds), collapse = ", ")))
cat(sprintf("  collapsing alone (keys and counts) %.3f s: whole call / collapsing = %.1f\n",
            collapse_alone, whole / collapse_alone))
cat(sprintf(paste("  floor (keys by g %%*%% 4^(0:7), tabulated) %.3f s: whole call / floor = %.1f,",
                  "checking and collapsing / floor = %.1f\n"),
            key_and_tabulate, whole / key_and_tabulate, median(front_times) / key_and_tabulate))
matrix_mb <- as.numeric(object.size(g)) / 2^20
cat(sprintf("  peak of R's heap during the call %.0f MB, against %.0f MB of genotypes (%.1f x)\n",
            peak <- peak_mb(function() estimate_haplotypes(g)), matrix_mb, peak / matrix_mb))

# The same data without collapsing: one subject per person.
rows <- expand_pairs(fit)
uncollapsed <- system.time(haplotype_em(rows$subject, as.character(rows$hap1), as.character(rows$hap2),
                                        tolerance = fit$settings$tolerance * n))[["elapsed"]]
cat(sprintf("  as an uncollapsed table of %s pairs with haplotype_em(): %.2f s, %.1f x the whole call\n",
            format(nrow(rows), big.mark = ","), uncollapsed, uncollapsed / whole))

cat("\nTime against subjects (8 markers, 1% missing):\n")
sizes <- if (quick) c(1e3, 1e4) else c(1e3, 1e4, 1e5, 3e5, 1e6)
times <- numeric()
for (size in sizes) {
  gs <- draw(size, 8)
  times <- c(times, t <- system.time(f <- estimate_haplotypes(gs))[["elapsed"]])
  cat(sprintf("  %9s subjects: %6.3f s, %4d distinct genotypes\n", format(size, big.mark = ",", scientific = FALSE), t, f$n_patterns))
}
if (!is.null(png_file)) {
  png(png_file, width = 640, height = 420)
  plot(sizes, times, log = "xy", type = "b", pch = 19, xlab = "subjects (8 markers, 1% missing)",
       ylab = "seconds", main = "estimate_haplotypes(): time against subjects")
  dev.off()
}

m <- if (quick) 16 else 40
gp <- draw(2000, m, founders = 8, seed = 2)
t <- system.time(fp <- estimate_haplotypes(gp))[["elapsed"]]
cat(sprintf("\n%d markers x 2,000 subjects by progressive insertion: %.2f s, %d haplotypes reported, %d pairs, dropped mass %.2g\n",
            m, t, nrow(fp$haplotypes), fp$n_pairs, fp$dropped_mass))
cat(sprintf("  peak of R's heap %.1f MB\n", peak_mb(function() estimate_haplotypes(gp))))
