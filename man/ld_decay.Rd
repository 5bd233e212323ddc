\name{ld_decay}
\alias{ld_decay}
\alias{print.tolvane_ld_decay}
\alias{plot.tolvane_ld_decay}
\alias{as.data.frame.tolvane_ld_decay}
\title{Decay of Linkage Disequilibrium with Distance}
\description{
  Summarises the \eqn{r^2} of the pairs of a result of \code{\link{ld}}
  by the distance between their markers, in bins, and fits the
  expectation of \eqn{r^2} under drift and recombination of Hill and Weir
  (1988) to the pairs by least squares, which estimates the population
  recombination parameter per unit of distance.
}
\usage{
ld_decay(x, breaks = 20L, probs = c(0.25, 0.5, 0.75))

\method{print}{tolvane_ld_decay}(x, digits = 4L, ...)

\method{plot}{tolvane_ld_decay}(x, unit = c("auto", "bp", "kb", "Mb"),
     main = NULL, ...)

\method{as.data.frame}{tolvane_ld_decay}(x, row.names = NULL,
              optional = FALSE, which = c("bins", "pairs"), ...)
}
\arguments{
  \item{x}{a result of \code{\link{ld}} computed with the markers'
    \code{positions} (a result without them is refused with an error of
    class \code{"tolvane_input_error"}). For the methods, a result of
    \code{ld_decay}.}
  \item{breaks}{the number of bins, of equal width from 0 to the largest
    distance, or the bins' edges, increasing distances. Each bin holds the
    pairs of distance in \eqn{(lower, upper]}, the first its lower edge
    too. Pairs beyond the edges are in no bin but are fitted all the
    same.}
  \item{probs}{the quantiles of \eqn{r^2} reported per bin.}
  \item{digits}{significant digits shown.}
  \item{unit}{the unit of the distances on the plot's axis, by default
    bp, kb or Mb by the largest distance.}
  \item{main}{a title, or \code{NULL} for none.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}};
    \code{optional} is not used.}
  \item{which}{the bins, or the pairs with their distance and fitted
    value.}
  \item{\dots}{for \code{plot}, graphical parameters and arguments of
    \code{\link{plot.default}}; otherwise none.}
}
\details{
  With \eqn{C = \rho d}, \eqn{d} the distance between the markers of a
  pair, \eqn{\rho = 4Nc} per unit of distance and \eqn{n} the subjects
  typed at both markers, the expectation is
  \deqn{E[r^2] = \frac{10 + C}{(2 + C)(11 + C)} \left[1 + \frac{(3 + C)(12 + 12C + C^2)}{n (2 + C)(11 + C)}\right],}{E[r^2] = (10 + C) / ((2 + C)(11 + C)) [1 + (3 + C)(12 + 12C + C^2) / (n (2 + C)(11 + C))],}
  which falls from \eqn{(5/11)(1 + 18/(11n))} at \eqn{C = 0} towards
  \eqn{1/n}. \eqn{\rho} minimises \eqn{\sum_i (r^2_i - E[r^2_i])^2} over
  the pairs with an \eqn{r^2} (pairs of a monomorphic marker have none),
  each at its own \eqn{n}: the sum is evaluated on a grid of 201 values of
  \eqn{\log\rho}{log rho}, from \eqn{C = 10^{-3}}{C = 1e-3} at the largest
  distance to \eqn{C = 10^4}{C = 1e4} at the smallest positive one, and
  minimised by \code{\link{optimize}} between the neighbours of the grid's
  best point. A minimum at an end of that range means the pairs show no
  decay (or no LD) over their distances: it is returned with a warning of
  class \code{"tolvane_fit_warning"}. Fewer than two distinct positive
  distances stop with an error of class \code{"tolvane_fit_error"}.

  The half-decay distance is where the expectation, at the pairs' median
  \eqn{n}, falls to half its value at distance 0; it is \code{NA} when
  \eqn{1/n} is above that half.
}
\value{
  An object of class \code{"tolvane_ld_decay"}, a list with
  \item{bins}{a data frame, one row per bin: \code{lower}, \code{upper},
    \code{pairs}, \code{distance} (the pairs' mean distance),
    \code{mean_r2}, a column per quantile (\code{q25}, \code{q50}, ...)
    and \code{fitted}, the fitted expectation at the bin's mean distance
    and the pairs' median \eqn{n}.}
  \item{pairs}{a data frame of the pairs fitted: \code{marker1},
    \code{marker2}, \code{distance}, \code{r2}, \code{n} and
    \code{fitted}.}
  \item{rho}{the fitted \eqn{\rho} per unit of distance (per bp for
    positions in bp).}
  \item{half_distance}{the half-decay distance.}
  \item{n}{the pairs' median \eqn{n}, at which the curve is drawn.}
  \item{rss}{the residual sum of squares.}
  \item{boundary}{whether the fit lies at an end of the range searched.}
  \item{breaks, probs}{the bins' edges and the quantiles.}
  \code{plot} draws each pair's \eqn{r^2} against its distance, the bins'
  means and the fitted curve, with the half-decay distance dashed.
}
\references{
  Hill, W. G. and Weir, B. S. (1988). Variances and covariances of squared
  linkage disequilibria in finite populations. \emph{Theoretical
  Population Biology} 33, 54--78.
}
\seealso{\code{\link{ld}}}
\examples{
x <- ld(chromosome$genotypes, positions = chromosome$map$position)
decay <- ld_decay(x, breaks = 10)
decay
plot(decay)
head(as.data.frame(decay, which = "pairs"))
}
