# The haplotypes a genotype fit estimates, as opposed to those EM leaves
# on their way to the boundary: EM shrinks a haplotype whose maximum
# likelihood frequency is 0 towards 0 without reaching it, leaving values
# down to the smallest doubles. A haplotype counts as estimated when its
# frequency reaches a fixed threshold that does not depend on what is
# reported (report_freq), so that degrees of freedom and covariances belong
# to the fit, not to its printing.
estimation_threshold <- 1e-6

# Logical, over fit$freq (every haplotype of the fit, most frequent first).
estimated_haplotypes <- function(fit) fit$freq >= estimation_threshold
