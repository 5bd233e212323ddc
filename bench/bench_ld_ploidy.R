# LD and files with haploid subjects.
# - ld() with half the subjects haploid (the R EM of the two-marker
#   likelihood) against ld() of the same matrix read as all diploid (the
#   compiled counting, the floor): pairs within 5 markers of 200 markers x
#   2,000 subjects (50 x 500 with --quick).
# - estimate_haplotypes() of 6 markers of PLINK files of X with males (the
#   ploidy read from the .fam), against the fit of the same matrix with
#   ploidy given (the floor).
#   Rscript bench/bench_ld_ploidy.R [--quick]
# Medians of 3 runs (1 with --quick). The package comes from ./lib (make
# install), or from the library named by TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
runs <- if (quick) 1L else 3L
n <- if (quick) 500L else 2000L
m <- if (quick) 50L else 200L

median_time <- function(f) stats::median(vapply(seq_len(runs), function(r) system.time(f())[["elapsed"]], 0))

# Each marker copies the previous one in a random half of the haplotypes.
set.seed(1)
haplotypes <- function(k) {
  h <- matrix(rbinom(k * m, 1L, 0.4), k, m)
  for (j in seq_len(m)[-1L]) {
    copy <- runif(k) < 0.5
    h[copy, j] <- h[copy, j - 1L]
  }
  h
}
ploidy <- rep(c(1L, 2L), length.out = n)
first <- haplotypes(n)
g <- first + haplotypes(n)
g[ploidy == 1L, ] <- 2L * first[ploidy == 1L, ]
g[runif(length(g)) < 0.01] <- NA
storage.mode(g) <- "integer"
dimnames(g) <- list(sprintf("s%d", seq_len(n)), sprintf("m%d", seq_len(m)))

floor_ld <- median_time(function() ld(g, max_lag = 5))
haploid_ld <- median_time(function() ld(g, max_lag = 5, ploidy = ploidy))
cat(sprintf("ld(), %d markers x %d subjects, max_lag 5: all diploid %.3f s (floor); half haploid %.3f s = %.1f x floor\n",
            m, n, floor_ld, haploid_ld, haploid_ld / floor_ld))

if (requireNamespace("genio", quietly = TRUE) && requireNamespace("BEDMatrix", quietly = TRUE)) {
  x <- g[, 1:6]
  prefix <- file.path(tempfile("benchx"), "x")
  dir.create(dirname(prefix))
  genio::write_plink(prefix, t(x),
                     bim = data.frame(chr = 23, id = colnames(x), posg = 0, pos = 3e6 + seq_len(6) * 1000,
                                      alt = "A", ref = "G"),
                     fam = data.frame(fam = rownames(x), id = rownames(x), pat = 0, mat = 0,
                                      sex = ifelse(ploidy == 1L, 1, 2), pheno = -9), verbose = FALSE)
  floor_fit <- median_time(function() estimate_haplotypes(x, ploidy = ploidy))
  file_fit <- median_time(function() estimate_haplotypes(prefix))
  cat(sprintf("estimate_haplotypes(), 6 markers x %d subjects: matrix with ploidy %.3f s (floor); PLINK X file %.3f s = %.2f x floor\n",
              n, floor_fit, file_fit, file_fit / floor_fit))
}
