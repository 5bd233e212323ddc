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
  cores or the cluster that the user's \code{future::plan()} gives.
}
\usage{
scan_haplotypes(genotypes, width, step = NULL, ..., windows = NULL,
                positions = NULL, by = c("markers", "distance"),
                keep = c("lean", "all"))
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
    a step in the units of \code{positions}: the markers at positions in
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
    and the settings of every fit (\code{method}, \code{n_starts},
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
  \item{x, object}{a scan.}
  \item{n}{how many windows to print, 1 or more (\code{Inf} for all).}
  \item{digits}{significant digits of the printed numbers, 1 to 15.}
  \item{statistics}{columns of \code{windows} to plot, one panel each: any
    of \code{"diversity"}, \code{"common"} (its panel says the threshold,
    1\%), \code{"haplotypes"}, \code{"top_freq"} and \code{"loglik"}.
    Failed windows are red ticks below each panel's axis, counted in a
    note under the last panel; a scan whose windows all failed draws one
    panel that says so.}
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
    (Nei's haplotype diversity, \eqn{2n/(2n - 1) (1 - \sum p^2)}{2n/(2n - 1)
    (1 - sum p^2)} over the \eqn{2n} haplotypes of the \eqn{n} counted
    subjects), \code{loglik}, \code{n_pass}, \code{converged},
    \code{approximate}, \code{maximum} (\code{TRUE} where the estimate is
    verified as a maximum of the likelihood, see \code{\link{estimate_haplotypes}};
    converged windows where it is not are counted in a warning of class
    \code{"tolvane_maximum_warning"}) and \code{error}.}
  \item{fits}{one fit per window, in the same order (lean or full), each
    with its \code{seed}; a failed window holds its \code{error}.}
  \item{markers, positions, settings, keep, workers, call}{the markers,
    their positions, the settings of the fits, what was kept, the number of
    workers of the plan, and the call.}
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

## On two cores of this machine:
\dontrun{
options(socketOptions = "no-delay") # before the plan starts its workers
future::plan(future::multisession, workers = 2)
scan <- scan_haplotypes(genotypes, width = 4)
future::plan(future::sequential)
}
}
\keyword{models}
