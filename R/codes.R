# Coding of subjects and haplotypes: integer codes from 1, as the native
# routine takes them, with the labels they stand for.

# Largest haplotype code accepted without an explicit 'n_haps': the
# frequencies take 8 bytes per code, so the implied size stays within a
# small multiple of the rows.
max_implied_haps <- function(n_pairs) max(1024, 4 * n_pairs)

# Labels: character vectors or factors, checked and returned as they are.
label_factor <- function(x, arg) {
  if (is.factor(x)) {
    code <- unclass(x)
    check_no_na(code, arg)
    bad <- code < 1L | code > nlevels(x)
    if (any(bad)) {
      i <- first_bad(bad)
      input_error("'%s' is a malformed factor: element %d has code %d, outside its %d levels",
                  arg, i, code[i], nlevels(x))
    }
    check_encoding(levels(x), arg)
    return(x)
  }
  check_no_na(x, arg)
  check_encoding(x, arg)
  x
}

# R cannot translate strings marked "bytes", so they cannot be labels.
check_encoding <- function(x, arg) {
  bad <- Encoding(x) == "bytes"
  if (any(bad)) {
    input_error("'%s' holds a string in the \"bytes\" encoding at element %d; re-encode it with iconv()",
                arg, first_bad(bad))
  }
  invisible(x)
}

# Subject codes, given as whole numbers, a factor or character labels.
subject_codes <- function(subject) {
  n_pairs <- length(subject)
  if (is.character(subject) || is.factor(subject)) {
    subject <- as.factor(label_factor(subject, "subject"))
    return(list(code = as.integer(subject), n = nlevels(subject), labels = levels(subject)))
  }
  code <- check_whole(subject, "subject", lower = 1)
  # Every subject needs a row, so no code can exceed the number of rows.
  bad <- code > n_pairs
  if (any(bad)) {
    i <- first_bad(bad)
    input_error(paste(
      "'subject' holds code %d at element %d, above the number of rows (%d): codes number",
      "the subjects 1..n and every subject needs a row; pass identifiers as labels, for",
      "instance as.character(subject)"
    ), code[i], i, n_pairs)
  }
  list(code = code, n = if (n_pairs) max(code) else 0L, labels = NULL)
}

# Every subject must have at least one row: a subject without rows has
# probability 0 under any frequencies.
check_every_subject_has_rows <- function(subjects, npairs) {
  empty <- npairs == 0L
  if (!any(empty)) return(invisible())
  s <- first_bad(empty)
  if (is.null(subjects$labels)) {
    input_error(paste(
      "subject %d has no rows; number the subjects 1..%d without gaps, or pass identifiers",
      "as labels, for instance as.character(subject)"
    ), s, subjects$n)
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
    hap1 <- label_factor(hap1, "hap1")
    hap2 <- label_factor(hap2, "hap2")
    labels <- label_levels(hap1, hap2)
    return(list(
      hap1 = match(as.character(hap1), labels), hap2 = match(as.character(hap2), labels),
      n = length(labels), labels = labels
    ))
  }
  code1 <- check_whole(hap1, "hap1", lower = 1)
  code2 <- check_whole(hap2, "hap2", lower = 1)
  if (is.null(n_haps)) {
    n_haps <- max(0L, code1, code2)
    bound <- max_implied_haps(length(code1))
    if (n_haps > bound) {
      arg <- if (max(0L, code1) == n_haps) "hap1" else "hap2"
      code <- if (arg == "hap1") code1 else code2
      input_error(paste(
        "'%s' holds code %d at element %d: codes above %s, the bound for %d rows, need an",
        "explicit 'n_haps' (they give %d frequencies); pass identifiers as labels instead"
      ), arg, n_haps, which.max(code), count_text(bound), length(code1), n_haps)
    }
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
label_levels <- function(hap1, hap2) {
  levels <- union(if (is.factor(hap1)) levels(hap1), if (is.factor(hap2)) levels(hap2))
  seen <- unique(c(as.character(hap1), as.character(hap2)))
  c(levels, sort(setdiff(seen, levels)))
}
