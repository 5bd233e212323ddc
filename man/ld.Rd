\name{ld}
\alias{ld}
\alias{print.tolvane_ld}
\title{Pairwise Linkage Disequilibrium}
\description{
  Linkage disequilibrium between pairs of biallelic markers of a genotype
  matrix, from the two-marker haplotype frequencies estimated by maximum
  likelihood: \eqn{D}, \eqn{D'} and \eqn{r^2} for all pairs, or for the
  pairs within a number of markers or a distance of each other, with the
  likelihood-ratio test of linkage equilibrium and, on request, a
  likelihood-based confidence interval for \eqn{D'}.
}
\usage{
ld(genotypes, max_lag = NULL, positions = NULL, max_distance = NULL, ...,
   format = c("auto", "counts", "alleles", "strings"), alleles = NULL,
   count = NULL, intervals = FALSE, level = 0.95,
   threads = getOption("tolvane.threads", 1L), markers = NULL,
   region = NULL, samples = NULL, ploidy = 2L, chromosome = NULL)

\method{print}{tolvane_ld}(x, n = 10L, digits = 4L, ...)
}
\arguments{
  \item{genotypes}{a matrix or data frame of genotypes, one row per
    subject; in the count form (the default) one column per marker holding
    the copies 0, 1 or 2 of the counted allele, or \code{NA} for a missing
    genotype; or, recognised as such, one column per marker of genotype
    strings (\code{"0/1"}, \code{"A|G"}, \code{"AG"}). Column names name
    the markers (\code{M1}, \code{M2}, ... by default), row names the
    subjects. Or the name of a genotype file (VCF or BCF, PLINK 2 or
    PLINK binary files; see \sQuote{Genotype files} in
    \code{\link{estimate_haplotypes}}), read a block of markers at a
    time, so that memory follows the block and the result: give
    \code{max_lag} or \code{max_distance} for a file of more than 512
    markers. The file's positions serve when \code{positions} is not
    given; the counted allele is the ALT allele of a VCF, BCF or
    \file{.pvar} file and the first allele of a \file{.bim} line. Markers
    of more than two alleles are skipped, with a warning that counts them.}
  \item{max_lag}{if given, only pairs of markers at most this many columns
    apart: a whole number of 1 or more.}
  \item{positions}{the position of each marker on the chromosome (for
    instance in base pairs), non-decreasing in the order of the markers:
    unnamed, one per marker in that order; or named by marker, matched by
    name, so that a map of more markers in any order gives the positions
    needed (as in \code{\link{scan_haplotypes}}). Needed for
    \code{max_distance}; kept in the result, in marker order. Markers of
    several chromosomes (\code{chromosome}, or a file's) take positions
    non-decreasing along each chromosome, restarting on the next. Genotype
    files give their positions where these do not decrease (along each
    chromosome); where they do, \code{max_distance} without
    \code{positions} is an error that says so.}
  \item{max_distance}{if given, only pairs of markers whose positions are
    at most this far apart: a number of 0 or more.}
  \item{chromosome}{the chromosome of each marker (character or numeric),
    unnamed in the order of the markers or named by marker; the markers
    of a chromosome lie next to each other. A genotype file gives its own
    where this is \code{NULL}. With \code{max_lag} or \code{max_distance}
    a pair never crosses chromosomes: marker \eqn{i} is paired with the
    markers after it within the limits \emph{on its chromosome}. Without
    either limit \code{ld} gives all pairs, across chromosomes too. A set
    of one chromosome is the same as one of none known.}
  \item{format}{\code{"auto"} (the default) reads the count or the string
    form, as the columns show, in the order documented in
    \code{\link{estimate_haplotypes}}; \code{"counts"}, \code{"strings"}
    or \code{"alleles"} asks for one: see \sQuote{Genotypes} below.}
  \item{alleles}{in the count form, optional labels of the two alleles of
    each marker, the uncounted then the counted one: a two-column character
    matrix or data frame (rows matched to the markers by row name when it
    has row names, otherwise in order) or a list of two labels per marker.}
  \item{count}{the number of identical subjects each row stands for, whole
    numbers of 0 or more, one per row; by default 1. A subject with count
    \eqn{w} counts \eqn{w} times in every pair's table and in \code{n}.
    Each count is at most \eqn{2^{31} - 1}. Counts adding up to at most
    \eqn{2^{51}} weigh the tables in the compiled counting, exactly; a
    larger total is counted by sums of products in R instead, in double
    precision (exact while the counts of a table add up to less than
    \eqn{2^{53}}), more slowly.}
  \item{intervals}{\code{TRUE} for the likelihood interval of \eqn{D'}
    of every pair (columns \code{Dprime_lower} and \code{Dprime_upper});
    \code{FALSE} by default, since it takes several times as long as the
    rest.}
  \item{level}{the confidence level of the intervals, strictly between 0
    and 1.}
  \item{threads}{the number of threads that count the pairs and estimate
    them, from 1 to 1024: one by default (option \code{tolvane.threads}),
    since a scan already spreads its windows over workers. The result is
    the same, to the bit, for any number.}
  \item{markers, region, samples}{with a genotype file only: the markers
    (numbers or names), the stretch of an indexed VCF or BCF file
    (\code{"2:136500000-136700000"}) and the subjects to read, as in
    \code{\link{estimate_haplotypes}}.}
  \item{ploidy}{the number of haplotypes each subject carries, 2 (the
    default) or 1, one value per row or one for all, as in
    \code{\link{estimate_haplotypes}}. Left out with a genotype file, the
    file says, marker by marker (its haploid calls, or its males on X
    outside the pseudo-autosomal regions). See \sQuote{Haploid subjects}.}
  \item{x}{a result of \code{ld}.}
  \item{n}{the number of pairs to print, 1 or more (\code{Inf} for all).}
  \item{digits}{significant digits of the printed measures, 1 to 15.}
  \item{...}{for \code{ld}, nothing: an argument it does not have is an
    error, and the arguments after \code{...} are given by name; for
    \code{print}, passed on to \code{\link{print.data.frame}}, whose
    arguments are checked first.}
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
  are evaluated (polished by Newton's method to full double precision), and
  the one of highest likelihood is the estimate. (An EM
  started at linkage equilibrium can stop there, since \eqn{D = 0} is a
  stationary point whenever the first step returns to it, maximum or not;
  comparing the roots avoids that.) Without double heterozygotes the
  haplotypes are all known and \eqn{p_{11}} is their sample frequency; so
  with only three of the four haplotypes present, \eqn{D'} is \eqn{1} or
  \eqn{-1}.

  The estimate is made with the minor allele of each marker counted, and
  its signs turned back: counting the other allele of one marker gives
  exactly \eqn{-D} and \eqn{-D'} and the same \eqn{r^2}. When \eqn{+D} and
  \eqn{-D} are equally likely (a table symmetric under swapping the alleles
  of a marker, such as one of double heterozygotes only), the positive
  \eqn{D} is reported, whichever allele is counted.

  \emph{Test of linkage equilibrium.} Column \code{lrt} is the
  likelihood-ratio statistic of \eqn{D = 0}: twice the log-likelihood of
  the pair's subjects at the maximum-likelihood \eqn{p_{11}}, less that at
  \eqn{p_{11} = p_{1\cdot} p_{\cdot 1}}{p_11 = p_1. p_.1}, where the four
  haplotype frequencies are the products of the allele frequencies. The
  sample allele frequencies are the maximum-likelihood ones under both
  hypotheses (every double heterozygote carries one of each allele
  whatever its phase), so the statistic compares the two-marker haplotype
  model with linkage equilibrium on 1 degree of freedom, and
  \code{p_value} is its upper \eqn{\chi^2_1}{chi-squared (1 df)} tail.
  In small samples the approximation strains, as for phase-known tests:
  for two markers in linkage equilibrium (allele frequencies 0.3 and 0.4;
  \file{bench/bench_score.R}, 2,000 data sets each), 5.4\%, 5.6\% and
  4.9\% of p-values fell below 0.05 at 50, 100 and 200 subjects (1.08, 1.12
  and 0.97 times the level), and 1.3\%, 1.2\% and 0.75\% below 0.01 (1.3,
  1.2 and 0.75 times). There is no permutation p-value here;
  \code{\link{compare_haplotypes}} has one for frequencies by group.

  \emph{Interval for \eqn{D'}.} With \code{intervals = TRUE}, each pair
  gets a likelihood-based interval for \eqn{D'} that holds the allele
  frequencies at their estimates from the pair's subjects: it is
  conditional on them, and does not carry their uncertainty. With them
  fixed, each \eqn{D'} in \eqn{[-1, 1]} gives one \eqn{p_{11}}
  (\eqn{p_{11} = p_{1\cdot} p_{\cdot 1} + D' D_{max}}{p_11 = p_1. p_.1 + D' D_max},
  with the \eqn{D_{max}} of the sign of \eqn{D'}), and the interval runs
  from the smallest to the largest \eqn{D'} whose deviance, twice the
  drop of the log-likelihood from its maximum, is at most
  \code{qchisq(level, 1)}; a limit at \eqn{-1} or \eqn{1} means that the
  deviance stays below the quantile up to the end. The likelihood in
  \eqn{D'} can have two modes (when double heterozygotes dominate, linkage
  equilibrium can even be a minimum between them), so the set of such
  \eqn{D'} can be two intervals: the limits are its outermost points, and
  the interval spans both. They are found for all pairs at once: the
  deviance is evaluated on a grid of 201 values of \eqn{D'} together with
  the estimate and the stationary points of the likelihood (the roots of
  Hill's cubic), which between them hold a point of every part of that
  set, so the smallest point inside and the largest point outside below it
  bracket the lower limit (likewise the upper); 48 steps of bisection,
  vectorised over the pairs, then close each bracket to well below
  \eqn{10^{-12}}. These are limits of a likelihood-ratio interval at any
  \code{level}, also at \code{level = 0.90}: they are not the 5\% and
  95\% bounds of \eqn{|D'|} by which \code{\link{ld_blocks}} classifies
  pairs after Gabriel et al. (2002), which are points of the likelihood
  normalised over a grid of \eqn{|D'|} and read as a distribution (see
  \code{?ld_blocks}). The two differ: over the 1,770 pairs of the shipped
  \code{chromosome}, the lower limits of the 90\% likelihood-ratio
  interval of \eqn{|D'|} and the 5\% bounds differ by up to 0.21.

  The measures are \code{NA} for a pair in which either marker is
  monomorphic among the subjects used (including a marker monomorphic
  throughout), or which no subject has typed at both markers.

  Each marker's genotypes are packed once into bit sets (typed,
  heterozygous, homozygous for the counted allele), and each pair's
  3 x 3 table of genotype counts is nine popcounts of the word-wise ANDs of
  the two markers' sets, in compiled code; subject counts weigh the tables
  exactly. Only the pairs asked for are counted, the first markers taken in
  blocks that stay in the processor's cache while their partners stream
  past. The estimate of each pair follows from its table in the same
  compiled code, with the arithmetic of the package's vectorised R
  reference, to which it agrees to 1e-12.

  The pairs are counted before any is computed: a table that would take
  more memory than allowed (about 450 bytes per pair while it is built,
  60 in the result; the option \code{tolvane.max_memory}, 4 GiB by
  default, and no more than \code{mem.maxVSize()} where R has a limit) is
  an error of class \code{"tolvane_size_error"} that gives the size and
  the largest \code{max_lag} (and, with \code{positions}, a
  \code{max_distance}) that would fit. At the default all pairs of about
  4,300 markers fit.
}
\section{Haploid subjects}{
  With subjects of \code{ploidy} 1 each pair is the maximum of its
  two-marker likelihood over the four haplotype frequencies: a diploid
  subject typed at both markers adds the probability of its genotypes (a
  double heterozygote \eqn{2(p_{11} p_{00} + p_{10} p_{01})}{2 (p11 p00 +
  p10 p01)}), a haploid one typed at both adds the frequency of its one
  haplotype, and a haploid one typed at one marker the sum of the two
  frequencies its allele allows (\eqn{p_{1\cdot}}{p_1.} for allele 1 at
  the first marker). A haploid subject's allele is coded 0 or 2 in the
  count form, and its heterozygous calls are set missing with a warning
  of class \code{"tolvane_haploid_warning"}. The maximum is found by EM
  from three starts, in R, so such pairs take longer than those of
  diploid subjects alone, which the compiled counting gives bit for bit
  as without \code{ploidy}. \code{n} counts the subjects a pair uses, the
  allele frequencies are those among the haplotypes the subjects carry,
  and the likelihood-ratio statistic compares the maximum with linkage
  equilibrium, whose maximum lies at those allele frequencies (the
  likelihood then factorises into the markers' own). As in the
  all-diploid estimate, each marker's minor allele is counted in the
  computation, so that counting the other allele negates \eqn{D} and
  \eqn{D'} to the bit. From a genotype file, ploidy is a subject's at each
  marker: at a pair across a pseudo-autosomal boundary a male counts as a
  haploid subject typed at his marker outside the region alone. The
  intervals of \eqn{D'} are not given with haploid subjects;
  \code{\link{ld_blocks}} given the genotypes and \code{ploidy} bounds
  \eqn{|D'|} by this likelihood.
}
\section{Genotypes}{
  In the count form each column holds the copies of one allele of the
  marker, and that allele is the counted one of the measures: with
  \code{alleles} given, its label is the second of the marker's two.

  With \code{format = "alleles"} each marker takes two adjacent columns
  holding a subject's two alleles as labels (character, factor or whole
  numbers), \code{NA} in either making the genotype missing; the two
  column names share a stem once a suffix is removed, and the stem names
  the marker (\code{rs1.1} and \code{rs1.2} give \code{rs1}; see
  \code{\link{estimate_haplotypes}}). Genotype strings are split into the
  same two alleles. In both forms every marker must have at most two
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
  \item{chromosome}{when the markers span several chromosomes and
    \code{max_lag} or \code{max_distance} is given, the chromosome of
    the pair (as a character string);}
  \item{chromosome1, chromosome2}{when they span several chromosomes and
    all pairs are asked for, the chromosome of each marker;}
  \item{D, Dprime, r2}{the measures \eqn{D}, \eqn{D'} and \eqn{r^2};}
  \item{n}{the number of subjects typed at both markers;}
  \item{lrt, p_value}{the likelihood-ratio statistic of linkage
    equilibrium and its p-value on 1 degree of freedom;}
  \item{Dprime_lower, Dprime_upper}{with \code{intervals = TRUE}, the
    limits of the interval for \eqn{D'} (and the attribute \code{"level"}
    holds the level).}
  All but the marker names and \code{n} are \code{NA} where the measures
  are. Its attributes hold the markers in order (\code{"markers"}), the label
  of each one's counted allele (\code{"counted"}; \code{"1"} in the count
  form without \code{alleles}), the number of subjects typed at each
  (\code{"n_typed"}), the frequency of its counted allele among them
  (\code{"allele_freq"}), and the arguments
  \code{positions}, \code{max_lag} and \code{max_distance} if given, and
  for several chromosomes each marker's (\code{"chromosomes"}). Use
  \code{\link{ld_matrix}} for the square matrix of one measure and
  \code{\link[=plot.tolvane_ld]{plot}} for a heatmap.

  \code{print} shows the first \code{n} pairs, with the limits of \eqn{D'}
  beside it and the p-values formatted by \code{\link{format.pval}};
  \code{as.data.frame(x)} or \code{x[rows, ]} shows others.
}
\references{
  Gabriel, S. B. et al. (2002). The structure of haplotype blocks in the
  human genome. \emph{Science} 296, 2225--2229.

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

## Tests of linkage equilibrium, and 95\% intervals for D'.
tested <- ld(x, max_lag = 1, intervals = TRUE)
tested
pairs <- as.data.frame(tested)
strong <- which(pairs$p_value < 0.05)
pairs[strong, c("marker1", "marker2", "Dprime", "Dprime_lower", "Dprime_upper")]

## Pairs within two markers of each other.
ld(x, max_lag = 2)

## Haploid subjects (ploidy 1): their alleles coded 0 or 2.
h <- x
h[1:30, ] <- 2 * (h[1:30, ] > 0)
ld(h, max_lag = 1, ploidy = rep(1:2, c(30, 70)))

## From the shipped VCF, read a block of records at a time.
if (requireNamespace("vcfppR", quietly = TRUE)) {
  vcf <- system.file("extdata", "chromosome.vcf.gz", package = "tolvane")
  head(ld(vcf, max_distance = 50000))
}

## The allele form: two columns of allele labels per marker; "T" and "G"
## are counted, the second of each marker's alleles in sorted order.
g <- data.frame(snp1.a = c("C", "C", "T", "T", "C"), snp1.b = c("C", "T", "T", "T", "C"),
                snp2.a = c("A", "A", "G", "G", "A"), snp2.b = c("A", "G", "G", NA, "A"))
ld(g, format = "alleles")

## The same genotypes as strings, one column per marker.
ld(data.frame(snp1 = c("C/C", "C/T", "T/T", "T/T", "C/C"),
              snp2 = c("A/A", "A/G", "G/G", "./.", "A/A")))

## The simulated chromosome: pairs within 100 kb.
near <- ld(chromosome$genotypes, positions = chromosome$map$position,
           max_distance = 1e5)
near
summary(near$r2)
}
\keyword{models}
