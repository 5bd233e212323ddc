\name{most_likely_pairs}
\alias{most_likely_pairs}
\alias{most_likely_pairs.haplotype_em}
\alias{most_likely_pairs.default}
\title{Each Subject's Most Likely Pair of Haplotypes}
\description{
  Gives, for every subject of a fit, its candidate pair of highest
  posterior probability: the subject's most likely phase.
}
\usage{
most_likely_pairs(x, ...)
\method{most_likely_pairs}{haplotype_em}(x, ...)
}
\arguments{
  \item{x}{a fit, for instance from \code{\link{haplotype_em}}.}
  \item{...}{passed to methods.}
}
\details{
  Anything other than a fit (\code{NULL}, a list, a data frame, or a
  window's fit from a scan kept lean, which holds no pairs) is an input
  error that says what the function takes.

  Of two or more pairs whose posteriors tie exactly, the one listed first
  in the input is taken.
}
\value{
  A data frame with one row per subject, in the order of the subject codes
  or levels: \code{subject}, \code{hap1}, \code{hap2} and \code{posterior}.
}
\examples{
pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
head(most_likely_pairs(haplotype_em(pairs)))
}
\keyword{models}
