\name{tidy.tolvane_glm}
\alias{tidy.tolvane_glm}
\alias{glance.tolvane_glm}
\alias{augment.tolvane_glm}
\alias{tidy.tolvane_haplotypes}
\alias{glance.tolvane_haplotypes}
\alias{tidy.haplotype_em}
\alias{glance.haplotype_em}
\alias{tidy.tolvane_score}
\alias{glance.tolvane_score}
\alias{tidy.tolvane_comparison}
\alias{glance.tolvane_comparison}
\alias{tidy.tolvane_ld}
\alias{tidy.tolvane_scan}
\alias{tidy.tolvane_ld_blocks}
\alias{glance.tolvane_ld}
\alias{glance.tolvane_scan}
\alias{glance.tolvane_ld_blocks}
\alias{tidy.tolvane_ld_decay}
\alias{glance.tolvane_ld_decay}
\alias{tidy.tolvane_pruned}
\alias{tidy.tolvane_clumps}
\alias{tidy.tolvane_tags}
\alias{tidy}
\alias{glance}
\alias{augment}
\title{Results in broom's Form: tidy(), glance(), augment()}
\description{
  The verbs of the broom package, through the generics of the small
  \pkg{generics} package: \code{tidy()} gives one row per estimate,
  \code{glance()} one row of a model or test as a whole and
  \code{augment()} the subjects with their fitted values, in broom's
  column names. The package needs neither broom nor the tidyverse; the
  results are plain data frames.
}
\usage{
\method{tidy}{tolvane_glm}(x, conf.int = FALSE, conf.level = 0.95, exponentiate = FALSE, ...)
\method{glance}{tolvane_glm}(x, ...)
\method{augment}{tolvane_glm}(x, newdata = NULL, type.predict = c("link", "response"), ...)
\method{tidy}{tolvane_haplotypes}(x, conf.int = FALSE, conf.level = 0.95, ...)
\method{glance}{tolvane_haplotypes}(x, ...)
\method{tidy}{haplotype_em}(x, ...)
\method{glance}{haplotype_em}(x, ...)
\method{tidy}{tolvane_score}(x, ...)
\method{glance}{tolvane_score}(x, ...)
\method{tidy}{tolvane_comparison}(x, ...)
\method{glance}{tolvane_comparison}(x, ...)
\method{tidy}{tolvane_ld}(x, ...)
\method{tidy}{tolvane_scan}(x, ...)
\method{tidy}{tolvane_ld_blocks}(x, ...)
\method{glance}{tolvane_ld}(x, ...)
\method{glance}{tolvane_scan}(x, ...)
\method{glance}{tolvane_ld_blocks}(x, ...)
\method{tidy}{tolvane_ld_decay}(x, ...)
\method{glance}{tolvane_ld_decay}(x, ...)
\method{tidy}{tolvane_pruned}(x, ...)
\method{tidy}{tolvane_clumps}(x, ...)
\method{tidy}{tolvane_tags}(x, ...)
}
\arguments{
  \item{x}{a model of \code{\link{haplotype_glm}}, a fit of
    \code{\link{estimate_haplotypes}} or \code{\link{haplotype_em}}, a test of
    \code{\link{haplotype_score}}, a comparison of
    \code{\link{compare_haplotypes}}, a result of \code{\link{ld}}, a scan
    of \code{\link{scan_haplotypes}}, blocks of \code{\link{ld_blocks}}, a
    decay of \code{\link{ld_decay}}, or a result of \code{\link{ld_prune}},
    \code{\link{ld_clump}} or \code{\link{tag_snps}}.}
  \item{conf.int}{\code{TRUE} to add the columns \code{conf.low} and
    \code{conf.high}.}
  \item{conf.level}{the confidence level of those intervals, strictly
    between 0 and 1.}
  \item{exponentiate}{\code{TRUE} to give \code{exp()} of the estimates
    and of the interval limits: odds ratios under the logit link, rate
    ratios under the log link (other links warn). The standard errors stay
    on the scale of the linear predictor, as broom gives them.}
  \item{newdata}{\code{NULL} for the model's own subjects, or a data frame
    of covariates and the haplotype pair of each row in columns
    \code{hap1} and \code{hap2}, as \code{\link{predict.tolvane_glm}}
    takes it.}
  \item{type.predict}{the scale of \code{.fitted}: \code{"link"} or
    \code{"response"}.}
  \item{...}{not used.}
}
\details{
  \describe{
    \item{\code{tidy(model)}}{\code{term}, \code{estimate},
      \code{std.error}, \code{statistic} and \code{p.value}: the Wald
      statistics of \code{summary(model)} (\eqn{t} for a gaussian trait,
      \eqn{z} otherwise); with \code{conf.int} the Wald intervals of
      \code{confint(model)}.}
    \item{\code{glance(model)}}{\code{logLik}, \code{AIC}, \code{BIC} and
      \code{df} of the joint likelihood of traits and genotypes
      (\code{logLik(model)}), \code{df.residual}, \code{nobs},
      \code{converged} and \code{iter}.}
    \item{\code{augment(model)}}{the subjects of the model: \code{subject},
      the response (named as in the formula), \code{.fitted} (each subject's
      expectation over its candidate pairs under the posterior weights, as
      \code{predict(model)} gives it) and \code{.resid} (the response less
      its fitted mean). With \code{newdata}: the rows of \code{newdata}
      with \code{.fitted}.}
    \item{\code{tidy(fit)}}{the estimated haplotypes (the rows of
      \code{vcov(fit)}): \code{haplotype}, \code{estimate} (the
      frequency) and \code{std.error} from the observed information; with
      \code{conf.int} the intervals of \code{confint(fit)}, on the logit
      scale so inside (0, 1).}
    \item{\code{glance(fit)}}{\code{logLik}, \code{AIC}, \code{BIC} and
      \code{df} of the genotype likelihood (\code{logLik(fit)}), \code{nobs},
      the number of estimated \code{haplotypes}, \code{converged},
      \code{n_pass} and \code{maximum} (what the check of the maximum
      found, as the fit has it).}
    \item{\code{tidy()}, \code{glance()} of \code{\link{haplotype_em}}}{each
      haplotype's frequency as \code{estimate}; the likelihood, \code{nobs},
      \code{converged} and \code{n_pass}.}
    \item{\code{tidy(score)}, \code{glance(score)}}{per haplotype
      \code{haplotype}, \code{freq}, \code{count}, \code{statistic} (the
      score statistic \eqn{z}) and \code{p.value}; the global test's
      \code{statistic}, \code{df}, \code{p.value} and \code{nobs}, with
      the permutation p-values (\code{p.value.global.perm},
      \code{p.value.max.perm}, \code{n_perm}) when there are some.}
    \item{\code{tidy(comparison)}, \code{glance(comparison)}}{per
      haplotype \code{haplotype}, \code{pooled}, one column per group and
      \code{difference}; the likelihood-ratio test's \code{statistic},
      \code{df}, \code{p.value}, \code{nobs} and \code{groups}, with
      \code{p.value.perm} and \code{n_perm} when permuted.}
    \item{\code{tidy(ld)}}{the pairs with the test of linkage equilibrium
      as \code{statistic} and \code{p.value}, and the likelihood interval
      of D', when asked for, as \code{conf.low} and \code{conf.high}.}
    \item{\code{tidy(scan)}, \code{tidy(blocks)}}{the windows and the
      blocks, as \code{as.data.frame()} gives them.}
    \item{\code{glance(ld)}}{\code{pairs}, \code{markers}, \code{max_lag}
      and \code{max_distance} (\code{NA} when not given), and the
      \code{mean_r2}, \code{median_r2} and \code{share_r2_above_0.8} of
      the pairs with an \eqn{r^2}.}
    \item{\code{glance(scan)}}{the \code{windows}, those \code{fitted}
      without an error, \code{converged}, verified as a \code{maximum}
      and \code{approximate}, the \code{markers}, the
      \code{median_haplotypes} per fitted window and the
      \code{total_loglik} over them.}
    \item{\code{glance(blocks)}}{the \code{blocks}, the \code{markers}
      looked at, those \code{in_blocks}, and the \code{median_markers} and
      \code{median_span} (in positions; \code{NA} without) of a block.}
    \item{\code{tidy(decay)}, \code{glance(decay)}}{the bins of
      \code{\link{ld_decay}}; the fitted \code{rho}, \code{half_distance},
      \code{n}, \code{rss}, \code{boundary}, and the numbers of
      \code{pairs} and \code{bins}.}
    \item{\code{tidy()} of \code{\link{ld_prune}}, \code{\link{ld_clump}}
      and \code{\link{tag_snps}}}{every marker of a pruned set (kept or
      not, by which marker and \eqn{r^2}); one row per marker of a clump;
      each marker's tag, as their \code{as.data.frame()} methods give
      them.}
  }
  \code{tidy}, \code{glance} and \code{augment} are re-exported from
  \pkg{generics}, so that they work without attaching another package.
}
\value{
  A data frame.
}
\seealso{
  \code{\link{as.data.frame.tolvane_haplotypes}}, \code{\link{haplotype_glm}}.
}
\examples{
g <- chromosome$genotypes[, 1:5]
set.seed(1)
study <- data.frame(case = rbinom(300, 1, 0.4))
model <- haplotype_glm(case ~ 1, data = study, genotypes = g, family = binomial,
                       min_freq = 0.05)
tidy(model, conf.int = TRUE, exponentiate = TRUE)
glance(model)
head(augment(model, type.predict = "response"))
tidy(estimate_haplotypes(g), conf.int = TRUE)
head(tidy(ld(g)))
}
\keyword{models}
