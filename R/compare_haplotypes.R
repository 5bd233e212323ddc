compare_haplotypes <- function(genotypes, group, n_perm = 0, ...) NULL
