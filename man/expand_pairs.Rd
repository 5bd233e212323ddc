\name{expand_pairs}
\alias{expand_pairs}
\alias{expand_pairs.tolvane_haplotypes}
\alias{expand_pairs.default}
\title{Every Candidate Pair of Every Subject}
\description{
  Expands a fit of genotypes to one row per candidate pair of every
  subject with genotypes, with the pair's posterior probability.
}
\usage{
expand_pairs(x, ...)
\method{expand_pairs}{tolvane_haplotypes}(x, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{estimate_haplotypes}} (or from
    \code{\link{haplotype_em}}, whose rows are its pairs).}
  \item{...}{not used.}
}
\details{
  Anything other than a fit (\code{NULL}, a list, a data frame, or a
  window's fit from a scan kept lean, which holds no pairs) is an input
  error that says what the function takes.

  A fit stores the candidate pairs of each distinct genotype once; this
  table repeats them for every subject holding the genotype, by indexing,
  and is not stored. \code{as.data.frame(fit)} gives the fit's haplotype
  table instead (see \code{\link{as.data.frame.tolvane_haplotypes}}).
  For a million subjects at 8 markers with 1\% missing
  genotypes it has about 12 million rows.
}
\value{
  A data frame with columns \code{subject}, \code{pattern}, \code{hap1},
  \code{hap2} and \code{posterior}, the subjects in the order of the
  input, each subject's pairs in the order of its pattern's.
}
\examples{
set.seed(3)
h <- rbind(c(0, 0, 1), c(1, 0, 0), c(0, 1, 1))
pick <- function() h[sample(3, 20, TRUE), ]
fit <- estimate_haplotypes(pick() + pick())
head(expand_pairs(fit))
}
\keyword{models}
