# Draws the README's figures from the shipped data into man/figures/ (or
# the directory given), at 1200 x 800 pixels: the LD heatmap with its
# haplotype blocks, the classic D' scheme on a band, the scan, the leading
# haplotypes and the three association plots. Run from the package root
# after `make install`:
#   Rscript scripts/figures.R [directory]
.libPaths(c(normalizePath("lib", mustWork = TRUE), .libPaths()))
library(tolvane)

out <- commandArgs(TRUE)[1L]
if (is.na(out)) out <- "man/figures"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
figure <- function(name, expr, width = 1200, height = 800) {
  grDevices::png(file.path(out, name), width = width, height = height)
  on.exit(grDevices::dev.off())
  expr
  invisible()
}

genotypes <- chromosome$genotypes
positions <- chromosome$map$position
pairwise <- ld(genotypes, positions = positions)
blocks <- ld_blocks(pairwise, genotypes = genotypes)
figure("ld.png", plot(pairwise, blocks = blocks))
figure("ld-classic.png", plot(ld(genotypes, max_lag = 10, positions = positions), "Dprime",
                              scheme = "classic", blocks = blocks))
figure("scan.png", plot(scan_haplotypes(genotypes, width = 5, positions = positions)))
figure("haplotypes.png", plot(estimate_haplotypes(genotypes[, 1:6])))

# The case-control example of the README: haplotype 011100 of the first
# six markers raises the odds.
g <- genotypes[, 1:6]
pairs <- most_likely_pairs(estimate_haplotypes(g))
set.seed(1)
study <- data.frame(age = round(runif(300, 30, 70)))
risk <- (pairs$hap1 == "011100") + (pairs$hap2 == "011100")
study$case <- rbinom(300, 1, plogis(-1.5 + 0.8 * risk))
figure("glm.png", plot(haplotype_glm(case ~ age, data = study, genotypes = g, family = binomial,
                                     min_freq = 0.05)))
figure("score.png", plot(haplotype_score(g, study$case, covariates = study$age, family = "binomial")))
figure("comparison.png", plot(compare_haplotypes(g, ifelse(study$case == 1, "case", "control")), n = 8))
cat(sprintf("Figures written to %s\n", out))
