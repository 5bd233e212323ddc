\name{tag_snps}
\alias{tag_snps}
\alias{print.tolvane_tags}
\alias{as.data.frame.tolvane_tags}
\title{Tag Markers by Greedy Pairwise Tagging}
\description{
  Chooses tag markers so that every marker has \eqn{r^2} of at least a
  threshold with a tag near it, by the greedy pairwise algorithm of
  Carlson et al. (2004).
}
\usage{
tag_snps(genotypes, r2 = 0.8, positions = NULL, distance = Inf,
         include = NULL, exclude = NULL, min_maf = 0, chromosome = NULL,
         ...)

\method{print}{tolvane_tags}(x, n = 10L, ...)

\method{as.data.frame}{tolvane_tags}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{genotypes}{genotypes in any form \code{\link{ld}} takes, or the
    name of PLINK binary files.}
  \item{r2}{a tag captures a marker with \eqn{r^2 \ge}{r^2 >=} \code{r2}
    with it (from \code{\link{ld}}).}
  \item{positions}{the position of each marker, named by marker or in
    column order, non-decreasing within each chromosome; by default the
    \code{.bim} file's. Needed for a finite \code{distance}; otherwise
    they only break ties.}
  \item{distance}{a tag captures markers at most \code{distance} base
    pairs from it on its chromosome; \code{Inf} (the default) for the
    whole chromosome, which pairs every two markers of it.}
  \item{include}{markers (names or columns) that are tags, chosen first
    in the order given.}
  \item{exclude}{markers (names or columns) that are never tags; they are
    captured where a tag reaches them.}
  \item{min_maf}{markers with a minor allele frequency below it are
    neither tags nor captured.}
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
  \item{x}{a result of \code{tag_snps}.}
  \item{n}{how many tags and markers \code{print} shows.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
}
\details{
  A marker captures itself, with \eqn{r^2} 1, and every marker within
  \code{distance} on its chromosome with \eqn{r^2 \ge}{r^2 >=} \code{r2}.
  Monomorphic markers, markers below \code{min_maf} and pairs whose
  \eqn{r^2} is undefined capture nothing and are never captured; a marker
  of \code{include} among them is left out with a warning.

  The markers of \code{include} are tags first. Then, repeatedly, the
  marker (any not excluded, captured or not) that captures the most
  markers not yet captured becomes a tag; ties go to the higher mean
  \eqn{r^2} over the markers it would capture (summed in column order),
  then the earlier position, then the earlier column. This ends when no
  marker can capture one more, so every marker is captured except
  excluded markers that no tag reaches.

  Each marker's \code{tag} is the tag of highest \eqn{r^2} with it among
  those that capture it, ties to the tag chosen first; a tag is its own
  tag with \eqn{r^2} 1, even where another tag has \eqn{r^2} 1 with it.
}
\value{
  A data frame of one row per marker in column order: \code{marker}, its
  \code{tag} and their \code{r2} (both \code{NA} where no tag captures
  it). Attribute \code{tags} lists the tags in the order they were
  chosen; \code{r2} and \code{distance} record the settings. Its class
  is \code{c("tolvane_tags", "data.frame")}: \code{print} says how many
  tags capture how many markers and shows the first, and
  \code{as.data.frame} (and \code{tidy()}) gives the plain data frame
  with a column \code{is_tag}.
}
\references{
  Carlson CS, Eberle MA, Rieder MJ, Yi Q, Kruglyak L, Nickerson DA
  (2004). Selecting a maximally informative set of single-nucleotide
  polymorphisms for association analyses using linkage disequilibrium.
  \emph{American Journal of Human Genetics} 74, 106--120.
}
\seealso{\code{\link{ld_prune}}, \code{\link{ld}}}
\examples{
tags <- tag_snps(chromosome$genotypes, r2 = 0.5, distance = 1e5,
                 positions = chromosome$map$position)
attr(tags, "tags")
head(tags)
}
