# Times haplotype_glm() on 10^4 subjects at 6 markers of the shipped
# chromosome's haplotypes (drawn again in Hardy-Weinberg proportions, 1% of
# the genotypes missing) with two covariates, beside estimate_haplotypes()
# on the same genotypes, the floor any haplotype regression starts from.
# Medians of 3 runs.
#   Rscript bench/bench_glm.R [--quick]
# With --quick, 2,000 subjects, once. The package comes from ./lib (make
# install), or from the library named by TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
source("bench/helpers.R")

n <- if (quick) 2000L else 10000L
runs <- if (quick) 1L else 3L
set.seed(20261224)
subjects <- segment_subjects(n)
g <- subjects$g
a <- subjects$a
b <- subjects$b
trait <- data.frame(age = runif(n, 20, 70), sex = rbinom(n, 1, 0.5))
trait$y <- 0.02 * trait$age + 0.3 * trait$sex + 0.3 * ((a == 2) + (b == 2)) + rnorm(n)
trait$case <- rbinom(n, 1, plogis(-1 + 0.5 * ((a == 3) + (b == 3))))

floor_time <- median_time(function() estimate_haplotypes(g), runs)
gaussian_time <- median_time(function() haplotype_glm(y ~ age + sex, data = trait, genotypes = g), runs)
binomial_time <- median_time(function() {
  haplotype_glm(case ~ age + sex, data = trait, genotypes = g, family = binomial)
}, runs)
model <- haplotype_glm(y ~ age + sex, data = trait, genotypes = g)
cat(sprintf("haplotype_glm(), %d subjects x 6 markers, 2 covariates: %d candidate pairs, %d coefficients, %d EM iterations\n",
            n, length(model$weights), length(coef(model)), model$iter))
cat(sprintf("  estimate_haplotypes()   %7.3f s  (floor)\n", floor_time))
cat(sprintf("  haplotype_glm gaussian  %7.3f s  %6.1f x the floor\n", gaussian_time, gaussian_time / floor_time))
cat(sprintf("  haplotype_glm binomial  %7.3f s  %6.1f x the floor\n", binomial_time, binomial_time / floor_time))
