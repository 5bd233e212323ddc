\name{haplotype_glm}
\alias{haplotype_glm}
\alias{tolvane_glm}
\alias{print.tolvane_glm}
\alias{summary.tolvane_glm}
\alias{print.summary.tolvane_glm}
\alias{coef.tolvane_glm}
\alias{vcov.tolvane_glm}
\alias{confint.tolvane_glm}
\alias{logLik.tolvane_glm}
\alias{nobs.tolvane_glm}
\alias{anova.tolvane_glm}
\alias{predict.tolvane_glm}
\title{Regression of a Trait on Haplotypes of Unknown Phase}
\description{
  Fits a generalised linear model of a trait on covariates and on the
  haplotypes each subject carries, when the haplotypes are known only
  through unphased genotypes: the likelihood sums, for every subject, over
  its candidate pairs of haplotypes, each weighted by its probability under
  the haplotype frequencies in Hardy-Weinberg proportions. The regression
  coefficients and the frequencies are estimated together by maximum
  likelihood.
}
\usage{
haplotype_glm(formula, data, genotypes, family = stats::gaussian(),
              base = NULL, min_freq = 0.01,
              effect = c("additive", "dominant", "recessive"),
              subset, na.action, control = list(), ...)

\method{print}{tolvane_glm}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{tolvane_glm}(object, ...)
\method{coef}{tolvane_glm}(object, ...)
\method{vcov}{tolvane_glm}(object, ...)
\method{confint}{tolvane_glm}(object, parm, level = 0.95, ...)
\method{logLik}{tolvane_glm}(object, ...)
\method{nobs}{tolvane_glm}(object, ...)
\method{anova}{tolvane_glm}(object, ...)
\method{predict}{tolvane_glm}(object, newdata = NULL, type = c("link", "response"), ...)
}
\arguments{
  \item{formula}{the trait and the covariates, as for \code{\link[stats]{glm}}:
    \code{trait ~ age + sex}, or \code{trait ~ 1} for haplotypes alone.
    The haplotype effects are added to it; offsets are not taken.}
  \item{data}{a data frame holding the variables of \code{formula}, one row
    per subject in the order of the rows of \code{genotypes}; when both have
    row names, rows are matched by them instead (the row numbers that
    subsetting leaves, \code{"1"}, \code{"3"}, \dots, are not names unless
    they name every subject). Without it the variables
    are taken from the environment of the call.}
  \item{genotypes}{the subjects' genotypes in any form that
    \code{\link{estimate_haplotypes}} takes, one row per subject, or a fit of
    \code{estimate_haplotypes()} of those rows (refitted on the subjects the
    model keeps, when it leaves some out). Or the name of a genotype file (VCF or BCF, PLINK 2 or PLINK binary files; see
    \sQuote{Genotype files} in \code{\link{estimate_haplotypes}}), of which
    \code{markers}, \code{region} and \code{samples} in \code{...} choose
    the markers and the subjects.
    Genotypes of more than 20 markers are refused unless \code{markers}
    chooses them (by numbers or names; for a matrix or data frame its
    columns, two per marker in the allele form).}
  \item{family}{a family of the stats package: \code{gaussian},
    \code{binomial} or \code{poisson}, with any of their links; given as an
    object, a function or a name, as \code{haplotype_score} takes it. A name
    that is no family of the stats package but says which one is meant
    (\code{"logistic"}, \code{"normal"}) gets the name to use.}
  \item{base}{the label of the reference haplotype, whose effect is 0; by
    default the most frequent one. Count-form genotypes without
    \code{alleles} label haplotypes by 0 and 1 per marker (the counted
    allele 1); letters take \code{alleles =} or a fit made with them.}
  \item{min_freq}{haplotypes of frequency at least this in the genotype fit
    get an effect of their own; the rarer ones are pooled into one class,
    \code{"rare"}, that shares one effect.}
  \item{effect}{how copies of a haplotype act: \code{"additive"} (the
    linear predictor grows with the copies, 0, 1 or 2), \code{"dominant"}
    (one copy or two) or \code{"recessive"} (two copies).}
  \item{subset, na.action}{as for \code{\link[stats]{glm}}: which subjects
    to use, and what to do with missing values of the model's variables
    (by default \code{getOption("na.action")}, which leaves such subjects
    out).}
  \item{control}{a list with \code{tolerance}, the change of the
    log-likelihood per subject at which EM stops (default \code{1e-8}, as
    for \code{estimate_haplotypes()}), and
    \code{max_iter}, the largest number of EM iterations (default 500).}
  \item{...}{for \code{haplotype_glm()}, arguments of
    \code{estimate_haplotypes()} (\code{format}, \code{alleles},
    \code{method}, \dots) and \code{markers} when \code{genotypes} are genotypes; \code{count}
    is not taken, since every subject has its own trait value. For the
    methods, unused, except \code{anova()}, which takes further fits to
    compare.}
  \item{x, object}{a fit of \code{haplotype_glm()}.}
  \item{digits}{significant digits to print.}
  \item{parm, level}{the coefficients (names or positions; all by default)
    and the confidence level of the intervals.}
  \item{newdata}{a data frame with the covariates and two columns,
    \code{hap1} and \code{hap2}, holding the labels of a pair of
    haplotypes per row.}
  \item{type}{the scale of the predictions: the linear predictor or the
    mean of the trait.}
}
\details{
  \strong{The model.} Subject \eqn{i} with trait \eqn{y_i}, covariates
  \eqn{z_i} and candidate pairs \eqn{j} (from its genotypes) has likelihood
  \deqn{L_i = \sum_j \pi_j(p)\, f(y_i \mid z_i'\gamma + x_{ij}'\beta),}{L_i = sum_j pi_j(p) f(y_i | z_i' gamma + x_ij' beta),}
  where \eqn{\pi_j = c_j p_a p_b} is the probability of the pair's
  haplotypes \eqn{a} and \eqn{b} (\eqn{c_j = 2} when they differ),
  \eqn{x_{ij}} its haplotype effects (coded by \code{effect}) and \eqn{f} the
  family's density. EM alternates the posterior weight of every pair given
  the trait, the covariates and the current estimates with a weighted fit,
  by the iteration of \code{\link[stats]{glm.fit}} from the last
  coefficients, on the candidate pairs of all subjects and the counting
  update of the frequencies. Pairs holding a haplotype of frequency 0 keep
  weight 0 and are left out of the sums. It starts from the maximum of the
  model without haplotypes (its coefficients, the haplotype effects at 0,
  and the genotype fit's frequencies), which it nests: EM only climbs, so
  the fit never ends below it, and a step that would lower the likelihood
  ends the fit where it is. It stops when the log-likelihood changes by
  less than \code{control$tolerance} times the number of subjects.
  A non-canonical link whose own starting values of \code{glm.fit()} lie
  outside its domain (a log link on a trait with values of 0 or less, an
  identity link for counts) starts from the link of the mean trait. Since EM
  slows to a crawl along the ridges that unknown phases leave, damped Newton
  steps (Levenberg--Marquardt, on the observed information below) then
  finish the climb to the maximum; a frequency whose maximum lies at 0 is
  set to 0 there. The climb ends at a step that gains less than
  \eqn{10^{-12}}{1e-12} per subject, or that moves no parameter by more
  than \eqn{10^{-9}}{1e-9} of its size (then the information is the one
  taken before that step). The result's \code{newton_steps} counts them. Haplotype frequencies are estimated
  on the subjects of the model. Subjects whose genotypes are all missing
  carry no information on the haplotypes and are left out; they are counted
  in the print.

  \strong{Standard errors} come from the observed information of the joint
  model of coefficients, frequencies and (for a gaussian trait) the
  variance, by Louis's method: each subject's expected complete-data
  information less the variance of its complete-data score under the
  posterior weights. The frequencies of the haplotypes above the
  estimation threshold are parameters (the most frequent is one less the
  others), those below it are held at the boundary; the coefficients'
  covariance is the leading block of the inverse of the whole information,
  so the uncertainty of the phases and of the frequencies is carried into
  it. For a gaussian trait the information is evaluated at the maximum
  likelihood variance, and the coefficients' covariance is then scaled by
  \eqn{n / (n - p)}, to the dispersion that \code{\link[stats]{summary.glm}}
  uses (the residual sum of squares over the residual degrees of freedom;
  a gaussian model with no residual degrees of freedom, as many
  coefficients as subjects, is refused with an error of class
  \code{"tolvane_fit_error"}, since its variance and likelihood are not
  estimable),
  and the tests of \code{summary()} are \eqn{t} tests on
  \eqn{n - p} degrees of freedom; for the other families they are \eqn{z}
  tests. With every phase known (each subject one candidate pair) the fit is
  that of \code{glm()} on the haplotype dosages, and so are the standard
  errors for the canonical links (identity, logit, log); for other links
  they come from the observed information, where \code{glm()} uses the
  expected one, and differ from its by the curvature of the link. A
  coefficient that runs off to infinity (a haplotype carried only by cases,
  say, or a mean at the edge of its link) is warned of
  (\code{"tolvane_separation_warning"}, also a
  \code{"tolvane_convergence_warning"}), and the fit is not reported as
  converged: its estimates are those of the point EM reached, whose
  log-likelihood it reports. Where the information is singular, the
  parameters along its flat directions (eigenvalues of the information
  scaled to unit diagonal at or below \eqn{10^{-10}} of the largest) are
  not identified by the data: they are named in a warning
  (\code{"tolvane_information_warning"}), in the print and in
  \code{unidentified}, and have no standard error (\code{NA}); the others
  have the inverse of their block. A window with one haplotype (a
  monomorphic one) has no haplotype terms: the model is the covariates'
  GLM, with a warning (\code{"tolvane_no_haplotype_warning"}).
  \code{confint()} gives Wald intervals on the normal quantile.

  \strong{Likelihood.} \code{logLik()} is the joint log-likelihood of
  traits and genotypes; its degrees of freedom count the coefficients, the
  variance of a gaussian trait (its maximum likelihood value is used in the
  likelihood) and the free frequencies. \code{anova(fit)} tests all
  haplotype effects at once by the likelihood ratio against the model of the
  same subjects without them (the covariates' GLM and the genotype fit side
  by side), the model this fit started from; \code{anova(fit1, fit2, ...)}
  compares fits of the same subjects in turn, the larger of each pair
  against the smaller. The statistic is never negative: within rounding a
  loss is 0, and a larger model below a smaller one (not nested, or a fit
  short of its maximum) gets no statistic and a warning.

  \strong{Small samples.} The likelihood-ratio p-value of
  \code{anova()} rests on the chi-squared approximation, which small
  samples strain, as for phase-known tests: in simulations of a gaussian
  trait independent of 4 markers with 8 haplotypes
  (\file{bench/bench_score.R}, 2,000 data sets each), 9.2\%, 6.4\% and
  6.6\% of p-values fell below 0.05 at 50, 100 and 200 subjects (1.8, 1.3
  and 1.3 times the level), and 2.5\%, 1.6\% and 1.9\% below 0.01. Where
  that matters, \code{\link{haplotype_score}} has a permutation p-value.

  \strong{Predictions.} \code{predict(fit, newdata)} gives the linear
  predictor or the mean for each row's covariates and pair of haplotypes
  (a haplotype pooled as rare takes the rare class's effect); without
  \code{newdata} it gives each subject's expectation over its candidate
  pairs under the posterior weights.
}
\value{
  An object of class \code{"tolvane_glm"}: a list with
  \code{coefficients} (named by the covariates' columns and the haplotype
  labels, \code{"rare"} for the pooled class), \code{vcov},
  \code{information} (the whole observed information), \code{dispersion},
  \code{ml_dispersion}, \code{freq} (the frequencies of the joint fit),
  \code{loglik}, \code{iter}, \code{converged}, \code{diverged} (a
  coefficient runs off to infinity), \code{unidentified} (the coefficients
  the data do not identify), \code{null} (the log-likelihood, degrees of
  freedom and convergence of the model without haplotypes, which
  \code{anova()} tests against), \code{n} (subjects used),
  \code{n_dropped} (left out by the model frame and for lack of genotypes),
  \code{subjects}, \code{weights} (of every candidate pair),
  \code{design} (the candidate pairs, their haplotypes and effect columns,
  the base and the rare haplotypes), \code{family}, \code{haplotype_fit}
  (the genotype fit it started from) and \code{call}.
}
\seealso{
  \code{\link{estimate_haplotypes}} for the frequencies alone.
}
\examples{
g <- chromosome$genotypes[, 1:4]
set.seed(1)
fit <- estimate_haplotypes(g)
carrier <- (most_likely_pairs(fit)$hap1 == "0111") + (most_likely_pairs(fit)$hap2 == "0111")
trait <- data.frame(y = rnorm(nrow(g)) + 0.5 * carrier, age = runif(nrow(g), 20, 70))
model <- haplotype_glm(y ~ age, data = trait, genotypes = fit)
summary(model)
anova(model)
confint(model)
predict(model, data.frame(age = 50, hap1 = "0111", hap2 = model$design$base))
}
