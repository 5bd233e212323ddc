\name{chromosome}
\alias{chromosome}
\docType{data}
\title{Simulated Genotypes Along a Chromosome Segment}
\description{
  Genotypes of 300 subjects at 60 biallelic markers of a simulated
  chromosome segment of 1 Mb, in count form, with the map of the markers.
}
\usage{chromosome}
\format{
  A list of two components:
  \describe{
    \item{\code{genotypes}}{an integer matrix of 300 rows (subjects
      \code{s001} to \code{s300}) and 60 columns (markers \code{snp01} to
      \code{snp60}, in the order of their positions): the copies, 0, 1 or
      2, of each marker's counted allele, \code{NA} for the 1\% of
      genotypes that are missing.}
    \item{\code{map}}{a data frame of one row per marker, in the order of
      the columns: \code{marker} (the name), \code{position} (in base
      pairs), \code{other} (the letter of the other allele) and
      \code{counted} (the letter of the counted allele), in the order that
      \code{alleles} of \code{\link{estimate_haplotypes}} takes.}
  }
}
\details{
  Every haplotype is a mosaic of six founder haplotypes: it starts on a
  founder drawn by the founders' frequencies, and between neighbouring
  markers \eqn{d} base pairs apart switches to a newly drawn founder with
  probability \eqn{1 - \exp(-d / 400\,\mathrm{kb})}{1 - exp(-d / 400 kb)},
  as after recombination, and with probability 0.5 across each of three
  recombination hotspots (after markers 14, 29 and 45); each allele then
  mutates with probability 0.01. Two haplotypes make a subject. Markers
  close together tend to come from the same founder, so linkage
  disequilibrium decays with distance, and the hotspots break the segment
  into blocks.
}
\source{
  Simulated by \file{data-raw/chromosome.R} in the package sources, with
  a fixed seed.
}
\examples{
dim(chromosome$genotypes)
head(chromosome$map)
fit <- ld(chromosome$genotypes, positions = chromosome$map$position)
## LD against distance
distance <- abs(chromosome$map$position[match(fit$marker2, chromosome$map$marker)] -
                chromosome$map$position[match(fit$marker1, chromosome$map$marker)])
plot(distance / 1e3, fit$r2, xlab = "distance (kb)", ylab = expression(r^2),
     pch = 20, col = "grey40")
}
\keyword{datasets}
