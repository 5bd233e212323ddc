# Genotypes in, one normal form out: the checks and the coding that every
# later stage relies on.
#
# read_genotypes(genotypes, format = c("auto", "counts", "alleles", "strings"),
#                alleles = NULL, count = NULL, empty_markers = "stop",
#                counts_only = FALSE, named_counts = TRUE)
# returns a list with
#   allele1, allele2  integer matrices, subjects x markers, of the subject's two
#                     allele indices (1-based, within the marker) with
#                     allele1 <= allele2; both NA where the genotype is missing
#                     (NULL in the count form with counts_only = TRUE, for
#                     ld(), which takes the counts alone, and for a fit,
#                     whose collapse codes the alleles of its patterns alone)
#   counts            the count form's integer matrix of 0, 1, 2 and NA; NULL
#                     for the allele and the string form; without dimnames
#                     when named_counts is FALSE (then the caller's integer
#                     matrix itself, not a copy)
#   n_alleles         integer, per marker
#   alleles           list, per marker (named by marker), of the allele labels:
#                     element k is the label of allele k
#   markers, subjects character names of the columns and of the rows
#   count             integer count of every subject (row), 1 by default
#   format            "counts", "alleles" or "strings": the form read
#
# "auto" reads the count or the string form, as the columns show
# (genotype_form(), genotypes_forms.R); it never takes two columns per marker.
#
# The count form: one column per biallelic marker holding the copies (0, 1,
# 2, or NA for missing) of the counted allele. Allele 1 is the uncounted
# allele and allele 2 the counted one, so 0 is (1, 1), 1 is (1, 2) and 2 is
# (2, 2). 'alleles' may label them: the uncounted then the counted allele of
# each marker, as a two-column character matrix or data frame (rows matched
# to the markers by row name when it has row names, otherwise taken in
# order) or a list of two-label vectors (matched by name when named); by
# default they are "0" and "1". NaN counts as missing. Counts held as text
# ("0", "1", "2") are read as numbers, with a warning.
#
# The allele form: two adjacent columns per marker holding a subject's two
# alleles as labels (character, factor, whole numbers); NA in either column
# makes the genotype missing. A marker's alleles are its distinct labels,
# sorted: numerically when both of its columns hold numbers, otherwise as
# strings byte by byte (as in the C locale, so that the coding does not
# depend on the locale; factors count as their labels, not their level
# order). Labels must not be empty strings: "" is refused rather than taken
# for an allele or for missing. A marker missing in every subject has no
# alleles to sort and is refused, unless empty_markers = "keep" (then it
# has none, for fit_genotypes() to refuse).
#
# The string form: one column per marker of genotype strings ("0/1", "A|G",
# "AG"), split into the two alleles and coded as the allele form codes them
# (genotypes_strings.R).
#
# Names: subjects are named by the row names (row numbers by default);
# markers by the column names (M1, M2, ... by default; in the allele form see
# allele_marker_names()).
#
# Errors are classed "tolvane_input_error" and name the argument and, for a
# value in 'genotypes', its marker (column name and number) and subject (row
# name and number). Where several values are wrong the one named is the
# first in column-major order: the leftmost column holding one, its topmost
# row. In the count form a column that is not numeric is reported before
# any code that is out of range. Input that is read but looks like a
# mistake (a transposed matrix, allele columns read as counts) gets a
# warning of class "tolvane_input_warning".
read_genotypes <- function(genotypes, format = c("auto", "counts", "alleles", "strings"), alleles = NULL,
                           count = NULL, empty_markers = "stop", counts_only = FALSE,
                           named_counts = TRUE) {
  format <- genotype_format(format)
  check_genotype_table(genotypes, format)
  subjects <- subject_names(genotypes)
  count <- subject_counts(count, subjects)
  if (format == "alleles") {
    if (!is.null(alleles)) {
      input_error("'alleles' applies to the count form only; the allele form takes the labels from 'genotypes'")
    }
    g <- allele_form(genotypes, subjects, empty_markers)
    markers <- names(g$alleles)
  } else {
    markers <- count_marker_names(colnames(genotypes), ncol(genotypes))
    format <- genotype_form(genotypes, format, markers)
    check_unique_markers(markers, seq_along(markers))
    if (format == "counts") {
      numbers <- counts_as_numbers(genotypes)
      counts <- count_matrix(numbers, markers, subjects, named = named_counts)
      warn_counts_as_text(attr(numbers, "text"), markers, attr(numbers, "missing"))
      warn_allele_columns(markers)
      coded <- if (!counts_only) count_alleles(counts)
      g <- list(
        allele1 = coded$allele1, allele2 = coded$allele2,
        counts = counts, n_alleles = rep.int(2L, length(markers)),
        alleles = count_allele_labels(alleles, markers)
      )
    } else {
      if (!is.null(alleles)) {
        input_error("'alleles' applies to the count form only; genotype strings hold their own labels")
      }
      g <- string_form(genotypes, markers, subjects, empty_markers)
    }
  }
  if (!warn_transposed(length(subjects), length(markers))) warn_transposed_names(subjects, markers)
  # The count form's alleles come named; naming again would copy them.
  named <- list(subjects, markers)
  if (!is.null(g$allele1) && !identical(dimnames(g$allele1), named)) {
    dimnames(g$allele1) <- dimnames(g$allele2) <- named
  }
  c(g[c("allele1", "allele2", "counts", "n_alleles", "alleles")],
    list(markers = markers, subjects = subjects, count = count, format = format))
}

