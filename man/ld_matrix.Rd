\name{ld_matrix}
\alias{ld_matrix}
\title{Matrix of Pairwise Linkage Disequilibrium}
\description{
  One measure of a result of \code{\link{ld}} as the square symmetric
  matrix of its markers.
}
\usage{
ld_matrix(x, measure = "r2", ...)
}
\arguments{
  \item{x}{a result of \code{\link{ld}}, or a subset of its rows. A
    subset of its columns, or a result whose marker columns or attributes
    were changed, is refused with an error of class
    \code{"tolvane_input_error"} that names what is missing or which row
    is wrong: each row must pair a marker with a later one of the
    attribute \code{"markers"}, at most once.}
  \item{measure}{the measure: \code{"r2"}, \code{"Dprime"}, \code{"D"}, or
    \code{"n"} for the number of subjects used.}
  \item{...}{nothing: an argument that \code{ld_matrix} does not have is
    an error.}
}
\value{
  A matrix with one row and one column per marker of the genotypes, in
  their order and named by them, symmetric; double, or integer for
  \code{"n"}. Pairs that were not computed (beyond \code{max_lag} or
  \code{max_distance}) are \code{NA}, and so are the measures of pairs
  with a monomorphic marker. The diagonal holds each marker with itself:
  \eqn{r^2 = D' = 1} and \eqn{D = p(1 - p)}, with \eqn{p} the frequency of
  its counted allele, for a polymorphic marker, and \code{NA} for a
  monomorphic one; for \code{"n"} the number of subjects typed at the
  marker.
}
\seealso{\code{\link{ld}}, \code{\link{plot.tolvane_ld}}}
\examples{
set.seed(2)
x <- matrix(rbinom(400, 2, 0.5), 100, 4, dimnames = list(NULL, paste0("m", 1:4)))
x[, 2] <- ifelse(runif(100) < 0.8, x[, 1], x[, 2])
fit <- ld(x, max_lag = 2)
round(ld_matrix(fit), 3)        # m1 and m4 are 3 apart: NA
ld_matrix(fit, "n")
}
\keyword{models}
