\name{plot_association}
\alias{plot_association}
\alias{plot.tolvane_score}
\alias{plot.tolvane_comparison}
\alias{plot.tolvane_glm}
\title{Plots of Haplotype Score Tests, Group Comparisons and Haplotype GLMs}
\description{
  Figures of the association results, one row per haplotype: the score
  statistics of \code{\link{haplotype_score}} beside the haplotypes'
  frequencies, the frequencies of each group of
  \code{\link{compare_haplotypes}} with their confidence intervals, and
  the coefficients of \code{\link{haplotype_glm}} with theirs.
}
\usage{
\method{plot}{tolvane_score}(x, statistic = "p", main = "Haplotype score tests", ...)
\method{plot}{tolvane_comparison}(x, n = 10L, level = 0.95, col = NULL,
     main = "Haplotype frequencies by group", ...)
\method{plot}{tolvane_glm}(x, terms = "haplotypes", level = 0.95, main = NULL, ...)
}
\arguments{
  \item{x}{a result of \code{haplotype_score()}, \code{compare_haplotypes()}
    or \code{haplotype_glm()}.}
  \item{statistic}{\code{"p"} for \eqn{-\log_{10} p}{-log10 p} of each
    haplotype's score statistic, or \code{"z"} for the statistic itself.}
  \item{n}{how many of the most frequent haplotypes (pooled over the
    groups) to show, 1 or more (\code{Inf} for all).}
  \item{level}{the confidence level of the intervals.}
  \item{col}{the colours of the groups, one per group.}
  \item{terms}{\code{"haplotypes"} for the haplotype effects alone, or
    \code{"all"} for the covariates' too (never the intercept).}
  \item{main}{the title; for a model, by default \code{"Haplotype
    effects"} (\code{"Haplotype and covariate effects"} with \code{terms =
    "all"}).}
  \item{...}{\code{sub} and graphical parameters, passed on to
    \code{\link{title}}; anything else is an error.}
}
\details{
  The score test's plot has two panels: on the left the frequency of each
  haplotype tested (and of the class of rare ones, pooled) as a bar, on the
  right its statistic, with a dashed line at \eqn{p = 0.05} and a dotted
  one at the Bonferroni threshold \eqn{0.05 / k} over the \eqn{k} tested;
  points with \eqn{p < 0.05} are red, and a haplotype without a statistic
  (\code{NA}: see \code{\link{haplotype_score}}) says so and is not
  counted in \eqn{k}. The global test is given under the title.

  The comparison's plot draws, for each haplotype, each group's frequency
  as a point with its Wald interval on the logit scale (as
  \code{\link[=confint.tolvane_haplotypes]{confint}} of the group's fit
  gives it), the groups one under the other within the haplotype's row. A
  haplotype that a group's fit does not estimate is drawn at its frequency
  there (0 or nearly) without an interval. The likelihood-ratio test of
  equal frequencies is given under the title.

  The model's plot draws each coefficient with its Wald interval from
  \code{confint()}, against the line of no effect: for a logit link the
  odds ratios \eqn{e^\beta}{exp(beta)} per copy (or per the effect's
  coding) against the base haplotype, for a log link the rate ratios, both
  on a log scale; for other links the coefficients themselves, against 0.
  Text is sized to the device in all three.
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{haplotype_score}}, \code{\link{compare_haplotypes}},
  \code{\link{haplotype_glm}}}
\examples{
g <- chromosome$genotypes[, 1:5]
set.seed(3)
age <- rnorm(nrow(g), 50, 10)
case <- rbinom(nrow(g), 1, 0.4)
plot(haplotype_score(g, case, covariates = age, family = "binomial"))
plot(compare_haplotypes(g, ifelse(case == 1, "case", "control")), n = 6)
model <- haplotype_glm(case ~ age, data = data.frame(case, age), genotypes = g,
                       family = binomial, min_freq = 0.05)
plot(model)
}
\keyword{hplot}
