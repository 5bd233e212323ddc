# The haplotypes a genotype fit estimates, as opposed to those EM leaves
# on their way to the boundary: EM shrinks a haplotype whose maximum
# likelihood frequency is 0 towards 0 without reaching it, leaving values
# down to the smallest doubles. A haplotype counts as estimated when its
# frequency reaches a fixed threshold that does not depend on what is
# reported (report_freq), so that degrees of freedom and covariances belong
# to the fit, not to its printing.
#
# 1e-6 lies well above what EM leaves of a vanishing haplotype at the
# default tolerance (1e-8 per subject: such a haplotype stops near
# 1e-8 / (1 - r) for a ratio r of its frequency per pass, and a genotype
# fit's last check sets those below the threshold to 0), and below
# 1 / (2n), one copy among the chromosomes of n subjects, for every sample
# of fewer than 500,000 subjects.
estimation_threshold <- 1e-6

# Logical, over fit$freq (every haplotype of the fit: of a genotype fit most
# frequent first, of a haplotype_em fit in code order).
estimated_haplotypes <- function(fit) fit$freq >= estimation_threshold
