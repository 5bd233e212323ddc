\name{scan_haplotypes}
\alias{scan_haplotypes}
\alias{print.tolvane_scan}
\alias{summary.tolvane_scan}
\alias{print.summary.tolvane_scan}
\alias{plot.tolvane_scan}
\title{Haplotypes in Windows Along a Chromosome}
\description{
  Fits haplotype frequencies in windows of neighbouring markers along a
  chromosome, each window with \code{\link{estimate_haplotypes}}, on the
  cores or the cluster that the user's \code{future::plan()} gives; with
  a \code{trait}, tests its association with each window's haplotypes by
  the global score test of \code{\link{haplotype_score}}.
}
\usage{
scan_haplotypes(genotypes, width, step = NULL, ..., windows = NULL,
                positions = NULL, by = c("markers", "distance"),
                keep = c("lean", "all"), trait = NULL, covariates = NULL,
                family = c("gaussian", "binomial"),
                effect = c("additive", "dominant", "recessive"),
                min_count = 5, n_perm = 0)
\method{print}{tolvane_scan}(x, n = 6L, digits = 4L, ...)
\method{summary}{tolvane_scan}(object, ...)
\method{print}{summary.tolvane_scan}(x, digits = 4L, ...)
\method{plot}{tolvane_scan}(x, statistics = c("diversity", "common"),
     main = NULL, ...)
}
\arguments{
  \item{genotypes}{the genotype matrix, as for
    \code{\link{estimate_haplotypes}}; markers in chromosome order. Or the
    name of a genotype file (VCF or BCF, PLINK 2 or PLINK binary files; see
    \sQuote{Genotype files} in \code{\link{estimate_haplotypes}}), of
    which \code{region} and \code{samples} in \code{...} choose the
    markers and subjects: each chunk of windows then reads its own markers
    where it runs, and the file's positions serve when \code{positions} is
    not given.}
  \item{width, step}{the windows: markers \eqn{i, \ldots, i + width - 1}
    for \eqn{i = 1, 1 + step, 1 + 2 step, \ldots} while the window lies
    inside the matrix (\code{step} is 1 by default, giving
    \eqn{m - width + 1} windows). With \code{by = "distance"}, a width and
    a step in the units of \code{positions}, positive and finite: the
    markers at positions in
    \eqn{[s, s + width)} for \eqn{s} from the first position on, every
    \code{step}, leaving out windows that hold no marker or the same
    markers as another. The step is then the width by default (windows
    side by side), and a step that would start more than 10 windows per
    marker and more than a million in all is an error (class
    \code{"tolvane_size_error"}) that names the smallest step allowed:
    \eqn{m} markers hold at most \eqn{2m - 1} distinct windows, so such a
    step only repeats them or finds them empty.}
  \item{...}{arguments of \code{\link{estimate_haplotypes}}, by name:
    \code{format}, \code{alleles} and \code{count} for reading the matrix,
    \code{ploidy} (one value per subject; of a genotype file, left out,
    each window takes the ploidy its markers give, see \sQuote{Haploid
    subjects} in \code{\link{estimate_haplotypes}}; not with a
    \code{trait}), and the settings of every fit (\code{method}, \code{n_starts},
    \code{tolerance}, \ldots). \code{on_interrupt} is not one of them:
    an interrupt stops the scan. For \code{print}, arguments of
    \code{\link{print.data.frame}}, checked first; for \code{plot},
    graphical parameters and arguments of \code{\link{plot.default}}
    other than those the method sets (\code{type}, \code{pch},
    \code{cex}, \code{xlab}, \code{ylab}, \code{yaxt}); \code{summary}
    takes none. An argument a method cannot use is an error.}
  \item{windows}{instead of \code{width}: the windows, as a list of column
    indices or marker names, or a data frame of haplotype blocks from
    \code{\link{ld_blocks}} (any data frame with columns \code{first} and
    \code{last} naming markers), one window per block from its first to
    its last marker.}
  \item{positions}{optional positions of the markers (base pairs or
    centimorgans, for instance from a PLINK map), non-decreasing in marker
    order: unnamed, one per marker; or named by marker and matched by name,
    so that a map of more markers in any order gives the positions needed
    (as in \code{\link{ld}}). They label the windows and the plot, and give
    windows by distance.}
  \item{by}{\code{"markers"} or \code{"distance"}: what \code{width} and
    \code{step} count.}
  \item{keep}{\code{"lean"} keeps of each window's fit its haplotypes,
    log-likelihood, convergence and counts, without the tables of patterns
    and subjects (a chromosome of full fits would not fit in memory nor
    travel back from workers cheaply); \code{"all"} keeps the whole fits.}
  \item{trait}{optional: a trait measured on the subjects, as for
    \code{\link{haplotype_score}} (one value per subject in row order, or
    named by subject where the genotypes name theirs; \code{NA} for
    subjects left out of the tests). A scan with a trait takes no
    \code{count}.}
  \item{covariates}{optional covariates of the null model, as for
    \code{\link{haplotype_score}}.}
  \item{family, effect, min_count}{the model of the trait, the coding of
    haplotype copies, and the expected count below which haplotypes are
    pooled, as for \code{\link{haplotype_score}}.}
  \item{n_perm}{permutations of the trait for permutation p-values, per
    window and scan-wide; 0 for none.}
  \item{x, object}{a scan.}
  \item{n}{how many windows to print, 1 or more (\code{Inf} for all).}
  \item{digits}{significant digits of the printed numbers, 1 to 15.}
  \item{statistics}{columns of \code{windows} to plot, one panel each: any
    of \code{"diversity"}, \code{"common"} (its panel says the threshold,
    1\%), \code{"haplotypes"}, \code{"top_freq"}, \code{"loglik"} and,
    for a scan with a trait, \code{"p_value"}, drawn as
    \eqn{-\log_{10} p}{-log10 p} (the default of such a scan).
    Each panel is titled inside its top left corner and the axis of window
    middles is titled once, under the last panel. When the windows hold
    different numbers of markers (windows by distance, or blocks), each
    window's point is shaded by its number of markers, with a key in the
    first panel. Failed windows are red ticks below each panel's axis,
    counted in a note under the last panel; a scan whose windows all
    failed draws one panel that says so.}
  \item{main}{a title above the panels, or \code{NULL} for none.}
}
\details{
  The whole matrix is read and checked once, before any window runs: a bad
  value is an input error, as in \code{\link{estimate_haplotypes}}. What
  can still go wrong in one window (no subject with genotypes there, too
  many candidate pairs, a degenerate fit) costs no other window: its row's
  \code{error} says what went wrong, and one warning at the end sums up
  (class \code{"tolvane_window_warning"}).
  Windows that do not converge are likewise a column and one warning (of
  class \code{"tolvane_convergence_warning"}).
  A marker where no subject is observed fails every window that holds it,
  never giving a result there; markers observed in fewer than 5 subjects
  are named in one warning for the whole scan.

  The windows are mapped with \code{future.apply::future_lapply()}, so the
  plan decides where they run: sequentially by default, on the cores of
  one machine with \code{future::plan(future::multisession)}, and on a
  cluster through the future backends for batch schedulers. Random starts
  use future's parallel-safe random numbers, and each fit records the
  state it started from (its \code{seed}), so a scan gives the same
  results under every plan; with several starts, a window equals
  \code{estimate_haplotypes()} on its markers after
  \code{assign(".Random.seed", fit$seed, globalenv())}. Progress is
  signalled through \pkg{progressr}, one step per window (the fits inside
  signal none of their own): \code{progressr::with_progress()} shows it,
  in a non-interactive session after
  \code{options(progressr.enable = TRUE)}. An interrupt (Ctrl-C) stops the
  scan, as it stops any computation in R.

  Each worker receives one future holding its share of the windows, in
  contiguous chunks each carrying only the columns of its windows (of a
  count-form matrix, the counts, packed two bits a genotype when they are
  integers, whose alleles the chunk codes where it runs). A multisession plan's sockets wait on TCP's delayed
  acknowledgement at every exchange with a worker unless
  \code{options(socketOptions = "no-delay")} is set before
  \code{future::plan()} starts the workers: about 50 ms a future
  without it and about 12 ms with it, which counts on scans of a few
  seconds.

  With a \code{trait}, each window also has the global score test of
  \code{\link{haplotype_score}} on the window's markers, computed on the
  subjects with the trait, the covariates and genotypes in the window;
  the other columns and the fits keep all subjects. The window's test is
  that of \code{haplotype_score()} on its markers (the window's fit serves
  it where every subject it counts is kept, and is refitted from its
  patterns on the kept subjects otherwise). A window whose test cannot be
  computed (every haplotype below \code{min_count}, say) keeps its fit;
  its \code{test_error} says why. The null model is fitted once for the
  subjects with the trait and covariates, again in a window that keeps
  fewer. With \code{n_perm}, each permutation replicate rearranges the
  trait with its covariates among the subjects that have them once, and
  every window uses that same rearrangement (a window keeping fewer
  subjects takes the rearrangement it induces on them, in the order of
  their places in it); the replicates are drawn from one parallel-safe
  stream started from the session's generator, again in every chunk
  where it runs, so the p-values are the same under every plan and
  \code{set.seed()} reproduces them. A window's permutation p-value is
  \eqn{(1 + b) / (1 + n_{perm})}{(1 + b) / (1 + n_perm)}, \eqn{b} the
  replicates whose statistic reaches the observed one; the scan-wide
  p-value is that of the window of smallest asymptotic p-value against
  the smallest p-value over the windows of each replicate, a family-wise
  p-value over the windows (windows of different degrees of freedom are
  compared by their p-values, not their statistics).

  Worker processes load tolvane from their own library paths: a package
  installed in a private library must be on \code{.libPaths()} (or in
  \env{R_LIBS}) before the plan starts its workers, not only given to
  \code{library(lib.loc = )}.
}
\value{
  An object of class \code{"tolvane_scan"}, a list with
  \item{windows}{a data frame, one row per window: \code{first} and
    \code{last} marker, \code{start} and \code{end} (their positions, when
    given), \code{n_markers}, \code{subjects} (with genotypes in the
    window, counted with \code{count}), \code{haplotypes} (reported), \code{common} (of frequency 0.01
    or more), \code{top_freq} (the leading frequency), \code{diversity}
    (the haplotype diversity \eqn{1 - \sum p^2}{1 - sum p^2} of the
    estimated frequencies, the chance that two haplotypes drawn at random
    differ, in [0, 1]), \code{diversity_nei} (Nei's small-sample value
    \eqn{2n/(2n - 1) (1 - \sum p^2)}{2n/(2n - 1) (1 - sum p^2)} over the
    \eqn{2n} haplotypes of the \eqn{n} counted subjects, an unbiased
    estimate that exceeds 1 where the estimated frequencies are spread so
    thinly that \eqn{\sum p^2 < 1/(2n)}{sum p^2 < 1/(2n)}), \code{loglik}, \code{n_pass}, \code{converged},
    \code{approximate}, \code{maximum} (\code{TRUE} where the estimate is
    verified as a maximum of the likelihood, see \code{\link{estimate_haplotypes}};
    converged windows where it is not are counted in a warning of class
    \code{"tolvane_maximum_warning"}) and \code{error}; with a trait also
    \code{statistic}, \code{df}, \code{p_value}, \code{p_perm} (with
    \code{n_perm}) and \code{test_error}.}
  \item{fits}{one fit per window, in the same order (lean or full), each
    with its \code{seed}; a failed window holds its \code{error}.}
  \item{markers, positions, settings, keep, workers, call}{the markers,
    their positions, the settings of the fits, what was kept, the number of
    workers of the plan, and the call.}
  \item{association}{with a trait: its \code{family}, \code{effect},
    \code{min_count}, the subjects with the trait and covariates
    (\code{n}) and, with \code{n_perm}, \code{permutation}: \code{n_perm},
    the scan-wide \code{p_value}, the \code{window} of smallest p, the
    \code{largest} \eqn{-\log p}{-log p} over the windows of each replicate
    and the \code{seed} of the replicates' stream.}
  \code{summary()} of a scan with a trait names the windows of strongest
  association.
}
\seealso{\code{\link{estimate_haplotypes}}, \code{\link{ld}}}
\examples{
set.seed(4)
founders <- matrix(rbinom(5 * 20, 1, 0.5), 5)
pick <- function() founders[sample(5, 150, TRUE), ]
genotypes <- pick() + pick()
scan <- scan_haplotypes(genotypes, width = 4, step = 2,
                        positions = seq(10000, by = 2500, length.out = 20))
scan
plot(scan)

## Windows of 10 kb side by side (the step is the width by default).
by_distance <- scan_haplotypes(genotypes, width = 10000, by = "distance",
                               positions = seq(10000, by = 2500, length.out = 20))
by_distance$windows[, c("first", "last", "start", "end")]

## Association of a trait with the haplotypes of each window of the
## shipped segment, with 99 permutations.
set.seed(1)
g <- chromosome$genotypes[, 1:20]
trait <- rnorm(nrow(g)) + 0.5 * (g[, 8] \%in\% 2)
assoc <- scan_haplotypes(g, width = 4, trait = trait, n_perm = 99,
                         positions = chromosome$map$position[1:20])
summary(assoc)
plot(assoc)

## On two cores of this machine:
\dontrun{
options(socketOptions = "no-delay") # before the plan starts its workers
future::plan(future::multisession, workers = 2)
scan <- scan_haplotypes(genotypes, width = 4)
future::plan(future::sequential)
}
}
\keyword{models}
