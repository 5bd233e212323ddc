\name{most_likely_pairs}
\alias{most_likely_pairs}
\alias{most_likely_pairs.haplotype_em}
\alias{most_likely_pairs.tolvane_haplotypes}
\alias{most_likely_pairs.default}
\title{Each Subject's Most Likely Pair of Haplotypes}
\description{
  Gives, for every subject of a fit, its candidate pair of highest
  posterior probability: the subject's most likely phase.
}
\usage{
most_likely_pairs(x, ...)
\method{most_likely_pairs}{haplotype_em}(x, ...)
\method{most_likely_pairs}{tolvane_haplotypes}(x, ...)
}
\arguments{
  \item{x}{a fit of candidate pairs from \code{\link{haplotype_em}}, or a
    fit of genotypes from \code{\link{estimate_haplotypes}} (also a
    window's fit of a scan run with \code{keep = "all"}).}
  \item{...}{passed to methods.}
}
\details{
  Anything other than a fit (\code{NULL}, a list, a data frame, or a
  window's fit from a scan kept lean, which holds no pairs) is an input
  error that says what the function takes.

  Of two or more pairs whose posteriors tie exactly, the one listed first
  is taken: in the input for \code{haplotype_em}, in the fit's table of
  candidate pairs for a genotype fit.
}
\value{
  A data frame with one row per subject.

  For a fit of \code{haplotype_em}, in the order of the subject codes or
  levels: \code{subject}, \code{hap1} and \code{hap2} (the haplotypes as
  given in the input) and \code{posterior}.

  For a fit of \code{estimate_haplotypes}, the fit's \code{subjects} table,
  in the order of the genotypes' rows:
  \item{subject}{the subject's name (its row name, or row number).}
  \item{pattern}{the number of its distinct genotype: subjects of equal
    genotypes share it; it is the row of that genotype in the fit's
    \code{patterns} and the value of the \code{pattern} column of its
    candidate pairs in the fit's \code{pairs}.
    \code{NA} for a subject left out of the fit: all its genotypes
    missing, or its \code{count} 0.}
  \item{hap1, hap2}{the labels of the two haplotypes of its most likely
    pair, which is unordered (factors whose levels are the haplotype
    labels, most frequent first); \code{NA} for a subject left out. A
    haploid subject (\code{ploidy = 1} in \code{estimate_haplotypes()})
    has its most likely haplotype in \code{hap1} and \code{NA} in
    \code{hap2}, so that it is never counted as carrying two copies.}
  \item{posterior}{the pair's posterior probability given the subject's
    genotypes: 1 where the phase is certain.}
  \item{ploidy}{only in fits with haploid subjects: 1 or 2.}
}
\seealso{
  \code{\link{expand_pairs}} for every candidate pair of every subject.
}
\examples{
pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
head(most_likely_pairs(haplotype_em(pairs)))

## A genotype fit: subjects of one distinct genotype share its pattern,
## and the subject whose genotypes are all missing is left out.
g <- rbind(c(0, 1, 2), c(1, 1, 0), c(0, 1, 2), c(NA, NA, NA), c(2, 1, 1))
fit <- estimate_haplotypes(g)
most_likely_pairs(fit)
subset(fit$pairs, pattern == most_likely_pairs(fit)$pattern[2])
}
\keyword{models}