genotype_format <- function(format) {
  match_choice(format, "format", c("auto", "counts", "alleles", "strings"))
}

check_genotype_table <- function(genotypes, format) {
  if (!is.matrix(genotypes) && !is.data.frame(genotypes)) {
    input_error(paste(
      "'genotypes' must be a matrix or data frame with one row per subject and one column per",
      "marker (counts 0, 1, 2 or NA, or genotype strings such as \"A/G\") or, with format = \"alleles\",",
      "two columns per marker (the two allele labels); not %s"
    ), class(genotypes)[1L])
  }
  if (nrow(genotypes) == 0L) input_error("'genotypes' has no rows; give one row per subject")
  if (ncol(genotypes) == 0L) input_error("'genotypes' has no markers: it has no columns")
  if (format == "alleles" && ncol(genotypes) %% 2L == 1L) {
    input_error("'genotypes' has %d columns; the allele form takes two adjacent columns per marker",
                ncol(genotypes))
  }
  check_not_bytes(colnames(genotypes), "'genotypes' has a column name")
}

# Labels in the "bytes" encoding cannot be compared or printed as text.
check_not_bytes <- function(x, what) {
  if (is.character(x) && any(Encoding(x) == "bytes")) {
    input_error("%s in the \"bytes\" encoding (element %d); give it in UTF-8 or the native encoding",
                what, first_bad(Encoding(x) == "bytes"))
  }
  invisible(x)
}

# Row names, unless they are a data frame's automatic ones (the row numbers).
subject_names <- function(genotypes) {
  automatic <- if (is.data.frame(genotypes)) .row_names_info(genotypes) < 0L else is.null(rownames(genotypes))
  rows <- as.character(seq_len(nrow(genotypes)))
  if (automatic) return(rows)
  names <- enc2utf8(check_not_bytes(rownames(genotypes), "'genotypes' has a row name"))
  unnamed <- is.na(names) | names == ""
  names[unnamed] <- rows[unnamed]
  check_unique_subjects(names, unnamed)
  names
}

# Subjects are matched by name (to the rows of a trait's data, to other
# fits), so two rows of one name are refused rather than renamed: which of
# them a name means cannot be guessed. An unnamed row takes its row number,
# which must not be another row's name.
check_unique_subjects <- function(names, unnamed) {
  k <- anyDuplicated(names)
  if (!k) return(invisible())
  i <- match(names[k], names)
  rows <- c(i, k)
  if (any(unnamed[rows])) {
    input_error(paste(
      "'genotypes' row %d has no name and is named by its row number '%s', which row %d has as its name:",
      "name every row, or none"
    ), rows[unnamed[rows]][1L], names[k], rows[!unnamed[rows]][1L])
  }
  input_error(paste(
    "'genotypes' repeats subject name '%s' (rows %d and %d): subjects are matched by name, so give",
    "each row its own name (as make.unique(rownames(genotypes)) does), or rownames(genotypes) <- NULL"
  ), names[k], i, k)
}

count_marker_names <- function(names, n) {
  default <- paste0("M", seq_len(n))
  if (is.null(names)) return(default)
  names <- enc2utf8(names)
  unnamed <- is.na(names) | names == ""
  names[unnamed] <- default[unnamed]
  names
}

check_unique_markers <- function(markers, columns) {
  again <- duplicated(markers)
  if (any(again)) {
    k <- first_bad(again)
    input_error("'genotypes' repeats marker name '%s' (columns %d and %d)",
                markers[k], columns[match(markers[k], markers)], columns[k])
  }
}

# Names the cell at linear (column-major) index k of an n-row table.
cell_name <- function(k, n, markers, subjects, columns = seq_along(markers)) {
  i <- (k - 1L) %% n + 1L
  j <- (k - 1L) %/% n + 1L
  sprintf("marker '%s' (column %d), subject '%s' (row %d)", markers[j], columns[j], subjects[i], i)
}

