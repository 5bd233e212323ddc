# Haploid subjects (ploidy 1: males at markers of the X chromosome outside
# the pseudo-autosomal regions, gametes, cell lines) carry one haplotype.
# A subject's ploidy is read with its genotypes: one value per row, 1 or 2.

# `ploidy` checked against the subjects of g: NULL when every subject is
# diploid (the fit is then the module's, bit for bit), otherwise an integer
# per subject. A named vector must name the subjects in their order.
check_ploidy <- function(ploidy, g) {
  if (is.null(ploidy)) return(NULL)
  n <- length(g$subjects)
  if (!is.numeric(ploidy) || is.object(ploidy) || !is.null(dim(ploidy))) {
    input_error("'ploidy' must be a numeric vector of 1 and 2, one value per subject; it is %s",
                if (is.object(ploidy)) sprintf("of class '%s'", class(ploidy)[1L]) else sprintf("of type %s", typeof(ploidy)))
  }
  if (length(ploidy) == 1L) ploidy <- rep.int(ploidy, n)
  if (length(ploidy) != n) {
    input_error("'ploidy' has length %d; give one value per subject (%d) or one for all", length(ploidy), n)
  }
  if (!is.null(names(ploidy)) && !identical(unname(names(ploidy)), g$subjects)) {
    at <- first_bad(names(ploidy) != g$subjects | is.na(names(ploidy)))
    input_error("'ploidy' is named, but its name %d is '%s' where subject %d is '%s'; give it in the order of the subjects",
                at, names(ploidy)[at], at, g$subjects[at])
  }
  bad <- is.na(ploidy) | !(ploidy %in% c(1, 2))
  if (any(bad)) {
    i <- first_bad(bad)
    input_error("'ploidy' holds %s for subject '%s' (row %d); it takes 1 (haploid) or 2 (diploid)",
                format(ploidy[i]), g$subjects[i], i)
  }
  if (all(ploidy == 2)) return(NULL)
  as.integer(ploidy)
}

# A haploid subject cannot be heterozygous: such a call (a genotyping error,
# or a subject of the wrong ploidy) is set missing, with one warning that
# counts them and names the first. Counts from a table are first checked
# for the dosage convention that counts a haploid allele once (0/1).
haploid_calls <- function(g, ploidy, table = FALSE) {
  rows <- which(ploidy == 1L)
  if (table && is.null(g$allele1)) refuse_haploid_dosages(g$counts[rows, , drop = FALSE], g$markers)
  het <- if (!is.null(g$allele1)) {
    g$allele1[rows, , drop = FALSE] != g$allele2[rows, , drop = FALSE]
  } else {
    g$counts[rows, , drop = FALSE] == 1
  }
  het[is.na(het)] <- FALSE
  n <- sum(het)
  if (!n) return(g)
  if (!is.null(g$allele1)) {
    g$allele1[rows, ][het] <- NA
    g$allele2[rows, ][het] <- NA
  }
  if (!is.null(g$counts)) g$counts[rows, ][het] <- NA
  first <- which(het, arr.ind = TRUE)
  first <- first[order(first[, 2L], first[, 1L])[1L], ]
  haploid_warning(n, g$subjects[rows[first[[1L]]]], g$markers[first[[2L]]])
  g
}

haploid_warning <- function(n, subject, marker) {
  warning(warningCondition(sprintf(
    "%s of haploid subjects %s set missing (the first: subject '%s', marker '%s'); a haploid subject carries one allele per marker",
    plural(n, "heterozygous call"), if (n == 1L) "was" else "were", subject, marker
  ), class = c("tolvane_haploid_warning", "tolvane_input_warning"), n_calls = n))
}

# The count form counts a haploid subject's allele twice, as in the
# homozygote it is read as (0 or 2). A marker whose haploid calls hold 1s
# and no 2 is coded once per allele (0/1, a dosage convention), not a
# marker with a few heterozygous errors among its 0s and 2s: read as
# counts, every carrier would be set missing. It is refused, with the
# recoding to use, as PLINK's 1/2/3 codes of diploid genotypes are.
refuse_haploid_dosages <- function(counts, markers) {
  ones <- colSums(counts == 1L, na.rm = TRUE)
  twos <- colSums(counts == 2L, na.rm = TRUE)
  bad <- ones > 0 & twos == 0
  if (!any(bad)) return(invisible())
  j <- first_bad(bad)
  input_error(paste(
    "'genotypes' column %d ('%s') holds only 0 and 1 at its haploid subjects (%d of them 1); the count form",
    "counts a haploid subject's allele twice, 0 or 2, as in its homozygote. If 1 means one copy, recode",
    "the haploid rows as in x[ploidy == 1, ] <- 2 * x[ploidy == 1, ]"), j, markers[j], ones[[j]])
}

# The trait functions model two haplotypes per subject.
refuse_ploidy <- function(fn) {
  stop(errorCondition(sprintf(paste(
    "%s() models two haplotypes per subject and does not take haploid subjects (ploidy 1);",
    "fit the diploid subjects alone"), fn), class = c("tolvane_ploidy_error", "tolvane_input_error")))
}

# Fits the trait functions cannot take: they refit subsets of the patterns
# from their genotypes alone, which holds neither ploidy nor phase.
refuse_fit_kind <- function(fit, fn) {
  if (!is.null(fit$ploidy)) refuse_ploidy(fn)
  if (identical(fit$phase, "known")) {
    stop(errorCondition(sprintf(paste(
      "%s() refits the genotypes of its subjects without their phase and does not take a fit of",
      "phase = \"known\"; give the genotypes, or a fit that ignores phase"), fn),
      class = c("tolvane_phase_error", "tolvane_input_error")))
  }
  invisible()
}

# Genotype strings of haploid subjects may be one allele, as VCF writes a
# haploid call ("0", "1", "A"): such a call of a subject of ploidy 1 is read
# as its homozygote ("0/0"). Only tables of genotype strings (format
# "strings", or "auto" with a separator in some call) are touched, so that
# counts held as text keep their meaning; ploidy is checked later, against
# the subjects read.
haploid_strings <- function(genotypes, ploidy, format) {
  if (!(is.matrix(genotypes) || is.data.frame(genotypes)) || !is.numeric(ploidy) ||
      !length(ploidy) %in% c(1L, nrow(genotypes)) || !any(ploidy %in% 1)) return(genotypes)
  haploid <- rep_len(ploidy %in% 1, nrow(genotypes))
  cells <- if (is.data.frame(genotypes)) lapply(genotypes, function(x) if (is.factor(x)) as.character(x) else x)
           else list(genotypes)
  if (!all(vapply(cells, function(x) is.character(x) || all(is.na(x)), NA))) return(genotypes)
  if (format == "counts" || format == "alleles") return(genotypes)
  if (format == "auto" && !any(vapply(cells, function(x) any(grepl("[/|]", x)), NA))) return(genotypes)
  lone <- function(x) {
    one <- !is.na(x) & grepl("^[[:space:]]*[^/|[:space:].-][^/|[:space:]]*[[:space:]]*$", x) &
      (grepl("^[[:space:]]*[0-9]+[[:space:]]*$", x) | nchar(trimws(x)) == 1L)
    one & haploid
  }
  double_up <- function(x) {
    at <- lone(x)
    x[at] <- paste0(trimws(x[at]), "/", trimws(x[at]))
    x
  }
  if (is.data.frame(genotypes)) {
    genotypes[] <- lapply(cells, double_up)
  } else {
    genotypes[] <- double_up(genotypes)
  }
  genotypes
}
