# The allele form of read_genotypes(): two adjacent columns per marker, each
# holding one of the subject's two alleles as a label.

# allele1, allele2 (subjects x markers), n_alleles and the labels (a list
# named by marker) of an allele-form table. 'empty' as for code_markers().
allele_form <- function(genotypes, subjects, empty = "stop") {
  n_markers <- ncol(genotypes) %/% 2L
  markers <- allele_marker_names(colnames(genotypes), n_markers)
  check_unique_markers(markers, 2L * seq_len(n_markers) - 1L)
  column <- if (is.data.frame(genotypes)) function(j) genotypes[[j]] else function(j) unname(genotypes[, j])
  first <- 2L * seq_len(n_markers) - 1L
  code_markers(markers, nrow(genotypes), sprintf("columns %d and %d", first, first + 1L), function(m) {
    at <- c(2L * m - 1L, 2L * m)
    where <- function(i, j) {
      sprintf("marker '%s' (column %d), subject '%s' (row %d)", markers[m], at[j], subjects[i], i)
    }
    list(allele_labels(column(at[1L]), at[1L], where, 1L), allele_labels(column(at[2L]), at[2L], where, 2L))
  }, empty)
}

# The allele codes of every marker, from values(m): marker m's two vectors
# of allele values (numbers or labels), one per allele of each subject.
# 'columns' names each marker's columns for the messages. A marker where
# every subject is missing is refused, naming every such marker, unless
# 'empty' is "keep" (a scan refuses it only in the windows that hold it):
# it then has no alleles.
code_markers <- function(markers, n, columns, values, empty = "stop") {
  n_markers <- length(markers)
  allele1 <- allele2 <- matrix(NA_integer_, n, n_markers)
  labels <- vector("list", n_markers)
  for (m in seq_len(n_markers)) {
    x <- values(m)
    marker <- allele_pair(x[[1L]], x[[2L]])
    allele1[, m] <- marker$allele1
    allele2[, m] <- marker$allele2
    labels[[m]] <- marker$labels
  }
  none <- which(lengths(labels) == 0L)
  if (length(none) && empty == "stop") {
    input_error("'genotypes' has no allele at %s %s: every subject is missing there",
                if (length(none) > 1L) "markers" else "marker",
                paste(sprintf("'%s' (%s)", markers[none], columns[none]), collapse = ", "))
  }
  list(allele1 = allele1, allele2 = allele2, counts = NULL,
       n_alleles = lengths(labels), alleles = stats::setNames(labels, markers))
}

# Alleles of one marker of genotype strings that differ only in case ("A"
# and "a") are almost surely one base typed two ways; read as two, they
# would split its haplotypes. Refused, naming the marker and the labels.
# (The allele form takes labels as given: there any string is a label.)
check_allele_case <- function(labels, markers, columns) {
  clash <- vapply(labels, function(a) anyDuplicated(toupper(a)) > 0L, NA)
  if (!any(clash)) return(invisible())
  m <- first_bad(clash)
  a <- labels[[m]]
  same <- a[toupper(a) == toupper(a[anyDuplicated(toupper(a))])]
  input_error(paste(
    "'genotypes' marker '%s' (%s) has alleles that differ only in case (%s): give every allele in",
    "one case, as with toupper()"
  ), markers[m], columns[m], paste(encodeString(same, quote = "\""), collapse = " and "))
}

# Marker names of the allele form. The two columns of a marker share a
# stem once a suffix is removed: the first ends in 1, a or A and the second
# in 2, b or B, after an optional separator (".", "_", "-" or space), as in
# rs1.1 and rs1.2, rs1_a and rs1_b, rs1a and rs1b, rs1A and rs1B; the stem,
# without trailing separators, names the marker. Two equal names name
# their marker, and so do a name and that name with ".1" added (as
# read.csv() makes a repeated column name unique: rs1 and rs1.1). Default
# names name no marker, and the columns pair in order as markers M1, M2,
# ...: no names, a pair of empty names, and names that are all V1, V2, ...
# (read.table(), as.data.frame() of a matrix), all X1, X2, ...
# (data.frame() of a matrix) or all bare numbers. Any other pair of names
# is an error naming both.
allele_marker_names <- function(names, n_markers) {
  default <- paste0("M", seq_len(n_markers))
  if (is.null(names)) return(default)
  names <- enc2utf8(names)
  names[is.na(names)] <- ""
  if (all(grepl("^V[0-9]+$", names)) || all(grepl("^X[0-9]+$", names)) || all(grepl("^[0-9]+$", names))) {
    return(default)
  }
  first <- names[2L * seq_len(n_markers) - 1L]
  second <- names[2L * seq_len(n_markers)]
  stems <- suffix_stems(first, second)
  same <- first == second | second == paste0(first, ".1")
  stems[same] <- first[same]
  unnamed <- first == "" & second == ""
  stems[unnamed] <- default[unnamed]
  bad <- is.na(stems) | stems == ""
  if (any(bad)) {
    m <- first_bad(bad)
    input_error(paste(
      "'genotypes' columns %d and %d (%s and %s) do not name one marker: in the allele form the two",
      "columns of a marker share a name once a suffix (.1/.2, _1/_2, 1/2, a/b, _a/_b, A/B, ...) is",
      "removed; one column per marker of genotype strings such as \"A/G\" takes format = \"strings\""
    ), 2L * m - 1L, 2L * m, encodeString(first[m], quote = "'"), encodeString(second[m], quote = "'"))
  }
  stems
}

