# 'base' of haplotype_glm() as a label of the genotype fit. Count-form
# genotypes without allele letters label haplotypes by the counted allele,
# 0 or 1 per marker ("01101"); a base written in letters ("CGGCGAAC") then
# names no haplotype, which is not a question of its frequency.
check_base_label <- function(base, fit) {
  if (!is.character(base) || length(base) != 1L || is.na(base)) return(invisible())
  labels <- names(fit$freq)
  if (base %in% labels) return(invisible())
  shown <- paste0("'", utils::head(labels, 3L), "'", collapse = ", ")
  if (identical(fit$format, "counts") && all(grepl("^[01]*$", labels)) && !grepl("^[01]*$", base)) {
    input_error(paste(
      "'base' is '%s', but the model's haplotypes are labelled by the counted allele of each marker, 0 or 1",
      "(%s, ...), since the genotypes are counts without allele letters: give 'base' in those labels, or",
      "letters to the labels with 'alleles =' (two letters per marker, the counted one second) or a fit of",
      "estimate_haplotypes() with them as 'genotypes'"
    ), base, shown)
  }
  if (length(labels) && nchar(base) != nchar(labels[1L])) {
    input_error("'base' is '%s' (%d characters), but the model's haplotypes have labels of %d such as %s",
                base, nchar(base), nchar(labels[1L]), shown)
  }
  invisible()
}
