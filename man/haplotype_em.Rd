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
haplotype_em(subject, hap1, hap2, weight = 1, posterior = NULL, ...,
             count = 1L, subject_weight = 1L, n_haps = NULL,
             tolerance = 1e-6, max_passes = 1000L, loglik = -Inf,
             on_interrupt = c("stop", "return"))
}
\arguments{
  \item{subject}{the subject of each row, one row per candidate pair:
    integer codes \code{1, ..., n} with every subject present, or a factor
    (or character vector) whose levels are the subjects. Codes cannot exceed
    the number of rows, since every subject needs a row; identifiers that
    are numbers are given as labels, for instance
    \code{as.character(id)}. Alternatively a data frame with columns
    \code{subject}, \code{hap1}, \code{hap2} and optionally \code{weight}
    and \code{posterior}, in which case \code{hap1} and \code{hap2} are not
    given.}
  \item{hap1, hap2}{the two haplotypes of each row: integer codes from 1,
    or character or factor labels. Labels are coded in the order of the
    factor levels, then in sorted order. A row stands for an unordered
    pair, so \eqn{(a, b)} and \eqn{(b, a)} are the same pair, and a subject
    may list each pair only once. Without \code{n_haps}, integer codes may
    not exceed \code{max(1024, 4 * nrows)}.}
  \item{weight}{weight of each row in the haplotype counts, finite and 0
    or more; one value or one per row.}
  \item{posterior}{starting posterior probability of each row, finite and
    0 or more. By default uniform over the rows of each subject.}
  \item{...}{not used: an argument that reaches it is an error (in
    particular \code{max_pass} of earlier versions).}
  \item{count}{the number of identical subjects that each subject stands
    for, a whole number of 1 or more: it multiplies both the weights of the
    subject's rows and its \code{subject_weight}, so the fit is that of the
    table with the subject listed \code{count} times (up to rounding). One
    value, one per subject in the order of the subject codes or levels, or a
    vector named by subject.}
  \item{subject_weight}{whole-number multiplier of each subject's term in
    the log-likelihood only. The haplotype counts, and so the frequencies
    of a pass, do not see it: it changes the log-likelihood reported and
    with it when the tolerance is met. It is \emph{not} a number of
    subjects (use \code{count}). Given like \code{count}; a named vector
    is matched by name.}
  \item{n_haps}{number of haplotype codes when they are integer codes; by
    default the largest code. Codes that no row names get frequency 0.}
  \item{tolerance}{the run has converged when a pass changes the
    log-likelihood by strictly less than this; 0 or more. With 0 exactly
    \code{max_passes} passes run, without a warning.}
  \item{max_passes}{the largest number of EM passes to run, 1 or more.}
  \item{loglik}{log-likelihood that the first pass is compared with. The
    default \code{-Inf} never meets the tolerance; to continue a fit, give
    its \code{loglik} with its \code{posterior}.}
  \item{on_interrupt}{what an interrupt (Ctrl-C) does: \code{"stop"} stops
    the fit as everywhere in R; \code{"return"} returns the fit of the
    passes run so far, marked as not converged, with a warning. The
    warning of a run that is interrupted or that reaches \code{max_passes}
    unconverged has class \code{"tolvane_convergence_warning"}.}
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
  \eqn{W_s} (times the counts).

  The rows may come in any order of subjects; they are passed to the
  compiled routine grouped by subject, each subject's rows in the order
  given, and the posteriors come back in the order of the input. The
  arithmetic is double precision with every sum formed in ascending order,
  so a fit is reproducible to the last bit. The weights, and the starting
  posteriors, are first multiplied by a power of two that brings the
  largest into [1, 2): that changes no bits of the result and keeps the
  total mass from overflowing or vanishing; weights whose products span
  more than double precision can hold are an error.

  The passes run in chunks, each a call of the compiled routine lasting
  about a quarter of a second or more (long enough that copying the
  arguments costs a few percent), so that an interrupt is honoured between
  two chunks and progress is signalled after each through
  \pkg{progressr}: wrap the call in \code{progressr::with_progress()} to
  see it. Chunks give the same bits as one long run.

  When the tolerance is met the fit runs one further pass, so that the
  frequencies, posteriors and log-likelihood returned belong to one
  another. A fit that stopped at \code{max_passes} continues exactly where
  it stopped when called again with \code{posterior = fit$posterior} and
  \code{loglik = fit$loglik}: the result has the bits of a single run with
  the two budgets added up.

  Every argument is checked before the estimation starts. In particular a
  subject whose every pair holds a haplotype that carries no starting mass
  (from rows of positive weight and posterior) has probability 0 under any
  estimate, and is an error. A haplotype can also lose its support during
  the run, when the only rows of positive weight that hold it lose their
  posteriors; a subject that needs it then reaches probability 0, and the
  run stops with an error of class \code{"tolvane_degenerate_error"} that
  names the pass, the subject and the haplotypes it lost, rather than
  return frequencies that are no longer finite. Input errors have class
  \code{"tolvane_input_error"}.
}
\value{
  An object of class \code{"haplotype_em"}, a list with
  \item{freq}{the haplotype frequencies, named by label, or by code for
    integer codes. No frequency exceeds 1 (a sum can round just above it;
    it is then 1).}
  \item{posterior}{the posteriors of the rows, in the order of the input.}
  \item{loglik}{the log-likelihood of the frequencies returned.}
  \item{n_pass}{the number of EM passes run, including the one that
    follows convergence (so a fit that converges in its last allowed pass
    shows \code{max_passes + 1}).}
  \item{converged}{\code{TRUE} when the tolerance was met.}
  \item{interrupted}{\code{TRUE} when an interrupt ended the fit
    (\code{on_interrupt = "return"}).}
  \item{tolerance, max_passes}{the settings of the run.}
  \item{n_subjects, n_pairs}{the number of subjects and rows.}
  \item{pairs, subject_labels, count, weights_are_counts}{the coded pairs,
    the subjects' names and counts, and whether all weights were 1 (so
    that the log-likelihood is one of counted subjects), for the methods.}
  \item{call}{the matched call.}
  A run that reaches \code{max_passes} without meeting a positive
  tolerance warns, and returns the estimate of its last pass.
}
\seealso{\code{\link{print.haplotype_em}}, \code{\link{summary.haplotype_em}},
  \code{\link{most_likely_pairs}}}
