# Coding of subjects and haplotypes: integer codes from 1, as the native
# routine takes them, with the labels they stand for.

# Subject codes, given as whole numbers, a factor or character labels.
subject_codes <- function(subject) {
  if (is.character(subject)) subject <- factor(subject)
  if (is.factor(subject)) {
    check_no_na(subject, "subject")
    return(list(code = as.integer(subject), n = nlevels(subject), labels = levels(subject)))
  }
  code <- check_whole(subject, "subject", lower = 1)
  list(code = code, n = if (length(code)) max(code) else 0L, labels = NULL)
}

# Every subject must have at least one row: a subject without rows has
# probability 0 under any frequencies.
check_every_subject_has_rows <- function(subjects, npairs) {
  empty <- npairs == 0L
  if (!any(empty)) return(invisible())
  s <- first_bad(empty)
  if (is.null(subjects$labels)) {
    input_error("subject %d has no rows; number the subjects 1..%d without gaps", s, subjects$n)
  }
  input_error("subject '%s' has no rows; drop unused levels with droplevels()", subjects$labels[s])
}

# Haplotype codes of both columns, given as whole numbers or as labels
# (character or factor); labels are coded in the order of their levels.
haplotype_codes <- function(hap1, hap2, n_haps) {
  labelled <- c(is.character(hap1) || is.factor(hap1), is.character(hap2) || is.factor(hap2))
  if (any(labelled)) {
    if (!all(labelled)) {
      input_error("'hap1' and 'hap2' must both hold labels or both hold integer codes")
    }
    if (!is.null(n_haps)) {
      input_error("'n_haps' applies to integer codes only; labels give the haplotypes")
    }
    check_no_na(hap1, "hap1")
    check_no_na(hap2, "hap2")
    labels <- haplotype_labels(hap1, hap2)
    return(list(
      hap1 = match(as.character(hap1), labels), hap2 = match(as.character(hap2), labels),
      n = length(labels), labels = labels
    ))
  }
  code1 <- check_whole(hap1, "hap1", lower = 1)
  code2 <- check_whole(hap2, "hap2", lower = 1)
  largest <- max(0L, code1, code2)
  if (is.null(n_haps)) {
    n_haps <- largest
  } else {
    n_haps <- check_count(n_haps, "n_haps", lower = 0)
    for (arg in c("hap1", "hap2")) {
      code <- if (arg == "hap1") code1 else code2
      if (any(code > n_haps)) {
        i <- first_bad(code > n_haps)
        input_error("'%s' holds code %d at element %d, above 'n_haps' = %d", arg, code[i], i, n_haps)
      }
    }
  }
  list(hap1 = code1, hap2 = code2, n = n_haps, labels = NULL)
}

# Factor levels first (those of hap1, then new ones of hap2), then the other
# labels in sorted order.
haplotype_labels <- function(hap1, hap2) {
  levels <- union(if (is.factor(hap1)) levels(hap1), if (is.factor(hap2)) levels(hap2))
  seen <- unique(c(as.character(hap1), as.character(hap2)))
  c(levels, sort(setdiff(seen, levels)))
}
