# Fits the shipped genotype example: haplotypes and phases of the first
# eight markers of the simulated chromosome segment (300 subjects), with
# the allele letters of its map; prints the fit and its summary, and plots
# it to build/demo/haplotypes.png.
library(tolvane, lib.loc = "lib")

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
