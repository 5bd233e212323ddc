\name{haplotype_em-methods}
\alias{haplotype_em-methods}
\alias{summary.haplotype_em}
\alias{print.summary.haplotype_em}
\alias{coef.haplotype_em}
\alias{logLik.haplotype_em}
\alias{nobs.haplotype_em}
\alias{as.data.frame.haplotype_em}
\alias{expand_pairs.haplotype_em}
\alias{plot.haplotype_em}
\title{Methods for Haplotype EM Fits}
\description{
  The accessors of a fit from \code{\link{haplotype_em}}: its frequencies,
  log-likelihood and number of observations, one row per candidate pair,
  and a summary of the fit and of how certain the subjects' phases are.
}
\usage{
\method{summary}{haplotype_em}(object, n = 10L, ...)
\method{print}{summary.haplotype_em}(x, digits = 4L, ...)
\method{coef}{haplotype_em}(object, ...)
\method{logLik}{haplotype_em}(object, ...)
\method{nobs}{haplotype_em}(object, ...)
\method{as.data.frame}{haplotype_em}(x, row.names = NULL, optional = FALSE, ...)
\method{expand_pairs}{haplotype_em}(x, ...)
\method{plot}{haplotype_em}(x, n = 10L, main = "Haplotype frequencies", col = "grey70", ...)
}
\arguments{
  \item{object, x}{a fit from \code{\link{haplotype_em}} (or its summary).}
  \item{n}{how many of the leading haplotypes to give or plot.}
  \item{main}{the title of the plot.}
  \item{col}{the colour of the bars, or one per bar.}
  \item{digits}{decimal places of the frequencies, 1 to 15; frequencies
    too small to show a digit there print in scientific notation.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}:
    \code{row.names} is \code{NULL} or one distinct name per row;
    \code{optional} is not used.}
  \item{...}{for the print methods, arguments of \code{\link{print}}
    (checked first; \code{right} is set by the method); for \code{plot},
    arguments of \code{\link{barplot}} and graphical parameters, except
    those the method sets (\code{horiz}, \code{las}, \code{border},
    \code{cex.names}, \code{add}, \code{axes}); the other methods take
    none. An argument a method cannot use is an error.}
}
\details{
  \code{logLik} returns an object of class \code{"logLik"} whose degrees of
  freedom are the haplotypes whose frequency is at least \eqn{10^{-6}}{1e-6}
  less one (EM leaves a haplotype whose maximum-likelihood frequency is 0
  at a small positive value on its way there, so a positive frequency does
  not make a parameter; the threshold is that of
  \code{\link{estimate_haplotypes}}), and whose
  number of observations, as \code{nobs}, is the number of subjects counted
  with \code{count}; \code{AIC} and \code{BIC} work on it. When row weights
  or subject weights other than 1 were given, the log-likelihood reported
  (weighted by \code{subject_weight}) is not the one whose maximum EM's
  frequencies approach (weighted by the row weights): the value is still
  returned, with a warning (class \code{"tolvane_weights_warning"}) that it
  supports no such comparison.

  The summary gives, besides the convergence and the log-likelihood, the
  leading haplotypes and the certainty of the phases: the share of
  subjects whose most likely pair has posterior 1, and at least 0.95, and
  the median and lowest of those posteriors.
}
\value{
  \code{coef}: the named frequencies. \code{logLik}: see above.
  \code{nobs}: a number. \code{as.data.frame}: a data frame with columns
  \code{subject}, \code{hap1}, \code{hap2} (labels, or codes as text) and
  \code{posterior}, one row per candidate pair in the order of the input;
  \code{expand_pairs} gives the same. \code{plot} draws the largest
  frequencies as bars, each ending in a dark tick beside its value, so
  that a bar too short to see still marks its frequency, and returns
  \code{x} invisibly.
  \code{summary}: an object of class \code{"summary.haplotype_em"}, printed
  by its method.
}
\seealso{\code{\link{most_likely_pairs}}}
\examples{
pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
fit <- haplotype_em(pairs)
summary(fit)
coef(fit)
logLik(fit)
AIC(fit)
head(as.data.frame(fit))
plot(fit)
}
\keyword{models}
