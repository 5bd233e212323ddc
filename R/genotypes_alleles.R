# The allele form of read_genotypes(): two adjacent columns per marker, each
# holding one of the subject's two alleles as a label.

# allele1, allele2 (subjects x markers), n_alleles and the labels (a list
# named by marker) of an allele-form table. A marker where every subject is
# missing is refused, naming every such marker, unless 'empty' is "keep"
# (a scan refuses it only in the windows that hold it): it then has no
# alleles.
allele_form <- function(genotypes, subjects, empty = "stop") {
  n_markers <- ncol(genotypes) %/% 2L
  markers <- allele_marker_names(colnames(genotypes), n_markers)
  check_unique_markers(markers, 2L * seq_len(n_markers) - 1L)
  column <- if (is.data.frame(genotypes)) function(j) genotypes[[j]] else function(j) unname(genotypes[, j])
  n <- nrow(genotypes)
  allele1 <- allele2 <- matrix(NA_integer_, n, n_markers)
  labels <- vector("list", n_markers)
  for (m in seq_len(n_markers)) {
    at <- c(2L * m - 1L, 2L * m)
    where <- function(i, j) {
      sprintf("marker '%s' (column %d), subject '%s' (row %d)", markers[m], at[j], subjects[i], i)
    }
    marker <- allele_pair(allele_labels(column(at[1L]), at[1L], where, 1L),
                          allele_labels(column(at[2L]), at[2L], where, 2L))
    allele1[, m] <- marker$allele1
    allele2[, m] <- marker$allele2
    labels[[m]] <- marker$labels
  }
  none <- which(lengths(labels) == 0L)
  if (length(none) && empty == "stop") {
    input_error("'genotypes' has no allele at %s %s: every subject is missing there",
                if (length(none) > 1L) "markers" else "marker",
                paste(sprintf("'%s' (columns %d and %d)", markers[none], 2L * none - 1L, 2L * none),
                      collapse = ", "))
  }
  list(allele1 = allele1, allele2 = allele2, counts = NULL,
       n_alleles = lengths(labels), alleles = stats::setNames(labels, markers))
}

# Marker names of the allele form. The two columns of a marker, named for
# instance rs1.1 and rs1.2, rs1_a and rs1_b, or rs1a and rs1b, give their
# longest common prefix with any trailing separators (".", "_", "-", space)
# removed: rs1. A pair whose prefix is then empty, or that has no names,
# gives M<m> for the m-th marker.
allele_marker_names <- function(names, n_markers) {
  default <- paste0("M", seq_len(n_markers))
  if (is.null(names)) return(default)
  names <- enc2utf8(names)
  first <- names[2L * seq_len(n_markers) - 1L]
  second <- names[2L * seq_len(n_markers)]
  prefix <- vapply(seq_len(n_markers), function(m) common_prefix(first[m], second[m]), "")
  prefix <- sub("[._ -]+$", "", prefix)
  prefix[prefix == ""] <- default[prefix == ""]
  prefix
}

common_prefix <- function(a, b) {
  if (is.na(a) || is.na(b)) return("")
  a_chars <- strsplit(a, "")[[1L]]
  b_chars <- strsplit(b, "")[[1L]]
  n <- min(length(a_chars), length(b_chars))
  same <- a_chars[seq_len(n)] == b_chars[seq_len(n)]
  paste(a_chars[seq_len(match(FALSE, same, nomatch = n + 1L) - 1L)], collapse = "")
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
