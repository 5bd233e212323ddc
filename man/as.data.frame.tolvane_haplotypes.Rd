\name{as.data.frame.tolvane_haplotypes}
\alias{as.data.frame.tolvane_haplotypes}
\alias{as.data.frame.tolvane_scan}
\alias{as.data.frame.tolvane_glm}
\alias{as.data.frame.tolvane_score}
\alias{as.data.frame.tolvane_comparison}
\alias{as.data.frame.tolvane_ld_blocks}
\alias{[.tolvane_ld_blocks}
\title{Results as Data Frames}
\description{
  The main table of each result of the package as a plain data frame, to
  merge, bind, write or plot as any other.
}
\usage{
\method{as.data.frame}{tolvane_haplotypes}(x, row.names = NULL, optional = FALSE, ...)
\method{as.data.frame}{tolvane_scan}(x, row.names = NULL, optional = FALSE, ...)
\method{as.data.frame}{tolvane_glm}(x, row.names = NULL, optional = FALSE, ...)
\method{as.data.frame}{tolvane_score}(x, row.names = NULL, optional = FALSE, ...)
\method{as.data.frame}{tolvane_comparison}(x, row.names = NULL, optional = FALSE, ...)
\method{as.data.frame}{tolvane_ld_blocks}(x, row.names = NULL, optional = FALSE, ...)
\method{[}{tolvane_ld_blocks}(x, ...)
}
\arguments{
  \item{x}{a result: a fit of \code{\link{estimate_haplotypes}}, a scan of
    \code{\link{scan_haplotypes}}, a model of \code{\link{haplotype_glm}},
    a test of \code{\link{haplotype_score}}, a comparison of
    \code{\link{compare_haplotypes}} or the blocks of
    \code{\link{ld_blocks}}.}
  \item{row.names}{\code{NULL} (automatic row names) or one distinct name
    per row.}
  \item{optional}{not used; there for the generic.}
  \item{...}{not used (for \code{[}, the rows and columns, as for a data
    frame).}
}
\details{
  \itemize{
    \item a fit: its haplotype table, \code{fit$haplotypes}: one column per
      marker, the \code{label} and the frequency \code{freq}, most frequent
      first, the haplotypes of frequency \code{report_freq} or more. Every
      candidate pair of every subject is \code{\link{expand_pairs}(fit)}.
    \item a scan: its windows, \code{scan$windows}.
    \item a model: the coefficients with their Wald statistics, as
      \code{summary()} shows them, in columns \code{term},
      \code{estimate}, \code{std_error}, \code{statistic} and
      \code{p_value}.
    \item a score test: its per-haplotype table, \code{x$haplotypes}.
    \item a comparison: its per-haplotype table, \code{x$haplotypes}.
    \item blocks: the table itself, without the pairs and thresholds it
      carries.
  }
  A result of \code{\link{ld}} is a data frame already.

  Blocks subset by rows stay blocks (they print with their header, which
  counts the markers of the blocks kept); a subset that leaves out columns
  is a plain data frame.

  \code{\link{tidy.tolvane_glm}} and its siblings give the same tables in
  broom's column names.
}
\value{
  A data frame.
}
\seealso{
  \code{\link{tidy.tolvane_glm}}, \code{\link{expand_pairs}}.
}
\examples{
g <- chromosome$genotypes[, 1:4]
fit <- estimate_haplotypes(g)
as.data.frame(fit)
head(as.data.frame(scan_haplotypes(g, width = 2)))
}
\keyword{models}