# The common stem of each pair of names that end in a suffix pair (1/2,
# a/b, A/B), with trailing separators removed; NA where they do not.
suffix_stems <- function(first, second) {
  width1 <- nchar(first)
  width2 <- nchar(second)
  stem1 <- substr(first, 1L, width1 - 1L)
  suffixes <- paste0(substring(first, width1), substring(second, width2))
  paired <- width1 > 1L & stem1 == substr(second, 1L, width2 - 1L) & suffixes %in% c("12", "ab", "AB")
  stems <- sub("[._ -]+$", "", stem1)
  stems[!paired] <- NA_character_
  stems
}

# One column's values, checked: whole numbers (a double vector) or labels (a
# character vector in UTF-8); NA stays NA. A column of NA alone is numeric.
allele_labels <- function(x, column, where, j) {
  if (!is.null(dim(x))) input_error("'genotypes' column %d holds a matrix, not allele labels", column)
  if (is.factor(x)) x <- as.character(x)
  if (is.logical(x)) {
    if (all(is.na(x))) return(rep(NA_real_, length(x)))
    input_error(paste(
      "'genotypes' column %d holds TRUE/FALSE, not allele labels (%s); a column of T alleles read",
      "by read.table() becomes logical: read it with colClasses = \"character\""
    ), column, where(first_bad(!is.na(x)), j))
  }
  if (is.numeric(x)) {
    bad <- !is.na(x) & (!is.finite(x) | x != trunc(x))
    if (any(bad)) {
      i <- first_bad(bad)
      input_error("'genotypes' holds %s at %s; numbers as allele labels must be whole",
                  format(x[i]), where(i, j))
    }
    return(as.double(x) + 0) # + 0 makes -0 into 0
  }
  if (!is.character(x)) {
    input_error("'genotypes' column %d holds %s, not allele labels (character, factor or whole numbers)",
                column, class(x)[1L])
  }
  bytes <- Encoding(x) == "bytes"
  if (any(bytes)) {
    input_error("'genotypes' holds a label in the \"bytes\" encoding at %s; give it in UTF-8 or the native encoding",
                where(first_bad(bytes), j))
  }
  strings <- grepl("[/|]", x, useBytes = TRUE)
  if (any(strings)) {
    i <- first_bad(strings)
    input_error(paste(
      "'genotypes' holds the genotype string %s at %s, where the allele form takes one allele;",
      "one column per marker of genotype strings takes format = \"strings\""
    ), encodeString(x[i], quote = "\""), where(i, j))
  }
  empty <- !is.na(x) & x == ""
  if (any(empty)) {
    input_error("'genotypes' holds an empty label at %s; give missing alleles as NA", where(first_bad(empty), j))
  }
  enc2utf8(x)
}

# Allele indices of one marker from its two columns of values. The alleles
# are the distinct values, sorted: numbers numerically, labels byte by byte
# (radix sorting ignores the locale). Numbers beside labels become labels.
allele_pair <- function(x1, x2) {
  if (is.character(x1) != is.character(x2)) {
    x1 <- number_labels(x1)
    x2 <- number_labels(x2)
  }
  missing <- is.na(x1) | is.na(x2)
  labels <- sort(unique(c(x1[!missing], x2[!missing])), method = "radix")
  a <- match(x1, labels)
  b <- match(x2, labels)
  a[missing] <- NA_integer_
  b[missing] <- NA_integer_
  list(allele1 = pmin(a, b), allele2 = pmax(a, b), labels = number_labels(labels))
}

number_labels <- function(x) {
  if (is.character(x)) return(x)
  out <- sprintf("%.0f", x)
  out[is.na(x)] <- NA_character_
  out
}
