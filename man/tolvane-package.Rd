\name{tolvane-package}
\alias{tolvane-package}
\alias{tolvane}
\docType{package}
\title{Haplotype Frequencies by Expectation-Maximisation}
\description{
  Estimates haplotype frequencies from subjects whose pair of haplotypes is
  uncertain, with \code{\link{haplotype_em}}. The EM passes run in the
  compiled routine \code{em}, called through \code{\link{.C}}; it computes in
  double precision with every sum in ascending order, so results are exact
  transcriptions of the algorithm and reproducible to the last bit.
}
\details{
  The compiled routine checks the pair table it is given before any pass,
  and answers a table that breaks its invariants with a pass counter of 0
  and no other change; \code{haplotype_em} checks its arguments first, so
  that a user sees an error naming the argument at fault.
}
\seealso{\code{\link{haplotype_em}}}
\keyword{package}
