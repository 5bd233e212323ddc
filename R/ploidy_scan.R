# Ploidy in a scan. Given as `ploidy`, it is every window's; from a file,
# each window takes the ploidy its markers give (haploid_ploidy()), so that
# windows of a male's X outside the pseudo-autosomal regions fit him as
# haploid and windows inside them as diploid; in a window across a
# boundary he is diploid, his haploid calls read as their homozygotes.

# A window's ploidy per subject, NULL where every subject is diploid.
window_ploidy <- function(g, cols) {
  if (!is.null(g$ploidy)) return(g$ploidy)
  if (is.null(g$haploid)) return(NULL)
  ploidy <- haploid_ploidy(g$haploid[, cols, drop = FALSE], g$subjects, g$markers[cols])
  if (is.null(ploidy) || all(ploidy == 2L)) return(NULL)
  as.vector(ploidy)
}

# A chunk's genotypes with the heterozygous calls of the cells where their
# subject is haploid set missing, and which they were (subject rows and
# the file's marker numbers, as chunks overlap) for the scan's one warning.
clear_haploid_calls <- function(g, cells, offset = 0L) {
  het <- cells & !is.na(g$allele1) & g$allele1 != g$allele2
  if (!any(het)) return(list(g = g, calls = NULL))
  g$allele1[het] <- NA
  g$allele2[het] <- NA
  if (!is.null(g$counts)) g$counts[het] <- NA
  at <- which(het, arr.ind = TRUE)
  list(g = g, calls = data.frame(i = at[, 1L], j = offset + at[, 2L], subject = g$subjects[at[, 1L]],
                                 marker = g$markers[at[, 2L]]))
}

# One warning for the calls the chunks set missing, each counted once,
# naming the first by marker, then subject.
warn_haploid_calls <- function(calls) {
  calls <- do.call(rbind, calls[!vapply(calls, is.null, NA)])
  if (is.null(calls)) return(invisible())
  calls <- calls[!duplicated(calls[c("i", "j")]), , drop = FALSE]
  first <- order(calls$j, calls$i)[1L]
  haploid_warning(nrow(calls), calls$subject[first], calls$marker[first])
}
