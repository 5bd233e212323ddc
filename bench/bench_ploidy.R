# Haploid subjects, known phase and phased output.
# - One run of EM passes over the candidate pairs of 8 markers of the
#   shipped chromosome's genotypes (subjects repeated to 10^5, 10^4 with
#   --quick, then collapsed: the table is the patterns'): the second
#   library's EM of pairs and single haplotypes against the module's em on
#   the same all-diploid table (the floor), and on the table with half the
#   patterns haploid.
# - Whole fits: estimate_haplotypes() with half the subjects haploid, and
#   with phase = "known" on the strings of known haplotypes, as ratios to
#   the default fit of the same subjects.
# - write_haplotypes() of the fit as text, against writeLines() of lines of
#   the same size.
#   Rscript bench/bench_ploidy.R [--quick]
# Medians of 5 runs (3 with --quick), each of 0.1 s or more. The package comes from ./lib (make
# install), or from the library named by TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
ns <- asNamespace("tolvane")
runs <- if (quick) 3L else 5L
n <- if (quick) 1e4 else 1e5
passes <- 200L

# Seconds per call: each run repeats the call until it lasts 0.1 s.
median_time <- function(f) {
  f()
  reps <- 1L
  while ((t <- system.time(for (r in seq_len(reps)) f())[["elapsed"]]) < 0.1) reps <- 2L * reps
  stats::median(c(t / reps, vapply(seq_len(runs - 1L), function(i) {
    system.time(for (r in seq_len(reps)) f())[["elapsed"]] / reps
  }, 0)))
}

set.seed(1)
G <- chromosome$genotypes[sample(nrow(chromosome$genotypes), n, TRUE), 1:8]
rownames(G) <- NULL
g <- ns$read_genotypes(G)
patterns <- ns$collapse_patterns(g)
pairs <- ns$enumerate_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles)
np <- tabulate(pairs$pattern, length(patterns$count))
table <- list(hap1 = pairs$hap1, hap2 = pairs$hap2, subject = pairs$pattern,
              weight = as.double(patterns$count[pairs$pattern]), post = 1 / np[pairs$pattern],
              subject_weight = as.double(patterns$count), n_haps = nrow(pairs$haplotypes))
module <- function() {
  .C("em", tolerance = 0, max_pass = passes + 1L, pass_count = 0L, converged = 0L,
     hap_freq = double(table$n_haps), n_pairs = length(table$hap1), pair_weight = table$weight,
     pair_post = table$post, pair_hap1 = table$hap1, pair_hap2 = table$hap2, pair_subject = table$subject,
     subject_weight = as.integer(table$subject_weight), subject_npairs = np,
     n_subjects = length(np), loglik = 0, n_haps = table$n_haps, NAOK = TRUE, PACKAGE = "tolvane")
}
second <- function(t) function() ns$ploidy_em_call(t, t$post, 0, passes, -Inf)
# Half the patterns haploid: their rows become their distinct haplotypes.
ploidy <- rep_len(1:2, length(np))
single <- ns$single_haplotype_rows(pairs, ploidy)
ns1 <- tabulate(single$pattern, length(np))
mixed <- list(hap1 = single$hap1, hap2 = ifelse(is.na(single$hap2), 0L, single$hap2), subject = single$pattern,
              weight = as.double(patterns$count[single$pattern]), post = 1 / ns1[single$pattern],
              subject_weight = as.double(patterns$count), n_haps = nrow(pairs$haplotypes))

floor_em <- median_time(module)
cat(sprintf("EM passes: %d patterns, %d pairs, %d passes\n", length(np), length(table$hap1), passes))
cat(sprintf("  module em (floor)                         %8.2f ns per row per pass\n",
            1e9 * floor_em / (passes * length(table$hap1))))
t_dip <- median_time(second(table))
cat(sprintf("  second library, all diploid               %8.2f x floor\n", t_dip / floor_em))
t_mix <- median_time(second(mixed))
cat(sprintf("  second library, half haploid (%d rows)  %8.2f x floor per row\n", length(mixed$hap1),
            (t_mix / length(mixed$hap1)) / (floor_em / length(table$hap1))))

typed <- chromosome$genotypes[stats::complete.cases(chromosome$genotypes[, 1:8]), 1:8]
haps <- unname(unique(t(apply(typed, 1, function(x) pmin(x, 1)))))
m <- if (quick) 2000L else 20000L
i1 <- sample(nrow(haps), m, TRUE)
i2 <- sample(nrow(haps), m, TRUE)
counts <- haps[i1, ] + haps[i2, ]
strings <- matrix(paste0(haps[i1, ], "|", haps[i2, ]), m)
half <- rep_len(1:2, m)
counts_mixed <- counts
counts_mixed[half == 1L, ] <- 2 * haps[i1[half == 1L], ]
quiet <- function(expr) suppressWarnings(expr)
t_default <- median_time(function() quiet(estimate_haplotypes(counts)))
cat(sprintf("Fits of %d subjects at 8 markers: default %.3f s\n", m, t_default))
cat(sprintf("  half haploid (ploidy)                     %8.2f x default\n",
            median_time(function() quiet(estimate_haplotypes(counts_mixed, ploidy = half))) / t_default))
t_strings <- median_time(function() quiet(estimate_haplotypes(strings)))
cat(sprintf("  strings, phase ignored                    %8.2f x default\n", t_strings / t_default))
cat(sprintf("  strings, phase = \"known\"                  %8.2f x default\n",
            median_time(function() quiet(estimate_haplotypes(strings, phase = "known"))) / t_default))

fit <- quiet(estimate_haplotypes(counts_mixed, ploidy = half))
file <- tempfile(fileext = ".vcf")
t_write <- median_time(function() write_haplotypes(fit, file))
lines <- readLines(file)
t_floor <- median_time(function() writeLines(lines, file))
cat(sprintf("write_haplotypes(), %d subjects x 8 markers: %.3f s, %.2f x writeLines() of its lines\n",
            m, t_write, t_write / t_floor))