subject_counts <- function(count, subjects) {
  n <- length(subjects)
  if (is.null(count)) return(rep.int(1L, n))
  if (!is.numeric(count)) input_error("'count' must be numeric, not %s", class(count)[1L])
  if (length(count) != n) {
    input_error("'count' has length %.0f but 'genotypes' has %d rows", length(count), n)
  }
  bad <- is.na(count) | !is.finite(count) | count != trunc(count) | count < 0
  if (any(bad)) {
    i <- first_bad(bad)
    input_error("'count' must hold whole numbers of 0 or more; element %d (subject '%s') is %s",
                i, subjects[i], format(count[i]))
  }
  big <- count > .Machine$integer.max
  if (any(big)) {
    i <- first_bad(big)
    input_error("'count' is %s at element %d (subject '%s'), above the largest count %d",
                format(count[i]), i, subjects[i], .Machine$integer.max)
  }
  as.integer(count)
}

# The count form's codes as an integer matrix, checked; named by subject
# and marker unless 'named' is FALSE (ld(), which names its pairs from
# 'markers'): then an integer matrix is the caller's own, uncopied.
count_matrix <- function(genotypes, markers, subjects, named = TRUE) {
  columns <- if (is.data.frame(genotypes)) genotypes else list(genotypes)
  numbers <- vapply(columns, function(x) {
    (is.numeric(x) || is.logical(x) && all(is.na(x))) && (is.matrix(genotypes) || is.null(dim(x)))
  }, NA)
  if (!all(numbers)) {
    j <- first_bad(!numbers)
    x <- columns[[j]]
    input_error("'genotypes' column %d ('%s') holds %s, not numbers; the count form takes 0, 1, 2 or NA%s",
                j, markers[j], if (!is.null(dim(x)) && !is.matrix(genotypes)) "a matrix"
                               else if (is.matrix(x)) typeof(x) else class(x)[1L],
                if (is.character(x) || is.factor(x)) " (allele labels take format = \"alleles\")" else "")
  }
  n <- nrow(genotypes)
  if (is.data.frame(genotypes)) {
    # Each column checked and converted as it is held, so that integer
    # columns are not made doubles and back; the first bad value in column
    # order is named, with its column, as doubles, as the table read as
    # doubles gives them.
    x <- lapply(genotypes, count_column)
    bad <- vapply(x, is.null, NA, USE.NAMES = FALSE)
    if (any(bad)) {
      j <- first_bad(bad)
      column <- as.double(genotypes[[j]])
      i <- first_bad_count(column)
      refuse_count(column[[i]], (j - 1) * n + i, column, n, markers, subjects)
    }
    x <- unlist(x, use.names = FALSE)
  } else {
    # Doubles are checked and converted in one pass; where that fails, and
    # for integers, the first bad value is looked for.
    converted <- if (is.double(genotypes)) count_integers(genotypes)
    x <- genotypes
    k <- if (is.null(converted)) first_bad_count(x) else 0
    if (k > 0) {
      j <- (k - 1L) %/% n + 1L
      refuse_count(x[[k]], k, x[(j - 1L) * n + seq_len(n)], n, markers, subjects)
    }
    if (!is.null(converted)) {
      x <- converted
      # x the one reference, so that naming it below copies nothing.
      converted <- NULL
    }
  }
  if (!named) {
    if (is.integer(x) && is.matrix(x)) return(x)
    # Other numbers are converted once, and shaped in place.
    x <- as.integer(x)
    dim(x) <- c(n, length(markers))
    return(x)
  }
  # An integer matrix named as the result would be is the result: no copy.
  named <- list(subjects, markers)
  if (is.integer(x) && is.matrix(x) && length(attributes(x)) == 2L && identical(dimnames(x), named)) {
    return(x)
  }
  # One copy with the names, where as.integer() and matrix() made two: an
  # integer matrix of other attributes is copied once as it gets its names
  # (R copies a shared object before changing its attributes), other
  # numbers are converted once and named in place.
  if (!(is.integer(x) && is.matrix(x))) x <- as.integer(x)
  attributes(x) <- list(dim = c(n, length(markers)), dimnames = named)
  x
}

# The error of a value outside 0, 1, 2 at cell k (column-major) of an
# n-row table.
refuse_count <- function(value, k, column, n, markers, subjects) {
  hint <- numeric_id_hint(column, (k - 1) %/% n + 1)
  input_error("'genotypes' holds %s at %s; the count form takes 0, 1, 2 or NA%s",
              format(value), cell_name(k, n, markers, subjects),
              if (nzchar(hint)) hint else count_code_hint(value, column))
}

