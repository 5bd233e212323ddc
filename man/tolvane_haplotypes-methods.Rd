\name{tolvane_haplotypes-methods}
\alias{tolvane_haplotypes-methods}
\alias{print.tolvane_haplotypes}
\alias{summary.tolvane_haplotypes}
\alias{print.summary.tolvane_haplotypes}
\alias{plot.tolvane_haplotypes}
\alias{coef.tolvane_haplotypes}
\alias{logLik.tolvane_haplotypes}
\alias{nobs.tolvane_haplotypes}
\title{Methods for Haplotype Fits of Genotypes}
\description{
  Printing, summarising and plotting a fit from
  \code{\link{estimate_haplotypes}}, and its frequencies, log-likelihood
  and number of observations.
}
\usage{
\method{print}{tolvane_haplotypes}(x, n = 10L, digits = 4L, ...)
\method{summary}{tolvane_haplotypes}(object, n = 10L, ...)
\method{print}{summary.tolvane_haplotypes}(x, digits = 4L, ...)
\method{plot}{tolvane_haplotypes}(x, n = 10L, main = "Leading haplotypes", col = NULL, ...)
\method{coef}{tolvane_haplotypes}(object, ...)
\method{logLik}{tolvane_haplotypes}(object, ...)
\method{nobs}{tolvane_haplotypes}(object, ...)
}
\arguments{
  \item{x, object}{a fit from \code{\link{estimate_haplotypes}} (or its
    summary).}
  \item{n}{how many of the leading haplotypes to show, 1 or more
    (\code{Inf} for all in \code{print} and \code{summary}).}
  \item{digits}{decimal places of the frequencies, 1 to 15; frequencies
    too small to show a digit there print in scientific notation.}
  \item{main}{the title of the plot.}
  \item{col}{the colours of the grid and its key, one per allele number
    (for counts, the other allele and then the counted one; otherwise
    allele 1, 2, \ldots of each marker), at least as many as the
    markers have alleles; \code{NULL} for a qualitative palette.}
  \item{...}{passed to \code{\link{print}} (checked first;
    \code{row.names} is set by the method), or, for the plot, arguments of
    \code{\link{barplot}} and graphical parameters for the bars, except
    those the method sets (\code{horiz}, \code{space}, \code{xlim},
    \code{ylim}, \code{col}, \code{border}, \code{axes}). The other
    methods take none. An argument a method cannot use is an error.}
}
\details{
  The summary adds to the print the log-likelihoods of all starts, the
  frequency below the reporting threshold, the approximation of
  progressive insertion, and how certain the phases are: the share of the
  subjects with genotypes (counted with \code{count}) whose most likely
  pair has posterior 0.95 or more, and the median and lowest such
  posterior. Rows left out are told apart: those without genotypes, and
  those of count 0.

  The plot shows the most frequent haplotypes as bars, beside a grid of
  their alleles marker by marker, coloured by allele with a key (for
  counts, the counted allele and the other), the alleles written in where
  the cells have room. Margins follow the widths of the labels and text
  the room on the device, growing with the device's size; where the
  marker names would be too small to read (about 90 markers on a
  480-pixel device), an axis of marker numbers takes their place. Each bar
  ends in a dark tick beside its frequency, so that a bar too short to see
  still marks it, and the frequency axis runs to a tick at or past the
  largest. The key is
  centred on the device and shrinks to its width. A fit that reports no
  haplotype draws an empty panel that says so.

  \code{coef} gives the frequencies of the reported haplotypes, named by
  label. \code{logLik} has as many degrees of freedom as estimated
  haplotypes less one (those of frequency at least \eqn{10^{-6}}{1e-6},
  see \emph{Estimated haplotypes} in \code{\link{estimate_haplotypes}};
  \code{report_freq} changes what is printed, never the degrees of
  freedom), and the number of counted subjects as
  \code{nobs}, so that \code{AIC} and likelihood-ratio tests work; for a
  fit by progressive insertion it is the genotype log-likelihood of the
  returned frequencies as well (see \code{\link{estimate_haplotypes}}).
  \code{\link{most_likely_pairs}} gives the \code{subjects} table,
  documented there.
}
\value{
  \code{print} and \code{plot} return \code{x} invisibly; \code{summary}
  an object of class \code{"summary.tolvane_haplotypes"}; the others as
  described.
}
\examples{
set.seed(2)
h <- rbind(c(0, 0, 1, 1, 0), c(1, 0, 0, 1, 1), c(0, 1, 1, 0, 1))
pick <- function() h[sample(3, 150, TRUE), ]
fit <- estimate_haplotypes(pick() + pick())
summary(fit)
coef(fit)
AIC(fit)
plot(fit)
plot(fit, col = c("grey85", "darkorange"))   # other and counted allele
}
\keyword{models}
