\name{write_haplotypes}
\alias{write_haplotypes}
\title{Write Each Subject's Most Likely Pair of Haplotypes as a Phased VCF}
\description{
  Writes the most likely pair of haplotypes of every subject of a genotype
  fit (\code{\link{most_likely_pairs}}) as a phased VCF: one line per
  marker, one column per subject, the pair's alleles in the field GT and
  its posterior probability in the field PP.
}
\usage{
write_haplotypes(fit, file, positions = NULL, chromosome = NULL)
}
\arguments{
  \item{fit}{a fit of \code{\link{estimate_haplotypes}}, or a window of a
    scan kept whole (\code{scan_haplotypes(keep = "all")$fits[[k]]}; of a
    genotype file it holds the file's markers, as a fit of its columns
    does), one file per window.}
  \item{file}{the file to write: a name ending in \code{.vcf} is written
    as text; \code{.vcf.gz} (bgzip-compressed) and \code{.bcf} are written
    through the package \pkg{vcfppR}, which must be installed.}
  \item{positions}{the markers' positions (column POS): whole numbers from
    1, one per marker in their order or named by marker, not decreasing
    along them, as \code{\link{ld}} takes them. By default the positions
    the fit holds from its input, if any (a fit of a genotype file holds
    the file's, written as they are), and otherwise the markers'
    numbers 1, 2, \dots.}
  \item{chromosome}{the chromosome (column CHROM): one name for every
    marker, or one per marker. By default the one the fit holds from its
    input, if any (a fit of a genotype file holds the file's), otherwise
    \code{"."}.}
}
\details{
  Each subject's cell is \code{a|b:p}: \code{a} the allele of the first
  haplotype of its most likely pair (\code{hap1}) at the marker, \code{b}
  that of the second, both coded as in VCF (0 for REF, 1, 2, \dots for the
  ALT alleles in order), and \code{p} the pair's posterior, to 6
  significant digits. A haploid subject (\code{ploidy = 1}) gets its one
  allele, \code{a:p}. At a missing call the alleles of the most likely
  pair are written, so the file holds a complete, phased genotype for every
  subject of the fit; a subject left out of the fit (every call missing,
  or count 0) gets \code{./.} (\code{.} if haploid) and PP \code{.}.
  Where phase is certain the PP is 1.

  REF is each marker's first allele in the fit and ALT the others: in the
  count form the counted allele is ALT (the allele letters given in
  \code{alleles}, or \code{"0"} and \code{"1"} without them); from a PLINK
  file, the \code{.bim} file's second allele (A2) is REF and its first
  (A1) ALT; in the string and the allele form, the allele labels in the
  fit's order. A fit of a genotype file writes the file's ID (\code{"."}
  where the file had none) and its REF and ALT, in their order, unless
  \code{alleles} relabelled them. The header declares the contigs of \code{chromosome} and
  both FORMAT fields; QUAL and INFO are \code{.} and FILTER
  \code{PASS}.
}
\value{\code{file}, invisibly.}
\seealso{\code{\link{estimate_haplotypes}}, \code{\link{most_likely_pairs}}}
\examples{
fit <- estimate_haplotypes(chromosome$genotypes[1:20, 1:5])
file <- tempfile(fileext = ".vcf")
write_haplotypes(fit, file, positions = chromosome$map$position[1:5], chromosome = "1")
writeLines(substr(readLines(file), 1, 70))
}