# What a value outside 0, 1, 2 probably means, from the value and the rest
# of its column, and how to recode it.
count_code_hint <- function(value, column) {
  column <- column[!is.na(column)]
  if (value == -9) {
    return(paste("; -9 is PLINK's code for a missing genotype: recode it as NA,",
                 "as in genotypes[genotypes == -9] <- NA"))
  }
  # Coded 1, 2, 3, a column's 0s are its missing genotypes, rarer than its
  # 3s as a rule; a column of counts with more 0s than 3s holds a stray 3,
  # which that recoding would make a genotype and its 0s missing.
  if (value == 3 && all(column %in% 0:3) && sum(column == 3) >= sum(column == 0)) {
    return(paste("; a column of 1, 2 and 3 probably codes the three genotypes as 1, 2, 3 (0 for missing):",
                 "recode it as in x[x == 0] <- NA; x - 1"))
  }
  if (is.finite(value) && value > 0 && value < 2 && value != trunc(value)) {
    return("; dosages (expected counts) are not genotypes: give the called genotypes, 0, 1 or 2")
  }
  ""
}

# Labels of the uncounted and the counted allele of every marker.
count_allele_labels <- function(alleles, markers) {
  m <- length(markers)
  if (is.null(alleles)) return(stats::setNames(rep.int(list(c("0", "1")), m), markers))
  if (is.matrix(alleles) || is.data.frame(alleles)) {
    if (ncol(alleles) != 2L) {
      input_error("'alleles' must have two columns, the uncounted and the counted allele; it has %d",
                  ncol(alleles))
    }
    named <- if (is.data.frame(alleles)) .row_names_info(alleles) > 0L else !is.null(rownames(alleles))
    keys <- if (named) rownames(alleles)
    # Rows of a subset of a map keep their numbers as row names ("1", "2",
    # ...): numbers that name no marker are row numbers, not names.
    if (named && all(grepl("^[0-9]+$", keys)) && !any(keys %in% markers)) keys <- NULL
    columns <- if (is.data.frame(alleles)) list(alleles[[1L]], alleles[[2L]]) else list(alleles[, 1L], alleles[, 2L])
    labels <- vapply(columns, function(x) is.character(x) || is.factor(x), NA)
    if (!all(labels)) {
      input_error("'alleles' must hold character labels; column %d holds %s",
                  first_bad(!labels), class(columns[[first_bad(!labels)]])[1L])
    }
    uncounted <- as.character(columns[[1L]])
    counted <- as.character(columns[[2L]])
  } else if (is.list(alleles)) {
    pairs <- vapply(alleles, function(a) (is.character(a) || is.factor(a)) && length(a) == 2L, NA)
    if (!all(pairs)) {
      input_error("'alleles' must give two character labels per marker; element %d does not",
                  first_bad(!pairs))
    }
    keys <- names(alleles)
    uncounted <- vapply(alleles, function(a) as.character(a)[1L], "", USE.NAMES = FALSE)
    counted <- vapply(alleles, function(a) as.character(a)[2L], "", USE.NAMES = FALSE)
  } else {
    input_error("'alleles' must be a two-column matrix or data frame, or a list of two labels per marker, not %s",
                class(alleles)[1L])
  }
  order <- allele_rows(keys, markers, length(uncounted))
  check_not_bytes(c(uncounted, counted), "'alleles' holds a label")
  uncounted <- enc2utf8(uncounted)[order]
  counted <- enc2utf8(counted)[order]
  bad <- is.na(uncounted) | is.na(counted) | uncounted == "" | counted == "" | uncounted == counted
  if (any(bad)) {
    j <- first_bad(bad)
    input_error("'alleles' must give two distinct labels for each marker; marker '%s' has %s",
                markers[j], paste(encodeString(c(uncounted[j], counted[j]), quote = "\""), collapse = " and "))
  }
  stats::setNames(Map(c, uncounted, counted, USE.NAMES = FALSE), markers)
}

# Which element of 'alleles' belongs to each marker: by name when named
# (a map of more markers than the genotypes have gives the rows needed),
# otherwise in order.
allele_rows <- function(keys, markers, n_given) {
  if (is.null(keys)) {
    if (n_given != length(markers)) {
      input_error("'alleles' gives the alleles of %d markers but 'genotypes' has %d", n_given, length(markers))
    }
    return(seq_along(markers))
  }
  keys <- enc2utf8(keys)
  again <- duplicated(keys)
  if (any(again)) input_error("'alleles' names marker '%s' twice", keys[first_bad(again)])
  at <- match(markers, keys)
  if (anyNA(at)) input_error("'alleles' lacks marker '%s'", markers[first_bad(is.na(at))])
  at
}
