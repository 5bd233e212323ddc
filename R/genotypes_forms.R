# Which form a table of one column per marker holds, and the mistakes of
# form that are read with a warning.
#
# With format = "auto" each column is looked at in this order (factors by
# their labels):
#   1. numbers, or NA alone: counts;
#   2. text of only "0", "1", "2" and NA: counts (read with a warning);
#   3. text in which a value has a separator ("/" or "|") or a letter:
#      genotype strings;
#   4. other text of numbers only ("-9", "3"): counts, refused as counts out
#      of range are, with what the value probably means;
#   5. any other text: genotype strings, refused cell by cell by the string
#      reader with what is wrong.
# A table holding genotype strings in any column is read in the string
# form and must hold them in every column that is not all NA; otherwise it
# is read in the count form. A factor of counts is refused: its codes are
# not its labels, and converting it takes one call.

# The form to read ("counts" or "strings"), given the 'format' asked for.
genotype_form <- function(genotypes, format, markers) {
  kinds <- column_kinds(genotypes)
  refuse_id_column(genotypes, kinds, markers)
  strings <- kinds == "strings"
  if (format == "auto") format <- if (any(strings)) "strings" else "counts"
  if (format == "counts") {
    if (any(strings)) {
      j <- first_bad(strings)
      example <- example_value(genotype_column(genotypes, j))
      if (grepl("[/|]", example) || nchar(example) == 2L) {
        input_error("'genotypes' column %d ('%s') holds genotype strings such as %s, not counts; read them with format = \"strings\"",
                    j, markers[j], encodeString(example, quote = "\""))
      }
      input_error(paste(
        "'genotypes' column %d ('%s') holds allele labels such as %s, not counts; two columns per marker,",
        "one allele each, take format = \"alleles\""
      ), j, markers[j], encodeString(example, quote = "\""))
    }
    factors <- kinds == "factor counts"
    if (any(factors)) refuse_factor(genotypes, first_bad(factors), markers)
    return("counts")
  }
  other <- kinds != "none" & !strings
  if (any(other)) {
    j <- first_bad(other)
    what <- c(numbers = "numbers", "text counts" = "counts as text", "factor counts" = "a factor of numbers",
              other = "no genotype strings")[[kinds[j]]]
    if (any(strings)) {
      k <- first_bad(strings)
      input_error("'genotypes' column %d ('%s') holds %s, but column %d ('%s') holds genotype strings such as %s: give every marker in one form",
                  j, markers[j], what, k, markers[k],
                  encodeString(example_value(genotype_column(genotypes, k)), quote = "\""))
    }
    input_error("'genotypes' column %d ('%s') holds %s, not genotype strings such as \"A/G\"%s",
                j, markers[j], what, if (kinds[j] == "other") "" else "; counts take format = \"counts\"")
  }
  "strings"
}

# One of "none" (NA alone), "numbers", "text counts", "factor counts",
# "strings" or "other" per column.
column_kinds <- function(genotypes) {
  if (is.matrix(genotypes) && is.numeric(genotypes)) return(rep.int("numbers", ncol(genotypes)))
  if (is.matrix(genotypes) && is.logical(genotypes)) {
    return(ifelse(colSums(!is.na(genotypes)) == 0, "none", "other"))
  }
  vapply(seq_len(ncol(genotypes)), function(j) column_kind(genotype_column(genotypes, j)), "")
}

column_kind <- function(x) {
  if (!is.null(dim(x))) return("other")
  if (is.numeric(x)) return("numbers")
  if (is.logical(x)) return(if (all(is.na(x))) "none" else "other")
  if (!is.character(x) && !is.factor(x)) return("other")
  values <- unique(as.character(x))
  values <- values[!is.na(values)]
  counted <- values[!values %in% missing_text]
  kind <- if (!length(counted)) "none"
    else if (all(counted %in% c("0", "1", "2"))) "text counts"
    else if (any(grepl("[/|[:alpha:]]", values, useBytes = TRUE))) "strings"
    else if (!anyNA(suppressWarnings(as.numeric(values)))) "text counts"
    else "strings"
  if (is.factor(x) && kind == "text counts") "factor counts" else kind
}

# Text that a spreadsheet or a CSV file gives for a missing count: read as
# NA beside the counts "0", "1", "2" (and said so in the warning).
missing_text <- c("", ".", "NA")

# Column j of a matrix (a factor matrix gives a factor) or data frame.
genotype_column <- function(genotypes, j) {
  if (is.data.frame(genotypes)) return(genotypes[[j]])
  unname(genotypes[, j])
}

