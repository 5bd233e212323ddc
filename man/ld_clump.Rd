\name{ld_clump}
\alias{ld_clump}
\alias{print.tolvane_clumps}
\alias{as.data.frame.tolvane_clumps}
\title{Clumping Association Results by LD}
\description{
  Groups markers with association p-values into clumps around index
  markers: the most significant marker not yet in a clump takes the
  markers near it in LD with it, until no marker at or below \code{p1}
  is left outside a clump.
}
\usage{
ld_clump(genotypes, p_values, positions = NULL, p1 = 5e-8, p2 = 0.01,
         r2 = 0.1, distance = 250e3, chromosome = NULL, ...)

\method{print}{tolvane_clumps}(x, n = 10L, ...)

\method{as.data.frame}{tolvane_clumps}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{genotypes}{genotypes in any form \code{\link{ld}} takes, or the
    name of PLINK binary files.}
  \item{p_values}{a p-value per marker, named by marker (markers without
    one get \code{NA}) or in column order. A marker whose p-value is
    \code{NA} is neither an index nor a member.}
  \item{positions}{the position of each marker, named by marker or in
    column order, non-decreasing within each chromosome; by default the
    \code{.bim} file's. Needed.}
  \item{p1}{index markers have p at most \code{p1}.}
  \item{p2}{members have p at most \code{p2}.}
  \item{r2}{members have \eqn{r^2} of at least \code{r2} with their index
    (from \code{\link{ld}}).}
  \item{distance}{members lie at most \code{distance} base pairs from
    their index, on its chromosome; \code{Inf} for the whole chromosome.}
  \item{chromosome}{the chromosome of each marker, named by marker or in
    column order; by default the \code{.bim} file's, or one chromosome.}
  \item{...}{further arguments of \code{\link{ld}} (\code{format},
    \code{alleles}, \code{count}, \code{threads}, \code{ploidy} (one value per subject; haploid subjects, their
    alleles coded 0 or 2, count one haplotype in each pair's \eqn{r^2}
    and one allele in the minor allele frequency; a genotype file's
    haploid calls and males on X outside its pseudo-autosomal regions are
    haploid by themselves, block by block), and of a genotype file
    \code{markers}, \code{region} and \code{samples}), named; for the
    methods, nothing.}
  \item{x}{a result of \code{ld_clump}.}
  \item{n}{how many clumps \code{print} shows.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
}
\details{
  Index markers are taken in ascending p (ties by the earlier position,
  then the earlier column), each with p at most \code{p1} and not yet in
  a clump; each takes as members the other markers not yet in a clump
  within \code{distance} on its chromosome with p at most \code{p2} and
  \eqn{r^2 \ge}{r^2 >=} \code{r2} with it. Every marker is in at most one
  clump. Only the markers with p at most \code{max(p1, p2)} are read and
  paired, a block at a time.
}
\value{
  A data frame of one row per clump, in the order the index markers were
  taken: \code{index}, \code{chromosome} (when chromosomes are known),
  \code{p} (the index's), \code{members} (a list of the members' names in
  column order, the index not among them), \code{n_members}, and
  \code{first} and \code{last}, the least and greatest position of the
  index and its members, of class \code{c("tolvane_clumps",
  "data.frame")}. Attributes \code{p1}, \code{p2}, \code{r2},
  \code{distance} and \code{n_markers} record the settings and the
  markers looked at; \code{print} reports them with the clumps (the first
  members of each), \code{as.data.frame} gives the plain data frame
  (\code{members} a list column), and \code{tidy()} one row per marker in
  a clump: \code{clump} (its number), \code{index}, \code{marker},
  \code{is_index} and \code{p_index}.
}
\seealso{\code{\link{ld_prune}}, \code{\link{tag_snps}}}
\examples{
g <- chromosome$genotypes
# p-values of a simulated trait's association with each marker.
set.seed(1)
trait <- g[, 20] + rnorm(nrow(g))
p <- apply(g, 2, function(x) cor.test(x, trait)$p.value)
ld_clump(g, p, positions = chromosome$map$position, p1 = 1e-4, r2 = 0.2)
}