\examples{
## Three subjects: one certain (1, 1), one with two candidate pairs, one
## certain (1, 2); four haplotypes.
fit <- haplotype_em(subject = c(1, 2, 2, 3), hap1 = c(1, 1, 2, 1),
                    hap2 = c(1, 4, 3, 2))
fit
sort(fit$freq, decreasing = TRUE)
fit$posterior

## One pass only: the frequencies are those of the starting posteriors.
one <- haplotype_em(c(1, 2, 2, 3), c(1, 1, 2, 1), c(1, 4, 3, 2),
                    max_passes = 1, tolerance = 0)
all.equal(unname(one$freq), c(7, 3, 1, 1) / 12)

## The second subject stands for five identical subjects.
haplotype_em(c(1, 2, 2, 3), c(1, 1, 2, 1), c(1, 4, 3, 2), count = c(1, 5, 1))

## Candidate pairs of subjects genotyped at three sites, labelled; a fit
## stopped after 5 passes and continued gives the bits of one run.
pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
head(pairs)
first <- haplotype_em(pairs, tolerance = 0, max_passes = 5)
more <- haplotype_em(pairs[c("subject", "hap1", "hap2")], posterior = first$posterior,
                     loglik = first$loglik, tolerance = 0, max_passes = 5)
identical(more$freq, haplotype_em(pairs, tolerance = 0, max_passes = 10)$freq)
summary(haplotype_em(pairs))
}
\keyword{models}
