\name{plot.tolvane_ld}
\alias{plot.tolvane_ld}
\title{Heatmap of Pairwise Linkage Disequilibrium}
\description{
  Draws a result of \code{\link{ld}} as the usual LD heatmap: the upper
  triangle of the LD matrix turned by 45 degrees, the markers in column
  order along its top edge and each pair a diamond below them, coloured by
  one measure, with a colour key and numbered haplotype blocks.
}
\usage{
\method{plot}{tolvane_ld}(x, measure = "r2", col = NULL, zlim = NULL,
     labels = NULL, cex_labels = NULL, na_col = "grey85", border = NA,
     legend = TRUE, region = NULL, main = NULL, blocks = NULL,
     scheme = "gradient", signed = FALSE, ...)
}
\arguments{
  \item{x}{a result of \code{\link{ld}}.}
  \item{measure}{\code{"r2"}, \code{"Dprime"} or \code{"D"}.}
  \item{col}{the colours of the scale, from \code{zlim[1]} to
    \code{zlim[2]}. By default \code{hcl.colors(64, "Reds 3", rev = TRUE)},
    near-white to dark red, for \eqn{r^2}, \eqn{|D'|} and \eqn{|D|}, and
    \code{hcl.colors(64, "Blue-Red 3")}, blue through near-white to red,
    for the signed \eqn{D'} and \eqn{D}.}
  \item{zlim}{the range of the scale, two increasing numbers; values
    beyond it take the colour of its end. By default \code{c(0, 1)} for
    \eqn{r^2} and \eqn{|D'|}, \code{c(0, 0.25)} for \eqn{|D|} (0.25 is
    the largest), and from the negative of that upper end for the signed
    measures.}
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
  \item{scheme}{\code{"gradient"}, the colour scale \code{col} over
    \code{zlim}, or \code{"classic"} (for \eqn{D'} only: it implies
    \code{measure = "Dprime"}, and another measure is an error): the scheme by \eqn{D'} and LOD common in the field. A pair with
    \eqn{|D'| = 1} and LOD \eqn{\ge 2} is bright red, \eqn{|D'| < 1} with
    LOD \eqn{\ge 2} pink to red by \eqn{|D'|}, LOD \eqn{< 2} white, and
    \eqn{|D'| = 1} with LOD \eqn{< 2} light blue. The LOD is the pair's
    likelihood ratio statistic (column \code{lrt}) over \eqn{2 \ln 10}; an
    estimate of \eqn{|D'|} within \eqn{10^{-9}}{1e-9} of 1 counts as 1.}
  \item{signed}{for \eqn{D'} and \eqn{D}: colour the signed value,
    blue to red, instead of its absolute value. The sign depends on which
    allele of each marker is counted, so that a block in strong LD would
    show as a checkerboard.}
  \item{...}{passed on to \code{\link{title}}: its arguments
    \code{sub}, \code{xlab}, \code{ylab}, \code{line}, \code{outer} and
    graphical parameters; anything else is an error.}
}
\details{
  Marker \eqn{k} sits at
  \eqn{x = k} on the top edge, and the pair of markers \eqn{i < j} is the
  diamond centred at \eqn{((i + j)/2, -(j - i)/2)}: neighbours touch the
  top edge and the pair of the first and the last marker is the bottom
  corner.

  The pairs take the width of the plot region less a column on the right,
  which holds the colour key (beside the first row of pairs) and under it
  the key of the outlines of \code{region} and \code{blocks}. The whole
  triangle is drawn with equal scales, stretched downwards to fill the
  height up to diamonds four times as tall as wide, and narrower when the
  device is not tall enough for it. A band limited by \code{max_lag} or
  \code{max_distance} is cut into rows of consecutive markers stacked one
  under the other (while the band is at most a row's markers deep, and up
  to 12 rows), as many as fit the height at the diamonds' natural shape,
  and then stretched to fill it, again up to four times as tall as wide.
  So the band fills the height except where it is one row (deeper than
  half the markers, or on a device too short for two rows) that would need
  diamonds more than four times as tall as wide: the space left is then
  below it. On devices of common shapes this takes a band only a little
  deeper than half the markers, on a square device. Each row has the
  top edge of its own markers and holds the pairs whose diamonds' centres
  lie above them, a diamond crossed by the cut between two rows being
  drawn, cut, in both. Text is sized to the device: larger on a larger one.

  Blocks are outlined in black over white, thinner where the markers'
  cells are small, marked by bars, dark and light in turn, on a track
  between the top edge and the pairs (visible however small the cells),
  and numbered as the rows of the result of
  \code{ld_blocks()}, with the span from their first to their last
  marker's position in kb when \code{ld()} was given positions; a label
  goes below the block's apex (inside the band's bottom when the apex lies
  beyond it), and is left out where it would overlap the label on its
  left or not fit in its row. A result without pairs (all too far apart
  for \code{max_distance}) draws an empty panel that says so.

  Where the marker names do not fit, the top edge carries an axis instead:
  of the positions given to \code{ld()}, drawn to scale with a line from
  each position to its marker's place, or else of marker numbers.
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{ld}}, \code{\link{ld_matrix}}, \code{\link{ld_blocks}}}
\examples{
fit <- ld(chromosome$genotypes)
plot(fit)
plot(fit, "Dprime", main = "|D'| along the simulated chromosome")
plot(fit, "Dprime", scheme = "classic")
plot(ld(chromosome$genotypes[, 1:20], max_lag = 6), border = "white")
## A band along all 60 markers, in rows.
plot(ld(chromosome$genotypes, max_lag = 5, positions = chromosome$map$position))
plot(fit, region = c(10, 20), labels = FALSE)

## Haplotype blocks outlined.
plot(fit, "Dprime", blocks = ld_blocks(fit, genotypes = chromosome$genotypes))
}
\keyword{hplot}
