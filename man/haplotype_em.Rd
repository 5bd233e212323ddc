\name{haplotype_em}
\alias{haplotype_em}
\title{Haplotype Frequencies by Expectation-Maximisation}
\description{
  Estimates haplotype frequencies from subjects whose own pair of haplotypes
  is uncertain. Each subject is given by its candidate pairs of haplotypes;
  EM alternates between haplotype frequencies estimated from the
  posterior-weighted pair counts and posteriors of the pairs in
  Hardy-Weinberg proportions, until the log-likelihood changes by less than
  \code{tolerance}.
}
\usage{
haplotype_em(subject, hap1, hap2, weight = 1, posterior = NULL,
             subject_weight = 1L, n_haps = NULL, tolerance = 1e-6,
             max_pass = 1000L, loglik = -Inf)
}
\arguments{
  \item{subject}{the subject of each row, one row per candidate pair:
    integer codes \code{1, ..., n} with every subject present, or a factor
    (or character vector) whose levels are the subjects. Alternatively a
    data frame with columns \code{subject}, \code{hap1}, \code{hap2} and
    optionally \code{weight} and \code{posterior}, in which case \code{hap1}
    and \code{hap2} are not given.}
  \item{hap1, hap2}{the two haplotypes of each row: integer codes from 1,
    or character or factor labels, in which case the frequencies are named
    by label. Labels are coded in the order of the factor levels, then in
    sorted order. The order of the two haplotypes of a row does not matter.}
  \item{weight}{weight of each row in the haplotype counts, finite and 0
    or more; one value or one per row.}
  \item{posterior}{starting posterior probability of each row, finite and
    0 or more. By default uniform over the rows of each subject.}
  \item{subject_weight}{whole-number multiplier of each subject's term in
    the log-likelihood, for instance the number of subjects sharing a
    genotype; one value or one per subject, in the order of the subject
    codes or levels.}
  \item{n_haps}{number of haplotype codes when they are integer codes; by
    default the largest code. Codes that no row names get frequency 0.}
  \item{tolerance}{the run has converged when a pass changes the
    log-likelihood by strictly less than this.}
  \item{max_pass}{number of the last pass that may run. The starting
    posteriors count as pass 1, so EM passes are numbered from 2 and at most
    \code{max_pass - 1} of them run. At least 2.}
  \item{loglik}{log-likelihood that the first pass is compared with. The
    default \code{-Inf} never meets the tolerance, so at least two passes
    run; give the log-likelihood of the starting posteriors to let a
    converged start stop after one pass.}
}
\details{
  One pass gives every row \eqn{j} the mass \eqn{m_j = w_j p_j}, from its
  weight and posterior, and every haplotype the sum of the masses of the
  rows that hold it (twice for a row that holds it twice); the frequencies
  are these sums over their total. A pair \eqn{(a, b)} then has probability
  \eqn{f_a f_b}, doubled when \eqn{a \ne b}; a subject's probability
  \eqn{P_s} is the sum over its rows, the new posterior of a row is its
  share of \eqn{P_s}, and the log-likelihood is
  \eqn{\sum_s W_s \log P_s}{sum W_s log P_s} with the subject weights
  \eqn{W_s}.

  The rows may come in any order of subjects; they are passed to the
  compiled routine grouped by subject, each subject's rows in the order
  given, and the posteriors come back in the order of the input. The
  arithmetic is double precision with every sum formed in ascending order,
  so a fit is reproducible to the last bit.

  Every argument is checked before the estimation starts. In particular a
  subject whose every pair holds a haplotype that carries no starting mass
  (from rows of positive weight and posterior) has probability 0 under any
  estimate, and is an error. A haplotype can also lose its support during
  the run, when the only rows of positive weight that hold it lose their
  posteriors; a subject that needs it then reaches probability 0, and the
  run stops with an error of class \code{"tolvane_degenerate_error"} rather
  than return frequencies that are no longer finite.
}
\value{
  An object of class \code{"haplotype_em"}, a list with
  \item{freq}{the haplotype frequencies of the last pass, named by label
    when the haplotypes were given as labels.}
  \item{posterior}{the posteriors of the rows after the last pass, in the
    order of the input.}
  \item{loglik}{the log-likelihood of the last pass that did not meet the
    tolerance: a converged run stops without storing that of its last
    pass, which differs from it by less than \code{tolerance}. The starting
    \code{loglik} when the first pass converged.}
  \item{pass}{the final value of the pass counter: the number of the last
    pass if converged, \code{max_pass + 1} otherwise.}
  \item{n_pass}{the number of EM passes run.}
  \item{converged}{\code{TRUE} when the tolerance was met.}
  \item{tolerance, max_pass}{the settings of the run.}
  \item{n_subjects, n_pairs}{the number of subjects and rows.}
  \item{call}{the matched call.}
  A run that reaches \code{max_pass} without meeting the tolerance warns,
  and returns the estimate of its last pass.
}
\seealso{\code{\link{print.haplotype_em}}}
\examples{
## Three subjects: one certain (1, 1), one with two candidate pairs, one
## certain (1, 2); four haplotypes.
fit <- haplotype_em(subject = c(1, 2, 2, 3), hap1 = c(1, 1, 2, 1),
                    hap2 = c(1, 4, 3, 2), posterior = c(1, 0.5, 0.5, 1))
fit
fit$freq
fit$posterior

## One pass only: the frequencies are those of the starting posteriors.
one <- haplotype_em(c(1, 2, 2, 3), c(1, 1, 2, 1), c(1, 4, 3, 2),
                    posterior = c(1, 0.5, 0.5, 1), max_pass = 2, tolerance = 0)
all.equal(one$freq, c(7, 3, 1, 1) / 12)

## Candidate pairs of subjects genotyped at three sites, labelled.
pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
head(pairs)
haplotype_em(pairs)
}
\keyword{models}