example_value <- function(x) {
  x <- as.character(x)
  x <- x[!is.na(x)]
  x[c(grep("[/|[:alpha:]]", x, useBytes = TRUE), 1L)[1L]]
}

refuse_factor <- function(genotypes, j, markers) {
  if (is.factor(genotypes)) {
    input_error(paste(
      "'genotypes' is a factor matrix, and the count form takes numbers: a factor's codes are not its",
      "labels; convert it with array(as.numeric(as.character(genotypes)), dim(genotypes), dimnames(genotypes))"
    ))
  }
  input_error(paste(
    "'genotypes' column %d ('%s') is a factor, and the count form takes numbers: a factor's codes are",
    "not its labels; convert it with as.numeric(as.character(x)), or every column with",
    "genotypes[] <- lapply(genotypes, function(x) as.numeric(as.character(x)))"
  ), j, markers[j])
}

# The count form's table with its text columns (counts as text, by now)
# made numbers; attribute "text" gives the columns that were text, for
# warn_counts_as_text() once the counts are known to be valid.
counts_as_numbers <- function(genotypes) {
  seen <- character()
  as_counts <- function(x) {
    gone <- !is.na(x) & x %in% missing_text
    seen <<- union(seen, x[gone])
    x[gone] <- NA_character_
    as.numeric(x)
  }
  if (is.matrix(genotypes)) {
    if (!is.character(genotypes)) return(genotypes)
    genotypes <- array(as_counts(genotypes), dim(genotypes), dimnames(genotypes))
    text <- which(colSums(!is.na(genotypes)) > 0)
  } else {
    text <- which(vapply(genotypes, is.character, NA))
    genotypes[text] <- lapply(genotypes[text], as_counts)
    text <- text[vapply(genotypes[text], function(x) !all(is.na(x)), NA)]
  }
  structure(genotypes, text = unname(text), missing = missing_text[missing_text %in% seen])
}

warn_counts_as_text <- function(text, markers, missing = character()) {
  if (!length(text)) return(invisible())
  input_warning(paste(
    "'genotypes' holds counts as text (\"0\", \"1\", \"2\") in %s: read as the numbers they",
    "show%s; convert them with as.numeric() to read them without this warning"
  ), if (length(text) == 1L) sprintf("column %d ('%s')", text, markers[text])
     else sprintf("%d columns, the first column %d ('%s')", length(text), text[1L], markers[text[1L]]),
  if (length(missing)) sprintf(", and %s as missing (NA)", paste(encodeString(missing, quote = "\""), collapse = ", "))
  else "")
}

# Count-form columns named in pairs as the two alleles of one marker
# (rs1.1 and rs1.2, rs1_a and rs1_b, ...): allele columns, as PLINK's 1/2
# coding gives them, hold 0, 1 and 2 and so pass for counts. The names
# decide: every pair of neighbouring columns shares a stem once a suffix is
# removed, the stems differ, and either there are two pairs or more or the
# suffix follows a separator (two markers named snp1 and snp2 do not warn).
warn_allele_columns <- function(markers) {
  m <- length(markers)
  if (m < 2L || m %% 2L == 1L) return(invisible())
  first <- markers[c(TRUE, FALSE)]
  second <- markers[c(FALSE, TRUE)]
  stems <- suffix_stems(first, second)
  separated <- grepl("[._ -][12abAB]$", first)
  if (anyNA(stems) || anyDuplicated(stems) || (length(stems) == 1L && !separated)) return(invisible())
  input_warning(paste(
    "'genotypes' columns 1 and 2 ('%s' and '%s'), and every pair of columns after them, are named as",
    "the two alleles of one marker, but the count form reads each column as a marker; two columns per",
    "marker (PLINK's 1/2 allele codes among them, once their 0 for missing is recoded as NA) take",
    "format = \"alleles\""
  ), first[1L], second[1L])
}

# Genotypes take subjects in rows. A table of fewer than 20 rows and at
# least ten times as many markers is probably the other way round; real
# data sets (thousands of subjects) and small examples (1 subject of 2
# markers) do not trip it. Returns whether it warned.
warn_transposed <- function(n_subjects, n_markers) {
  if (n_subjects < 20L && n_markers >= 10 * n_subjects) {
    input_warning(paste(
      "'genotypes' has %d %s and %d markers: genotypes take one row per subject and one column per",
      "marker; if its rows are markers, give t(genotypes)"
    ), n_subjects, if (n_subjects == 1L) "row" else "rows", n_markers)
    return(invisible(TRUE))
  }
  invisible(FALSE)
}
