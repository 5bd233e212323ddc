\name{print.haplotype_em}
\alias{print.haplotype_em}
\title{Print a Haplotype EM Fit}
\description{
  Says in a line whether and after how many passes the run converged, then
  gives the size of the data and the log-likelihood, and the largest
  haplotype frequencies.
}
\usage{
\method{print}{haplotype_em}(x, n = 10L, digits = 4L, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{haplotype_em}}.}
  \item{n}{how many of the largest frequencies to show.}
  \item{digits}{decimal places of the frequencies, 1 to 15; frequencies
    too small to show a digit there print in scientific notation.}
  \item{...}{passed to \code{\link{print}} for the frequencies (checked
    first; \code{right} is set by the method).}
}
\value{\code{x}, invisibly.}
\examples{
pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
fit <- haplotype_em(pairs)
print(fit, n = 3)
}
\keyword{print}
