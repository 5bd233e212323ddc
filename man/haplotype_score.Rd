\name{haplotype_score}
\alias{haplotype_score}
\alias{print.tolvane_score}
\title{Score Tests of Association between Haplotypes and a Trait}
\description{
  Score statistics of association between a trait (quantitative or binary)
  and the haplotypes of subjects whose phase is unknown (Schaid et al.,
  2002): a global test of all haplotype effects together and one test per
  haplotype, with optional permutation p-values.
}
\usage{
haplotype_score(genotypes, trait, covariates = NULL,
                family = c("gaussian", "binomial"),
                effect = c("additive", "dominant", "recessive"),
                min_count = 5, n_perm = 0, ...)

\method{print}{tolvane_score}(x, digits = 4L, ...)
}
\arguments{
  \item{genotypes}{the genotypes, one row per subject, as
    \code{\link{estimate_haplotypes}} takes them (count or allele form,
    missing genotypes allowed), or a fit of \code{estimate_haplotypes}
    whose patterns and candidate pairs are then used as they are. Or the name of a genotype file (VCF or BCF, PLINK 2 or PLINK binary files; see
    \sQuote{Genotype files} in \code{\link{estimate_haplotypes}}), of which
    \code{markers}, \code{region} and \code{samples} in \code{...} choose
    the markers and the subjects.
    Genotypes of more than 20 markers are refused unless \code{markers}
    chooses them (by numbers or names; for a matrix or data frame its
    columns, two per marker in the allele form).}
  \item{trait}{the trait, one value per subject: numbers for
    \code{"gaussian"}; for \code{"binomial"} 0 and 1, logical, or a factor
    or character vector of two values (the second level, or the second value
    in sorted order, is 1, as in \code{\link{glm}}). \code{NA} leaves the
    subject out.}
  \item{covariates}{\code{NULL}, or covariates of the null model: a numeric
    vector or matrix, or a data frame (factor and character columns become
    indicator columns as in \code{\link{model.matrix}}), one row per subject.
    A subject with an \code{NA} covariate is left out. The intercept is
    always in the model.}
  \item{family}{the gaussian family (identity link, the default) or the
    binomial family (logit link), given as a name (\code{"binomial"}), a
    family function (\code{binomial}) or a family object
    (\code{binomial()}), as \code{\link{glm}} takes it. Other families and
    other links are refused (the score statistics are those of the
    canonical link), and a name that is no family of the stats package but
    says which one is meant (\code{"logistic"}, \code{"normal"}) gets the
    name to use.}
  \item{effect}{how a haplotype acts: \code{"additive"} (its copies 0, 1,
    2), \code{"dominant"} (carrying it) or \code{"recessive"} (carrying two
    copies).}
  \item{min_count}{the expected count a haplotype needs for a column and a
    test of its own; rarer haplotypes are pooled into one column
    \code{"rare"}. A number of 0 or more; whatever it is, haplotypes below
    the estimation threshold of the genotype fit (frequency \eqn{10^{-6}})
    never get a column of their own.}
  \item{n_perm}{the number of permutations of the trait for permutation
    p-values; 0 (the default) for none, at most \eqn{10^6}. Permutations
    whose memory (about 48 bytes per subject and 24 per permutation)
    exceeds the option \code{tolvane.max_memory} are refused with an error
    of class \code{"tolvane_size_error"} that says how many subjects fit.}
  \item{...}{named arguments of \code{\link{estimate_haplotypes}}
    (\code{format}, \code{alleles}, \code{tolerance}, \ldots) when
    \code{genotypes} is a matrix or data frame, and \code{markers}; \code{count} is not taken,
    since every subject has a trait value of its own.}
  \item{x}{a result of \code{haplotype_score}.}
  \item{digits}{significant digits of the printed figures.}
}
\details{
  \strong{Subjects.} The rows of \code{trait} and \code{covariates} are the
  subjects in the order of the genotype rows, or matched by name when both
  the genotypes and they have row names (or names). Subjects with a missing
  trait, a missing covariate or no genotype at all are left out, and the
  result counts them under the first of these reasons. The haplotype
  frequencies are those of a genotype fit of the subjects kept (a fit given
  is refitted on the kept subjects' patterns when some are left out).

  \strong{Model.} The trait follows a generalised linear model with
  canonical link whose linear predictor is
  \eqn{\eta_i = Z_i\gamma + X_i\beta}{eta_i = Z_i gamma + X_i beta}: \eqn{Z}
  the intercept and covariates, \eqn{X_i} the haplotype design of the
  subject's pair of haplotypes (one column per haplotype whose expected
  count reaches \code{min_count}, in order of frequency, and the column
  \code{"rare"} when rarer estimated haplotypes exist), coded by
  \code{effect}. The pair is unknown; the genotypes give each candidate
  pair a posterior probability under the fitted frequencies and
  Hardy-Weinberg proportions.

  \strong{Score test.} Under \eqn{\beta = 0}{beta = 0} the trait tells
  nothing about the pair, so the posteriors are those of the genotypes
  alone. With the null model fitted by maximum likelihood,
  \eqn{r_i = (y_i - \mu_i)/a}{r_i = (y_i - mu_i) / a} and
  \eqn{w_i = V(\mu_i)/a}{w_i = V(mu_i) / a}, the score is
  \eqn{U = \sum_i r_i E[X_i \mid G_i]}{U = sum_i r_i E[X_i | G_i]}. Its
  variance \eqn{V} is the efficient information of the joint model of trait
  and genotypes given the genotypes and covariates: the expectation over
  the trait, under the null model, of the observed information of the
  joint likelihood (by Louis's method from the candidate pairs), less what
  the regression coefficients \eqn{\gamma}{gamma} and the haplotype
  frequencies (nuisance parameters too) take from it. Over the trait the
  terms of the frequencies vanish (their estimate depends on the genotypes
  alone), and
  \deqn{V = \sum_i w_i E_i E_i' - B (\sum_i w_i Z_i Z_i')^{-1} B', \quad
    B = \sum_i w_i E_i Z_i',}{V = sum_i w_i E_i E_i' - B (sum_i w_i Z_i Z_i')^-1 B',  B = sum_i w_i E_i Z_i',}
  \eqn{E_i = E[X_i \mid G_i]}{E_i = E[X_i | G_i]}: the variance of \eqn{U}
  given the genotypes, positive semidefinite by construction. (The observed
  information itself is not: at \eqn{\beta = 0}{beta = 0} the likelihood
  is not at its maximum in \eqn{\beta}{beta}, and with many haplotypes of
  uncertain phase it can have negative eigenvalues, which give far too
  large statistics.) The global statistic is \eqn{U' V^- U}, \eqn{V^-} a
  generalised inverse over the eigenvalues of \eqn{V} above \eqn{10^{-8}}
  times the largest diagonal element of
  \eqn{\sum_i w_i E_i E_i'}{sum_i w_i E_i E_i'} (the terms subtracted from
  it cancel to rounding of that size, so smaller eigenvalues are zeros, and
  the df does not depend on the order of the subjects), on as many degrees
  of freedom as those eigenvalues (with
  additive effects the copies of all haplotypes add up to 2, so the df is
  one less than the columns). Each haplotype's statistic is
  \eqn{z_k = U_k / \sqrt{V_{kk}}}{z_k = U_k / sqrt(V_kk)}, with a two-sided
  normal p-value; a variance \eqn{V_{kk}}{V_kk} at or below the same
  threshold gives \eqn{z} and p-value \code{NA}. With df 0 there is no
  test: the global p-value is \code{NA}, and the print says so.

  \strong{Small samples.} The p-values rest on the chi-squared and normal
  approximations, which small samples strain, as for phase-known tests. In
  simulations of a trait independent of 4 markers with 8 haplotypes
  (\file{bench/bench_score.R}, 2,000 data sets each), the share of global
  gaussian p-values below 0.05 was 3.4\%, 4.2\% and 5.4\% at 50, 100 and
  200 subjects (0.68, 0.83 and 1.08 times the level) and below 0.01 0.45\%,
  0.5\% and 1.3\% (0.45, 0.50 and 1.30 times); binomial, 3.7\%, 4.6\% and
  4.9\% below 0.05 and 0.4\%, 0.55\% and 1.2\% below 0.01: the test is
  conservative in the smallest samples. The permutation
  p-value (\code{n_perm}) does not rest on the approximation.

  \strong{Dispersion.} For \code{"binomial"} \eqn{a = 1}. For
  \code{"gaussian"} the variance \eqn{a} is estimated under the null model
  as its residual sum of squares over \eqn{n - p_0}, \eqn{p_0} the columns
  of \eqn{Z}, and held fixed. (\code{anova(..., test = "Rao")} of
  \code{\link{glm}} fits takes the variance from the larger model instead,
  so its gaussian statistic differs; with a binary trait and known phase
  the two agree.)

  \strong{Permutations.} Each permutation reassigns the subjects' traits
  and covariates together, as one row each, to the genotypes, and recomputes
  the global statistic and the largest \eqn{|z_k|}{|z_k|}; the p-value is
  \eqn{(1 + m) / (1 + n_{perm})}{(1 + m) / (1 + n_perm)}, \eqn{m} the
  permutations reaching the observed value (within \eqn{10^{-10}} of it,
  relative, so that every tie counts: an observed 0 is reached by every
  permutation). A permutation without a statistic (every \eqn{z} \code{NA})
  is left out of both counts; without an observed largest \eqn{|z|} its
  p-value is \code{NA}. Only sums of the trait side by
  distinct genotype change from one permutation to another, so each costs
  little. They run in blocks of 50 mapped with \pkg{future.apply}, so that
  \code{future::plan()} decides where; each block draws from its own
  parallel-safe stream (recorded in \code{permutation$seeds}), and the
  result is the same under every plan for the same \code{set.seed()}.
  Progress is reported through \pkg{progressr}.

  Bad input (a trait of the wrong type or length, a binary trait with other
  values than two, a constant trait, collinear covariates, a factor
  covariate with one level) stops with an error of class
  \code{"tolvane_input_error"} naming the argument. Covariates that
  separate a binary trait (fitted probabilities of 0 or 1 in the null
  model) are warned of (\code{"tolvane_separation_warning"}).
}
\value{
  An object of class \code{"tolvane_score"}, a list with
  \item{global}{a one-row data frame: \code{statistic}, \code{df},
    \code{p_value} (chi-squared).}
  \item{haplotypes}{a data frame, one row per column of the design:
    \code{label}, \code{freq}, \code{count} (the expected count of the
    column's variable over the subjects: copies, carriers or homozygous
    carriers), \code{statistic} (\eqn{z}) and \code{p_value}. A column
    whose expected dosage is the same for every subject (or, with
    covariates, a combination of them) has a variance of 0: its \eqn{z}
    is then \code{NA}, and the global statistic leaves that direction out
    (its \code{df} counts the positive eigenvalues of the variance).}
  \item{permutation}{\code{NULL}, or a list: \code{p_values} (a data frame
    of the observed global statistic and largest \eqn{|z|} with their
    permutation p-values), \code{n_perm}, \code{statistics} (the permuted
    values, one row per permutation) and \code{seeds} (one per block).}
  \item{score, variance}{\eqn{U} and \eqn{V}, named by the columns.}
  \item{family, effect, min_count}{the settings.}
  \item{null}{the null model's \code{coefficients}, \code{dispersion} and
    whether it \code{converged}.}
  \item{n, left_out}{the subjects kept, and the subjects left out without
    the trait, a covariate or genotypes.}
  \item{fit}{the genotype fit of the subjects kept.}
  \item{call}{the call.}
}
\references{
  Schaid, D. J., Rowland, C. M., Tines, D. E., Jacobson, R. M. and Poland,
  G. A. (2002). Score tests for association between traits and haplotypes
  when linkage phase is ambiguous. \emph{American Journal of Human
  Genetics} 70, 425--434.

  Louis, T. A. (1982). Finding the observed information matrix when using
  the EM algorithm. \emph{Journal of the Royal Statistical Society B} 44,
  226--233.
}
\seealso{\code{\link{estimate_haplotypes}}, \code{\link{compare_haplotypes}}}
\examples{
## Six markers of the shipped segment and a trait raised by one haplotype.
g <- chromosome$genotypes[, 11:16]
fit <- estimate_haplotypes(g)
pairs <- most_likely_pairs(fit)
top <- names(fit$freq)[2]
set.seed(1)
y <- rnorm(nrow(g)) + 0.3 * ((pairs$hap1 == top) + (pairs$hap2 == top))
haplotype_score(fit, y)

## A binary trait with a covariate, and permutation p-values.
age <- runif(nrow(g), 30, 70)
case <- rbinom(nrow(g), 1, plogis(-1 + 0.02 * (age - 50)))
score <- haplotype_score(g, case, covariates = age, family = "binomial",
                         n_perm = 100)
score$global
score$permutation$p_values
}
\keyword{htest}
