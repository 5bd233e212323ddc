\name{plot.tolvane_ld}
\alias{plot.tolvane_ld}
\title{Heatmap of Pairwise Linkage Disequilibrium}
\description{
  Draws a result of \code{\link{ld}} as the usual LD heatmap: the upper
  triangle of the LD matrix turned by 45 degrees, the markers in column
  order along its top edge and each pair a diamond below them, coloured by
  one measure, with a colour key.
}
\usage{
\method{plot}{tolvane_ld}(x, measure = "r2", col = NULL, zlim = NULL,
     labels = NULL, cex_labels = NULL, na_col = "grey85", border = NA,
     legend = TRUE, region = NULL, main = NULL, blocks = NULL, ...)
}
\arguments{
  \item{x}{a result of \code{\link{ld}}.}
  \item{measure}{\code{"r2"}, \code{"Dprime"} or \code{"D"}.}
  \item{col}{the colours of the scale, from \code{zlim[1]} to
    \code{zlim[2]}. By default \code{hcl.colors(64, "Reds 3", rev = TRUE)},
    near-white to dark red, for \eqn{r^2}, and \code{hcl.colors(64,
    "Blue-Red 3")}, blue through near-white to red, for the signed \eqn{D'}
    and \eqn{D}.}
  \item{zlim}{the range of the scale, two increasing numbers; values
    beyond it take the colour of its end. By default \code{c(0, 1)} for
    \eqn{r^2}, \code{c(-1, 1)} for \eqn{D'} and \code{c(-0.25, 0.25)}, the
    range of \eqn{D}, for \eqn{D}.}
  \item{labels}{marker labels along the top edge: by default the marker
    names when there are at most 100 markers and they are readable in the
    room each marker has, otherwise an axis; \code{FALSE} for the axis,
    \code{TRUE} for the names, or one label per marker.}
  \item{cex_labels}{the size of the labels; by default smaller for more
    markers.}
  \item{na_col}{the colour of pairs whose measure is \code{NA} (a
    monomorphic marker). Pairs not computed are not drawn.}
  \item{border}{the border colour of the diamonds, \code{NA} for none.}
  \item{legend}{whether to draw the colour key.}
  \item{region}{a region to mark: two numbers, from and to, in the units
    of the positions given to \code{ld()} or, without positions, in marker
    numbers. The pairs of its markers are outlined and its markers
    underlined on the top edge.}
  \item{main}{the title.}
  \item{blocks}{haplotype blocks from \code{\link{ld_blocks}} to outline:
    each block of two markers or more is drawn as the triangle of its
    pairs, as a region is.}
  \item{...}{passed on to \code{\link{title}}: its arguments
    \code{sub}, \code{xlab}, \code{ylab}, \code{line}, \code{outer} and
    graphical parameters; anything else is an error.}
}
\details{
  Marker \eqn{k} sits at
  \eqn{x = k} on the top edge, and the pair of markers \eqn{i < j} is the
  diamond centred at \eqn{((i + j)/2, -(j - i)/2)}: neighbours touch the
  top edge and the pair of the first and the last marker is the bottom
  corner. The whole triangle is drawn with equal scales, as large as the
  device allows. With \code{max_lag} or \code{max_distance}, when only a
  band below the top edge is drawn, the band takes the width of the device
  and is stretched downwards to its height; the whole triangle is
  stretched too. The stretch stops at diamonds eight times as tall as
  wide, so a band of few neighbours on a wide device (say
  \code{max_lag = 3} of 60 markers) leaves the height below it blank. The
  colour key lies with its foot on the bottom of the pairs, in the empty
  corner on the lower right of the triangle, or else below the band. The
  outlines of \code{region} and \code{blocks} are explained by a key in
  the lower left corner. A result without pairs (all too far apart for
  \code{max_distance}) draws an empty panel that says so.

  Where the marker names do not fit, the top edge carries an axis instead:
  of the positions given to \code{ld()}, drawn to scale with a line from
  each position to its marker's place, or else of marker numbers.
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{ld}}, \code{\link{ld_matrix}}, \code{\link{ld_blocks}}}
\examples{
fit <- ld(chromosome$genotypes)
plot(fit)
plot(fit, "Dprime", main = "D' along the simulated chromosome")
plot(ld(chromosome$genotypes[, 1:20], max_lag = 6), border = "white")
plot(fit, region = c(10, 20), labels = FALSE)

## Haplotype blocks outlined.
plot(fit, "Dprime", blocks = ld_blocks(fit, genotypes = chromosome$genotypes))
}
\keyword{hplot}
