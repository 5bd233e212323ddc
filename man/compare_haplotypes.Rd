\name{compare_haplotypes}
\alias{compare_haplotypes}
\alias{print.tolvane_comparison}
\title{Haplotype Frequencies Compared across Groups}
\description{
  Haplotype frequencies by group (cases and controls, or populations), with
  the likelihood-ratio test that they are the same in every group, the
  differences per haplotype, and an optional permutation p-value.
}
\usage{
compare_haplotypes(genotypes, group, n_perm = 0, ...)

\method{print}{tolvane_comparison}(x, digits = 4L, n = 10L, ...)
}
\arguments{
  \item{genotypes}{the genotypes, one row per subject (or per group of
    identical subjects with \code{count}), as
    \code{\link{estimate_haplotypes}} takes them, or a fit of
    \code{estimate_haplotypes} of one row per subject. Or the name of a genotype file (VCF or BCF, PLINK 2 or PLINK binary files; see
    \sQuote{Genotype files} in \code{\link{estimate_haplotypes}}), of which
    \code{markers}, \code{region} and \code{samples} in \code{...} choose
    the markers and the subjects.
    Genotypes of more than 20 markers are refused unless \code{markers}
    chooses them (by numbers or names; for a matrix or data frame its
    columns, two per marker in the allele form).}
  \item{group}{the group of each row: a vector or factor of two values or
    more. \code{NA} leaves the row out.}
  \item{n_perm}{the number of permutations of the group labels for a
    permutation p-value; 0 (the default) for none, at most \eqn{10^6}.
    Permutations whose memory (about 48 bytes per subject, a row of
    \code{count} \eqn{w} counting \eqn{w} times, and 24 per permutation)
    exceeds the option \code{tolvane.max_memory} are refused with an error
    of class \code{"tolvane_size_error"} that says how many subjects fit.}
  \item{...}{named arguments of \code{\link{estimate_haplotypes}}
    (\code{format}, \code{alleles}, \code{count}, \code{tolerance},
    \ldots) when \code{genotypes} is a matrix or data frame, and
    \code{markers}; and \code{ploidy}, one value per row, 1 for a haploid
    subject (see \sQuote{Haploid subjects}).}
  \item{x}{a result of \code{compare_haplotypes}.}
  \item{digits}{significant digits of the printed figures.}
  \item{n}{the number of haplotypes to print.}
}
\details{
  The rows of \code{group} follow the genotype rows, or are matched by name
  when both have row names (or names). Rows without a group or without any
  genotype are left out and counted.

  The pooled fit estimates one set of frequencies from all subjects kept;
  the separate fits estimate one set per group from that group's subjects,
  each with the settings of the pooled fit, and each also from the pooled
  frequencies: EM from there only climbs, so the better of the two (column
  \code{start} of \code{groups}) never ends below the pooled fit's share
  of the group, where a group's own start can stop at a lower local
  maximum. The pooled start is kept where it ends higher by more than the
  tolerance. The statistic is twice the
  difference of the log-likelihoods,
  \eqn{2(\sum_k \ell_k - \ell_{pooled})}{2 (sum_k l_k - l_pooled)}, and is
  referred to the chi-squared distribution on
  \eqn{(h - 1)(K - 1)} degrees of freedom, \eqn{h} the haplotypes estimated
  in the pooled fit (those above the estimation threshold, see
  \code{\link{estimate_haplotypes}}) and \eqn{K} the groups. With many rare
  haplotypes the chi-squared approximation is poor, and the permutation
  p-value is the safer one. When the pooled fit estimates one haplotype
  the df is 0 and there is no test: the statistic is 0, the p-value
  \code{NA}, with a warning (\code{"tolvane_no_test_warning"}), and no
  permutations run. A haplotype that a group's fit does not estimate has
  frequency 0 in that group's column.

  \strong{Small samples.} In simulations of two random groups of subjects
  typed at 4 markers with 8 haplotypes (\file{bench/bench_score.R}, 2,000
  data sets each), 8.2\%, 6.4\% and 6.0\% of the chi-squared p-values fell
  below 0.05 at 50, 100 and 200 subjects (1.6, 1.3 and 1.2 times the
  level), and 1.9\%, 1.9\% and 1.3\% below 0.01, as for phase-known tests
  of many cells: the approximation's, not the fit's. The permutation
  p-value (\code{n_perm}) does not rest on it.

  The separate fits reuse the distinct genotypes and candidate pairs of the
  pooled fit: only the count of each distinct genotype in the group
  changes. Each permutation redistributes the group labels over the
  subjects (a row with \code{count} \eqn{w} as \eqn{w} subjects) and refits
  the groups; the p-value is \eqn{(1 + m) / (1 + n_{perm})}{(1 + m) / (1 +
  n_perm)}, \eqn{m} the permutations whose statistic reaches the observed
  one. They are mapped with \pkg{future.apply} in blocks of 50 with
  recorded parallel-safe seeds, as in \code{\link{haplotype_score}}: the
  same result under every \code{future::plan()}.
}
\section{Haploid subjects}{
  With subjects of \code{ploidy} 1 (given, or from a genotype file's
  haploid calls or its males on X, as in \code{\link{estimate_haplotypes}})
  the pooled fit and each group's fit are fits with ploidy, each group from
  its own start (with the random starts of \code{n_starts}), and the
  statistic is twice the gain of the separate fits over the pooled one,
  held at 0 or more. Such comparisons give the asymptotic test only
  (\code{n_perm} must be 0, else an error of class
  \code{"tolvane_ploidy_error"}), and take genotypes, not a fit. With
  every subject diploid the comparison is the one without \code{ploidy}.
}
\value{
  An object of class \code{"tolvane_comparison"}, a list with
  \item{test}{a one-row data frame: \code{statistic}, \code{df},
    \code{p_value}.}
  \item{haplotypes}{a data frame of the haplotypes estimated in the pooled
    fit or in a group, in the pooled order: \code{label}, \code{pooled} (the
    pooled frequency), one column of frequencies per group, and
    \code{difference}: the second group's frequency less the first's with
    two groups, the largest less the smallest with more.}
  \item{permutation}{\code{NULL}, or a list of \code{p_value},
    \code{n_perm}, the permuted \code{statistics} and the \code{seeds} of the
    blocks.}
  \item{groups}{a data frame of the groups, their subjects,
    log-likelihoods and \code{start} (\code{"own"} or \code{"pooled"}, the
    start whose maximum is kept).}
  \item{loglik}{the pooled and the summed separate log-likelihoods.}
  \item{n, left_out}{the subjects kept, and those left out without a group
    or without genotypes.}
  \item{fit, group_fits}{the pooled fit and the fits by group from their
    own start.}
  \item{call}{the call.}
}
\seealso{\code{\link{estimate_haplotypes}}, \code{\link{haplotype_score}}}
\examples{
## Cases and controls on five markers of the shipped segment.
g <- chromosome$genotypes[, 21:25]
set.seed(2)
status <- sample(c("case", "control"), nrow(g), replace = TRUE)
cmp <- compare_haplotypes(g, status, n_perm = 50)
cmp
cmp$test

## Rows tabulated by genotype and group, with counts.
key <- paste(apply(g, 1, paste, collapse = ""), status)
first <- !duplicated(key)
compare_haplotypes(g[first, ], status[first],
                   count = as.vector(table(key)[key[first]]))$test

## Haploid subjects: the first 40 rows carry one haplotype.
haploid <- g
haploid[1:40, ] <- 2 * (haploid[1:40, ] > 0)
compare_haplotypes(haploid, status, ploidy = rep(1:2, c(40, nrow(g) - 40)))$test
}
\keyword{htest}
