\name{ld_blocks}
\alias{ld_blocks}
\alias{print.tolvane_ld_blocks}
\alias{plot.tolvane_ld_blocks}
\title{Haplotype Blocks from Confidence Bounds of D'}
\description{
  Divides the markers of a result of \code{\link{ld}} into haplotype
  blocks by the method of Gabriel et al. (2002): runs of markers within
  which nearly every informative pair is in strong linkage
  disequilibrium, judged by the 5\% and 95\% likelihood bounds of
  \eqn{|D'|}.
}
\usage{
ld_blocks(x, method = "gabriel", genotypes = NULL, strong_lower = 0.7,
          strong_upper = 0.98, recombination_upper = 0.9,
          min_strong = 0.95, ...)

\method{print}{tolvane_ld_blocks}(x, ...)

\method{plot}{tolvane_ld_blocks}(x, ...)
}
\arguments{
  \item{x}{a result of \code{\link{ld}}: its pairs are the pairs the
    blocks are judged by (all pairs, or those within \code{max_lag} or
    \code{max_distance}; a block cannot be longer than the pairs reach),
    checked as by \code{\link{ld_matrix}}. Bounds it holds in columns
    \code{Dprime_05} and \code{Dprime_95} must lie in [0, 1] (or be
    \code{NA} together), the first at most the second.
    For \code{print}, a result of \code{ld_blocks}.}
  \item{method}{\code{"gabriel"}, the only method.}
  \item{genotypes}{the genotypes \code{x} was computed from, needed to
    compute the bounds of \eqn{|D'|} unless \code{x} holds them (columns
    \code{Dprime_05} and \code{Dprime_95}, as the \code{"pairs"}
    attribute of a result of \code{ld_blocks} does). A genotype file given to
    \code{ld()} by name is given here by the same name (with the same
    \code{markers}, \code{region} and \code{samples} in \code{...}),
    and read whole.}
  \item{strong_lower, strong_upper}{a pair is in strong LD when its 5\%
    bound is at least \code{strong_lower} and its 95\% bound at least
    \code{strong_upper}; the published values 0.7 and 0.98 by default.}
  \item{recombination_upper}{a pair shows strong evidence of historical
    recombination when its 95\% bound is below
    \code{recombination_upper}; 0.9 by default, as published.}
  \item{min_strong}{the least share of a block's informative pairs that
    are in strong LD; 0.95 by default, as published (at most 5\% of them
    recombined).}
  \item{...}{for \code{ld_blocks}, \code{format}, \code{alleles},
    \code{count} and \code{ploidy} as given to \code{\link{ld}}, to read
    \code{genotypes} the same way (with haploid subjects the bounds come
    from the likelihood of \sQuote{Haploid subjects} in \code{\link{ld}},
    the allele frequencies held at the pair's estimates; for a matrix
    only); not used by \code{print}; for \code{plot}, the
    arguments of \code{\link[=plot.tolvane_ld]{plot}} of an \code{ld()}
    result but \code{blocks}: \code{plot(blocks)} draws the heatmap of
    the pairs the blocks were found from (attribute \code{"pairs"}) with
    the blocks outlined, as \code{plot(x, blocks = blocks)} does.}
}
\details{
  \emph{Bounds of \eqn{|D'|}.} For each pair, the allele frequencies are
  held at their estimates among the subjects typed at both markers and
  \eqn{D'} takes the sign of the estimate of \eqn{D} (positive where
  \eqn{D} is 0). The likelihood of the pair's genotypes (with the phase of
  double heterozygotes unknown) is evaluated at \eqn{|D'| = 0, 0.01,
  \ldots, 1} and, normalised to add up to 1, read as a distribution of
  \eqn{|D'|}; the 5\% bound is the smallest grid value at which its
  cumulative sum reaches 0.05, the 95\% bound the smallest at which it
  reaches 0.95. These are the bounds Gabriel et al. used, not the
  limits of the likelihood-ratio interval of \code{ld(intervals = TRUE)}
  (whatever its \code{level}), from which they can differ by a fifth or
  more. A pair with a
  monomorphic marker, or no subject typed at both, has no bounds.

  \emph{Pairs.} A pair is in strong LD, shows strong evidence of
  recombination, or is uninformative (neither, or without bounds); the
  thresholds ensure that no pair is both.

  \emph{Blocks.} A run of markers \eqn{a, \ldots, b} is a candidate when
  the pair \eqn{(a, b)} is in strong LD, and passes when the pairs in
  strong LD make at least \code{min_strong} of the informative pairs
  \eqn{(i, j)}, \eqn{a \le i < j \le b}{a <= i < j <= b}, that \code{x}
  holds. Candidates are taken longest first (by distance when \code{x}
  has positions, otherwise by the number of markers; ties by more
  markers, then the earlier first marker), and a passing candidate
  becomes a block unless it shares a marker with a block taken before.
  Markers outside every block are left out. Gabriel et al. further
  restrict blocks of two and three markers by their length, and
  applications often drop markers of low minor allele frequency first;
  neither is done here.
}
\value{
  A data frame of class \code{"tolvane_ld_blocks"}, one row per block in
  marker order, with columns
  \item{first, last}{the first and last marker;}
  \item{start, end}{their positions (\code{NA} when \code{x} has none);}
  \item{n_markers}{the number of markers;}
  \item{informative, strong}{the numbers of informative pairs in the
    block and of those in strong LD;}
  \item{share}{\code{strong / informative}.}
  Its attribute \code{"pairs"} is \code{x} with the bounds
  (\code{Dprime_05}, \code{Dprime_95}) and the \code{class} of each pair
  (a factor of \code{"strong"}, \code{"recombination"},
  \code{"uninformative"}); \code{ld_blocks} takes it again without
  \code{genotypes}, with other thresholds. The attribute
  \code{"thresholds"} holds the thresholds. The result can be given to
  \code{\link{scan_haplotypes}} as \code{windows} and to
  \code{\link[=plot.tolvane_ld]{plot}} as \code{blocks}.
}
\references{
  Gabriel, S. B. et al. (2002). The structure of haplotype blocks in the
  human genome. \emph{Science} 296, 2225--2229.
}
\seealso{\code{\link{ld}}, \code{\link{plot.tolvane_ld}},
  \code{\link{scan_haplotypes}}}
\examples{
g <- chromosome$genotypes
positions <- chromosome$map$position
pairwise <- ld(g, positions = positions, max_distance = 2e5)
blocks <- ld_blocks(pairwise, genotypes = g)
blocks
table(attr(blocks, "pairs")$class)

## Looser thresholds, from the bounds already computed.
ld_blocks(attr(blocks, "pairs"), strong_lower = 0.6, min_strong = 0.9)

## The blocks on the heatmap, and a haplotype fit per block.
plot(pairwise, "Dprime", blocks = blocks)
scan_haplotypes(g, windows = blocks, positions = positions)
}
\keyword{models}
