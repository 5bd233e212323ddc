\name{ld}
\alias{ld}
\alias{print.tolvane_ld}
\title{Pairwise Linkage Disequilibrium}
\description{
  Linkage disequilibrium between pairs of biallelic markers of a genotype
  matrix, from the two-marker haplotype frequencies estimated by maximum
  likelihood: \eqn{D}, \eqn{D'} and \eqn{r^2} for all pairs, or for the
  pairs within a number of markers or a distance of each other.
}
\usage{
ld(genotypes, max_lag = NULL, positions = NULL, max_distance = NULL,
   format = c("counts", "alleles"), alleles = NULL, count = NULL)

\method{print}{tolvane_ld}(x, n = 10L, digits = 4L, ...)
}
\arguments{
  \item{genotypes}{a matrix or data frame of genotypes, one row per
    subject; in the count form (the default) one column per marker holding
    the copies 0, 1 or 2 of the counted allele, or \code{NA} for a missing
    genotype. Column names name the markers (\code{M1}, \code{M2}, ... by
    default), row names the subjects.}
  \item{max_lag}{if given, only pairs of markers at most this many columns
    apart: a whole number of 1 or more.}
  \item{positions}{the position of each marker on the chromosome (for
    instance in base pairs), one per column, non-decreasing in the order of
    the columns. A named vector must be named by the markers in that
    order. Needed for \code{max_distance}; kept in the result.}
  \item{max_distance}{if given, only pairs of markers whose positions are
    at most this far apart: a number of 0 or more.}
  \item{format}{\code{"counts"} or \code{"alleles"}: see
    \sQuote{Genotypes} below.}
  \item{alleles}{in the count form, optional labels of the two alleles of
    each marker, the uncounted then the counted one: a two-column character
    matrix or data frame (rows matched to the markers by row name when it
    has row names, otherwise in order) or a list of two labels per marker.}
  \item{count}{the number of identical subjects each row stands for, whole
    numbers of 0 or more, one per row; by default 1. A subject with count
    \eqn{w} counts \eqn{w} times in every pair's table and in \code{n}.}
  \item{x}{a result of \code{ld}.}
  \item{n}{the number of pairs to print.}
  \item{digits}{significant digits of the printed measures.}
  \item{...}{passed on to \code{\link{print.data.frame}}.}
}
\details{
  Write \eqn{1} for the counted allele of each marker and \eqn{0} for the
  other, \eqn{p_{1\cdot}}{p_1.} and \eqn{p_{\cdot 1}}{p_.1} for the
  frequencies of the counted alleles of the first and the second marker,
  and \eqn{p_{11}} for the frequency of the haplotype that carries both
  counted alleles. Then
  \deqn{D = p_{11} - p_{1\cdot} p_{\cdot 1},}{D = p_11 - p_1. p_.1,}
  \deqn{D' = D / D_{max},}{D' = D / D_max,} with
  \eqn{D_{max} = \min(p_{1\cdot}(1 - p_{\cdot 1}), (1 - p_{1\cdot}) p_{\cdot 1})}{D_max = min(p_1. (1 - p_.1), (1 - p_1.) p_.1)}
  when \eqn{D > 0} and
  \eqn{D_{max} = \min(p_{1\cdot} p_{\cdot 1}, (1 - p_{1\cdot})(1 - p_{\cdot 1}))}{D_max = min(p_1. p_.1, (1 - p_1.)(1 - p_.1))}
  when \eqn{D < 0} (\eqn{D' = 0} when \eqn{D = 0}), and
  \deqn{r^2 = D^2 / (p_{1\cdot}(1 - p_{1\cdot}) p_{\cdot 1}(1 - p_{\cdot 1})).}{r^2 = D^2 / (p_1. (1 - p_1.) p_.1 (1 - p_.1)).}
  The signs of \eqn{D} and \eqn{D'} follow which allele of each marker is
  counted: counting the other allele of one marker flips both, and leaves
  \eqn{r^2} unchanged.

  For each pair only the subjects typed at both markers count; their
  number is the column \code{n}. Among them, every subject but the double
  heterozygotes shows its two haplotypes, and the allele frequencies are
  the sample ones. The double heterozygotes are either of the phases
  \eqn{11/00} and \eqn{10/01}, and the maximum-likelihood \eqn{p_{11}} is a
  root of Hill's cubic, the equation whose roots are the fixed points of
  EM over the phases (Hill, 1974). All real roots in the admissible range
  \eqn{\max(0, p_{1\cdot} + p_{\cdot 1} - 1) \le p_{11} \le \min(p_{1\cdot}, p_{\cdot 1})}{max(0, p_1. + p_.1 - 1) <= p_11 <= min(p_1., p_.1)}
  are evaluated, and the one of highest likelihood is the estimate. (An EM
  started at linkage equilibrium can stop there, since \eqn{D = 0} is a
  stationary point whenever the first step returns to it, maximum or not;
  comparing the roots avoids that.) Without double heterozygotes the
  haplotypes are all known and \eqn{p_{11}} is their sample frequency; so
  with only three of the four haplotypes present, \eqn{D'} is \eqn{1} or
  \eqn{-1}.

  The measures are \code{NA} for a pair in which either marker is
  monomorphic among the subjects used (including a marker monomorphic
  throughout), or which no subject has typed at both markers.

  All pairs are computed at once: the 3 x 3 tables of genotype counts of
  all pairs reduce to five cross-products of the subjects-by-markers
  indicator matrices (typed, counts, heterozygous), which the BLAS
  computes, and the cubic is solved in closed form for all pairs together.
  With \code{max_lag} or \code{max_distance} the markers are taken in
  blocks, and only the cross-products within reach are formed.

  The pairs are counted before any is computed: a table that would take
  more memory than allowed (about 200 bytes per pair while it is built,
  44 in the result; the option \code{tolvane.max_memory}, 4 GiB by
  default, and no more than \code{mem.maxVSize()} where R has a limit) is
  an error of class \code{"tolvane_size_error"} that gives the size and
  the largest \code{max_lag} (and, with \code{positions}, a
  \code{max_distance}) that would fit. At the default all pairs of about
  6,500 markers fit.
}
\section{Genotypes}{
  In the count form each column holds the copies of one allele of the
  marker, and that allele is the counted one of the measures: with
  \code{alleles} given, its label is the second of the marker's two.

  With \code{format = "alleles"} each marker takes two adjacent columns
  holding a subject's two alleles as labels (character, factor or whole
  numbers), \code{NA} in either making the genotype missing; the marker's
  name is the common prefix of the two column names (\code{rs1.1} and
  \code{rs1.2} give \code{rs1}). Every marker must have at most two
  alleles, and the counted one is the second in sorted order (numbers
  numerically, other labels byte by byte): of \code{"A"} and \code{"G"},
  \code{"G"}.

  The counted alleles are kept in the attribute \code{"counted"} of the
  result. A genotype matrix that cannot be read stops with an error of
  class \code{"tolvane_input_error"} that names the marker and the subject
  at fault, and so does an argument of \code{ld} out of its range.
}
\value{
  \code{ld} returns a data frame of class \code{c("tolvane_ld",
  "data.frame")}, one row per pair, the first marker before the second in
  the order of the columns, with columns
  \item{marker1, marker2}{the names of the two markers;}
  \item{D, Dprime, r2}{the measures \eqn{D}, \eqn{D'} and \eqn{r^2};}
  \item{n}{the number of subjects typed at both markers.}
  Its attributes hold the markers in order (\code{"markers"}), the label
  of each one's counted allele (\code{"counted"}; \code{"1"} in the count
  form without \code{alleles}), the number of subjects typed at each
  (\code{"n_typed"}), the frequency of its counted allele among them
  (\code{"allele_freq"}), and the arguments
  \code{positions}, \code{max_lag} and \code{max_distance} if given. Use
  \code{\link{ld_matrix}} for the square matrix of one measure and
  \code{\link[=plot.tolvane_ld]{plot}} for a heatmap.

  \code{print} shows the first \code{n} pairs; \code{as.data.frame(x)} or
  \code{x[rows, ]} shows others.
}
\references{
  Hill, W. G. (1974). Estimation of linkage disequilibrium in randomly
  mating populations. \emph{Heredity} 33, 229--239.

  Lewontin, R. C. (1964). The interaction of selection and linkage. I.
  General considerations; heterotic models. \emph{Genetics} 49, 49--67.
}
\seealso{\code{\link{ld_matrix}}, \code{\link{plot.tolvane_ld}},
  \code{\link{chromosome}}}
\examples{
## A small simulated matrix: 100 subjects, 6 markers, the fourth a copy of
## the third, the sixth monomorphic, a few genotypes missing.
set.seed(1)
x <- matrix(rbinom(600, 2, 0.4), 100, 6,
            dimnames = list(NULL, paste0("m", 1:6)))
x[, 4] <- x[, 3]
x[, 6] <- 0
x[sample(600, 12)] <- NA
fit <- ld(x)
fit
fit[fit$marker1 == "m3" & fit$marker2 == "m4", ]  # r2 = 1 and D' = 1

## Counting the other allele of marker 4 flips the signs of D and D'.
y <- x
y[, 4] <- 2 - y[, 4]
ld(y)[fit$marker1 == "m3" & fit$marker2 == "m4", ]

## Pairs within two markers of each other.
ld(x, max_lag = 2)

## The allele form: two columns of allele labels per marker; "T" and "G"
## are counted, the second of each marker's alleles in sorted order.
g <- data.frame(snp1.a = c("C", "C", "T", "T", "C"), snp1.b = c("C", "T", "T", "T", "C"),
                snp2.a = c("A", "A", "G", "G", "A"), snp2.b = c("A", "G", "G", NA, "A"))
ld(g, format = "alleles")

## The simulated chromosome: pairs within 100 kb.
near <- ld(chromosome$genotypes, positions = chromosome$map$position,
           max_distance = 1e5)
near
summary(near$r2)
}
\keyword{models}
