\name{vcov.tolvane_haplotypes}
\alias{vcov.tolvane_haplotypes}
\alias{confint.tolvane_haplotypes}
\title{Uncertainty of the Haplotype Frequencies of a Genotype Fit}
\description{
  The covariance matrix of the estimated haplotype frequencies of a fit
  from \code{\link{estimate_haplotypes}}, from the observed information of
  the genotype likelihood, and confidence intervals for the frequencies
  that stay inside (0, 1).
}
\usage{
\method{vcov}{tolvane_haplotypes}(object, ...)
\method{confint}{tolvane_haplotypes}(object, parm, level = 0.95, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{estimate_haplotypes}}.}
  \item{parm}{the haplotypes to give intervals for: labels, or positions
    among the estimated haplotypes (those of \code{vcov(object)} and its
    attribute \code{"unidentified"}, in the fit's order); by default all
    of them.}
  \item{level}{the confidence level, strictly between 0 and 1.}
  \item{...}{not used.}
}
\details{
  \emph{Which frequencies.} The estimated haplotypes are those whose
  frequency reaches the fit's estimation threshold (\eqn{10^{-6}}), the
  same haplotypes whatever \code{report_freq} shows. The others lie at
  the boundary, where EM leaves frequencies whose maximum-likelihood
  value is 0 on their way there: they are held at their values, are left
  out of the matrix, and are named in its attribute \code{"left_out"}.
  Haplotypes that progressive insertion pruned are not part of the fit at
  all; for such an approximate fit \code{vcov} warns (class
  \code{"tolvane_approximate_warning"}) that the covariance covers only the
  haplotypes and pairs retained.

  \emph{The information.} Each distinct genotype \eqn{s}, seen \eqn{n_s}
  times (counts given to \code{estimate_haplotypes} multiply), has
  probability
  \deqn{P_s = \sum_{(a, b)} c_{ab}\, p_a p_b}{P_s = sum over (a, b) of c_ab p_a p_b}
  over its candidate pairs, with \eqn{c_{ab} = 2}{c_ab = 2} for \eqn{a \ne b}{a != b} and 1
  for \eqn{a = b}, and the log-likelihood is
  \eqn{\ell = \sum_s n_s \log P_s}{l = sum_s n_s log P_s}. Its first and
  second derivatives are sums over the candidate pairs, so the observed
  information
  \deqn{I = \sum_s n_s \left( \frac{\nabla P_s \nabla P_s^\top}{P_s^2} - \frac{\nabla^2 P_s}{P_s} \right)}{I = sum_s n_s (grad P_s grad P_s' / P_s^2 - Hess P_s / P_s)}
  is exact, with no numerical differentiation. The frequencies add up to
  1: all but the last of the \eqn{k} estimated frequencies are free, the
  last is one less their sum (and less the frequencies held at the
  boundary), and with \eqn{J} the \eqn{k \times (k - 1)}{k x (k - 1)}
  Jacobian of that map (the identity over a row of \eqn{-1}) the
  covariance is \eqn{J (J^\top I J)^{-1} J^\top}{J (J' I J)^-1 J'}. It
  does not depend on which frequency is taken as the dependent one, is
  symmetric, and each row sums to 0.

  \emph{Checks of the information.} Before it is inverted, the information
  is examined on the directions that keep the sum of the estimated
  frequencies, in coordinates \eqn{y_j = x_j / \sqrt{\hat p_j}}{y_j = x_j / sqrt(p_j)} in which
  genotypes of known phase give about \eqn{2n} times the identity. Its
  eigenvalues there are compared with the largest one:
  \itemize{
    \item one below \eqn{-10^{-6}} times the largest means that the fit is
      not at a maximum of the likelihood (EM stopped early, at a loose
      \code{tolerance} or after \code{max_passes}, or on its way to the
      boundary): the curvature is not that of a maximum, the inverse would
      hold negative variances, and \code{vcov} stops with an error of
      class \code{"tolvane_not_maximum_error"} (also
      \code{"tolvane_information_error"}). Fit again with a smaller
      \code{tolerance} or more \code{max_passes}.
    \item one within \eqn{10^{-6}} times the largest of 0 is a direction
      the genotypes do not identify, such as two haplotypes of which only
      the sum of the frequencies enters the likelihood. The haplotypes
      such a direction moves are left out of the matrix, named in its
      attribute \code{"unidentified"} and in a warning of class
      \code{"tolvane_unidentified_warning"}; the matrix holds the
      covariance of the others, which the genotypes do identify (it is the
      same for any generalised inverse of the information). Its rows then
      need not sum to 0. Should no frequency be identified, \code{vcov}
      stops with an error of class \code{"tolvane_information_error"}.
  }

  \emph{Intervals.} \code{confint} gives Wald intervals on the logit
  scale, mapped back: by the delta method the standard error of
  \eqn{\mathrm{logit}(\hat p)}{logit(p)} is
  \eqn{\mathrm{se}(\hat p) / (\hat p (1 - \hat p))}{se(p) / (p (1 - p))},
  and the interval is
  \deqn{\mathrm{plogis}\left(\mathrm{logit}(\hat p) \mp z_{(1 + \mathrm{level}) / 2}\, \frac{\mathrm{se}(\hat p)}{\hat p (1 - \hat p)}\right).}{plogis(logit(p) -/+ z se(p) / (p (1 - p))), z = qnorm((1 + level) / 2).}
  So the limits lie inside (0, 1) and are not symmetric about the
  estimate. An interval is never of zero width: a frequency the genotypes
  do not identify has limits \code{NA}, and so has the frequency 1 of a
  fit with a single estimated haplotype, which is 1 only given that the
  others are 0 (its variance in \code{vcov} is 0 on that condition).

  In simulations (\code{bench/bench_coverage.R}: 1,000 data sets of 300
  subjects at 3 markers whose 8 haplotypes are all common, 5\% of the
  genotypes missing; and of 500 subjects at 5 markers with frequencies
  down to 0.03) the 95\% intervals covered the true frequencies in 94.7\%
  and 94.8\% of cases.
}
\value{
  \code{vcov}: a symmetric matrix with one row and column per estimated
  haplotype the genotypes identify, named by label, in the order of the
  fit's frequencies (most frequent first), with the attributes
  \code{"left_out"}, the labels of the fit's haplotypes left out of it
  (those at the boundary and those not identified), and
  \code{"unidentified"}, the labels of the estimated haplotypes not
  identified (empty when every one is).

  \code{confint}: a matrix with one row per estimated haplotype (or per
  haplotype of \code{parm}), named by label,
  and two columns of lower and upper limits named by their probabilities
  in percent as \code{\link[stats]{confint}} names them (\code{"2.5 \%"}
  and \code{"97.5 \%"} at the default level).
}
\references{
  Louis, T. A. (1982). Finding the observed information matrix when using
  the EM algorithm. \emph{Journal of the Royal Statistical Society, Series
  B} 44, 226--233.

  Excoffier, L. and Slatkin, M. (1995). Maximum-likelihood estimation of
  molecular haplotype frequencies in a diploid population. \emph{Molecular
  Biology and Evolution} 12, 921--927.
}
\seealso{\code{\link{estimate_haplotypes}},
  \code{\link{tolvane_haplotypes-methods}}}
\examples{
fit <- estimate_haplotypes(chromosome$genotypes[, 1:4])
v <- vcov(fit)
round(sqrt(diag(v)), 4)   # standard errors of the frequencies
range(rowSums(v))         # 0 up to rounding: the frequencies add up to 1
attr(v, "left_out")       # haplotypes at the boundary
confint(fit)
confint(fit, parm = 1:2, level = 0.9)

## Twice the subjects, half the variance.
twice <- estimate_haplotypes(chromosome$genotypes[, 1:4],
                             count = rep(2L, nrow(chromosome$genotypes)))
range(vcov(twice) / v, na.rm = TRUE)

## Marker 2 missing wherever marker 1 carries the counted allele: only the
## sum of the frequencies of 10 and 11 is identified (with a warning).
g <- rbind(cbind(0, rep(c(0, 1, 2, 0, 1), 20)), cbind(rep(c(1, 2, 1), 30), NA))
partial <- estimate_haplotypes(g)
attr(vcov(partial), "unidentified")
confint(partial)    # NA for 10 and 11
}
\keyword{models}
