\name{ld_prune}
\alias{ld_prune}
\alias{print.tolvane_pruned}
\alias{plot.tolvane_pruned}
\alias{as.data.frame.tolvane_pruned}
\title{LD Pruning: Markers Without Strong LD Within a Window}
\description{
  Keeps a maximal set of markers in which no two within a window of each
  other have \eqn{r^2} above a threshold, taking markers in order of
  priority (by default their minor allele frequency), so that every
  dropped marker has \eqn{r^2} above the threshold with a kept marker of
  higher priority within its window.
}
\usage{
ld_prune(genotypes, window = 50, r2 = 0.2, by = c("markers", "distance"),
         positions = NULL, priority = NULL, chromosome = NULL, ...)

\method{print}{tolvane_pruned}(x, n = 10L, ...)

\method{plot}{tolvane_pruned}(x, main = NULL, ...)

\method{as.data.frame}{tolvane_pruned}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{genotypes}{genotypes in any form \code{\link{ld}} takes: a
    matrix or data frame of subjects in rows, or the name of PLINK binary
    files, read a block of markers at a time.}
  \item{window}{with \code{by = "markers"}, markers fewer than
    \code{window} columns apart are within a window (50 by default: each
    marker with the 49 after it); with \code{by = "distance"}, markers at
    most \code{window} base pairs apart, and \code{window} must be given.
    A window of 1 marker prunes nothing.}
  \item{r2}{the threshold: a pair with \eqn{r^2} above it (strictly)
    prunes, one at it does not. From 0 to 1.}
  \item{by}{\code{"markers"} or \code{"distance"}.}
  \item{positions}{the position of each marker, named by marker or in
    column order, non-decreasing within each chromosome; by default the
    positions of the \code{.bim} file. Needed for \code{by = "distance"};
    otherwise they only break ties.}
  \item{priority}{a number per marker, higher taken first, such as
    \eqn{-\log_{10} p}{-log10 p} or an imputation score: named by marker
    (markers without an element get \code{NA}) or in column order.
    \code{NA} (and \code{NaN}) is taken last. By default the minor allele
    frequency among the subjects typed at the marker.}
  \item{chromosome}{the chromosome of each marker, named by marker or in
    column order; by default the \code{.bim} file's, or one chromosome.
    Markers of one chromosome must lie next to each other; markers of two
    chromosomes are never within a window.}
  \item{...}{for \code{ld_prune}, further arguments of \code{\link{ld}}
    (\code{format}, \code{alleles}, \code{count}, \code{threads}, \code{ploidy} (one value per subject; haploid subjects, their
    alleles coded 0 or 2, count one haplotype in each pair's \eqn{r^2}
    and one allele in the minor allele frequency; a genotype file's
    haploid calls and males on X outside its pseudo-autosomal regions are
    haploid by themselves, block by block), and of a genotype file
    \code{markers}, \code{region} and \code{samples}), named.
    For \code{print} and \code{as.data.frame}, nothing; for \code{plot},
    graphical parameters and arguments of \code{\link{plot.default}}
    (\code{xlim}, \code{sub}, \code{axes}, \code{frame.plot}).}
  \item{x}{a result of \code{ld_prune}.}
  \item{n}{how many kept and dropped markers \code{print} shows.}
  \item{main}{the title (by default, how many markers were kept).}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}:
    \code{row.names} \code{NULL} or one name per marker; \code{optional}
    is not used.}
}
\details{
  \eqn{r^2} is that of \code{\link{ld}}: from the two-marker haplotype
  frequencies estimated by maximum likelihood among the subjects typed at
  both markers, not the squared correlation of genotype counts that some
  tools prune by. A pair whose \eqn{r^2} is undefined (a monomorphic
  marker, or no subject typed at both) does not prune, so monomorphic
  markers are kept.

  Markers are taken in order of priority, highest first; ties go to the
  earlier position (when positions are known; positions of different
  chromosomes are compared as numbers), then to the earlier column. The
  default priority is the count of the rarer allele over twice the
  subjects typed (weighted by \code{count}), the same whichever allele is
  counted. A marker is kept when its \eqn{r^2} with every marker kept
  before it within its window is at most \code{r2}. The dropped marker's
  \code{by} is the kept marker taken first among those that drop it.

  Only the pairs within the window are counted, by \code{\link{ld}} on
  blocks of markers (of at least 512, or four times the window, within
  each chromosome), with its \code{threads}; only pairs above the
  threshold are kept, so memory follows a block and those pairs.
}
\value{
  The names of the kept markers in column order, a character vector of
  class \code{"tolvane_pruned"} (subsetting it gives a plain character
  vector), with attributes \code{dropped}, a data frame of the dropped
  markers in column order (\code{marker}, \code{by}, the kept marker that
  dropped it, and their \code{r2}), and \code{n_markers}, \code{window},
  \code{by} and \code{r2}, and \code{markers}, \code{positions} and
  \code{chromosome} of the whole set (the last two \code{NULL} when not
  known).

  \code{as.data.frame()} (and \code{tidy()}) gives every marker of the
  set in column order, a plain data frame: \code{marker},
  \code{chromosome} and \code{position} where known, \code{kept}, and for
  a dropped marker \code{by} and \code{r2} (\code{NA} for a kept one).
  \code{plot()} draws each dropped marker at its \eqn{r^2} with the kept
  marker that dropped it, against its position (on one chromosome) or its
  column, the kept markers as ticks along the bottom, the threshold as a
  dashed line and the bounds of chromosomes where there are several.
}
\seealso{\code{\link{tag_snps}}, \code{\link{ld_clump}}, \code{\link{ld}}}
\examples{
kept <- ld_prune(chromosome$genotypes, window = 10, r2 = 0.2)
kept
head(attr(kept, "dropped"))
head(as.data.frame(kept))
plot(kept)

# By distance, with the markers' positions, and a priority of one's own.
ld_prune(chromosome$genotypes, window = 1e5, by = "distance",
         positions = chromosome$map$position,
         priority = setNames(seq(1, 0, length.out = 60), chromosome$map$marker))
}
