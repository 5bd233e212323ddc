# Fits the shipped genotype example: haplotypes and phases of the first
# eight markers of the simulated chromosome segment (300 subjects), with
# the allele letters of its map; prints the fit and its summary, and plots
# it to build/demo/haplotypes.png; then scans the segment on two
# multisession workers and checks that they give the sequential scan.
#
# The package make install put in ./lib is loaded from the library path,
# not with library(lib.loc =): a multisession plan's workers start with the
# parent's library path, and only then find it.
.libPaths(c(normalizePath("lib", mustWork = TRUE), .libPaths()))
library(tolvane)

genotypes <- chromosome$genotypes[, 1:8]
letters8 <- as.matrix(chromosome$map[1:8, c("other", "counted")])
cat(sprintf("Genotypes of %d subjects at %d markers (copies of the counted allele); the first rows:\n",
            nrow(genotypes), ncol(genotypes)))
print(head(genotypes, 4))
cat("\n")
fit <- estimate_haplotypes(genotypes, alleles = letters8)
print(fit)
cat("\n")
print(summary(fit))

dir.create("build/demo", recursive = TRUE, showWarnings = FALSE)
png("build/demo/haplotypes.png", width = 900, height = 500)
plot(fit)
invisible(dev.off())
cat("\nPlot of the leading haplotypes: build/demo/haplotypes.png\n")

# Windows of 5 markers along the segment, sequentially and on 2 workers:
# future's parallel-safe seeds make the two scans the same.
cat("\nScan of the segment in windows of 5 markers, sequentially and on 2 multisession workers:\n")
segment <- chromosome$genotypes[, 1:30]
set.seed(7)
alone <- scan_haplotypes(segment, width = 5, n_starts = 2)
old_plan <- future::plan(future::multisession, workers = 2)
set.seed(7)
shared <- scan_haplotypes(segment, width = 5, n_starts = 2)
future::plan(old_plan)
columns <- c("first", "last", "haplotypes", "top_freq", "diversity", "loglik", "converged")
if (shared$workers != 2L || !identical(shared$windows[columns], alone$windows[columns])) {
  stop("the scan on 2 multisession workers differs from the sequential one")
}
print(shared)
cat(sprintf("%d windows on %d workers: the same as the sequential scan\n", nrow(shared$windows), shared$workers))
