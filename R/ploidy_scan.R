# Ploidy in a scan. Given as `ploidy`, it is every window's; from a file,
# each window takes the ploidy its markers give (haploid_ploidy()), so that
# windows of a male's X outside the pseudo-autosomal regions fit him as
# haploid and windows inside them as diploid; a window across a boundary
# fails with the error that says so, as any window that cannot be fitted.

# A window's ploidy per subject, NULL where every subject is diploid.
window_ploidy <- function(g, cols) {
  if (!is.null(g$ploidy)) return(g$ploidy)
  if (is.null(g$haploid)) return(NULL)
  haploid_ploidy(g$haploid[, cols, drop = FALSE], g$subjects, g$markers[cols], g$file %||% "genotypes")
}

# A chunk's genotypes with the heterozygous calls of the cells where their
# subject is haploid set missing, and how many there were with the first
# of them (by marker, then subject) for the scan's one warning.
clear_haploid_calls <- function(g, cells) {
  het <- cells & !is.na(g$allele1) & g$allele1 != g$allele2
  n <- sum(het)
  if (!n) return(list(g = g, calls = NULL))
  g$allele1[het] <- NA
  g$allele2[het] <- NA
  if (!is.null(g$counts)) g$counts[het] <- NA
  at <- which(het)[1L]
  i <- (at - 1L) %% nrow(het) + 1L
  j <- (at - 1L) %/% nrow(het) + 1L
  list(g = g, calls = list(n = n, subject = g$subjects[i], marker = g$markers[j]))
}

# One warning for the calls every chunk set missing, naming the first.
warn_haploid_calls <- function(calls) {
  calls <- calls[!vapply(calls, is.null, NA)]
  if (!length(calls)) return(invisible())
  haploid_warning(sum(vapply(calls, `[[`, 0, "n")), calls[[1L]]$subject, calls[[1L]]$marker)
}
