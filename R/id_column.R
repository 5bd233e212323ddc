# A column of subject names left among the genotype columns (a data frame
# read from a file whose first column is the subject's ID). Its values are
# text, every one present and distinct, and none is written as a genotype
# (no "/" or "|", not two letters): at 5 subjects or more no marker's
# genotypes are all distinct, and a column named as an ID needs only 2.

id_column_names <- "^(f?iid|id|ids|subject|subjects|subject_id|sample|samples|sample_id|individual|name|names)$"

looks_like_ids <- function(x, name) {
  if (!is.character(x) && !is.factor(x)) return(FALSE)
  n <- length(x)
  if (n < 2L || n < 5L && !grepl(id_column_names, name, ignore.case = TRUE)) return(FALSE)
  # A genotype column repeats a value within its first few rows, where
  # anyDuplicated() stops; a factor of fewer levels than rows repeats one.
  if (is.factor(x) && nlevels(x) < n || anyDuplicated(x) || anyNA(x)) return(FALSE)
  x <- as.character(x)
  !any(grepl("[/|]", x, useBytes = TRUE)) && !all(nchar(x, "bytes") == 2L)
}

# The first such column of a table with other columns is refused with how
# to make it the row names.
refuse_id_column <- function(genotypes, kinds, markers) {
  if (ncol(genotypes) < 2L) return(invisible())
  for (j in which(kinds %in% c("strings", "other"))) {
    x <- genotype_column(genotypes, j)
    if (!looks_like_ids(x, markers[j])) next
    fix <- if (is.data.frame(genotypes)) {
      sprintf("genotypes <- data.frame(genotypes[-%d], row.names = genotypes[[%d]], check.names = FALSE)", j, j)
    } else {
      sprintf("genotypes <- `rownames<-`(genotypes[, -%d], genotypes[, %d])", j, j)
    }
    input_error(paste(
      "'genotypes' column %d ('%s') looks like subject names (%d distinct values such as %s), not genotypes:",
      "make it the row names and leave it out of the columns, with %s"
    ), j, markers[j], length(x), encodeString(as.character(x[1L]), quote = "\""), fix)
  }
  invisible()
}

# Row names that read as marker names (rs123, snp01, chr1:12345, 1_12345)
# while the column names do not: the table is probably markers by
# subjects, whatever its size.
marker_name_pattern <- "^((rs|snp|ss|SNP|RS)[0-9]+|(chr)?[0-9XYMT]{1,2}[:_][0-9]+)"

warn_transposed_names <- function(subjects, markers) {
  if (is.null(subjects) || length(subjects) < 2L) return(invisible())
  # The first hundred of each decide: a million names would cost more
  # than a small fit.
  rows <- mean(grepl(marker_name_pattern, utils::head(subjects, 100L), useBytes = TRUE))
  cols <- mean(grepl(marker_name_pattern, utils::head(markers, 100L), useBytes = TRUE))
  if (rows >= 0.9 && cols < 0.1) {
    input_warning(paste(
      "'genotypes' has row names that look like marker names (%s, ...) and column names that do not (%s, ...):",
      "genotypes take one row per subject and one column per marker; if its rows are markers, give t(genotypes)"
    ), encodeString(subjects[1L], quote = "'"), encodeString(markers[1L], quote = "'"))
  }
  invisible()
}

# A column of the count form that holds a value beyond 2 and whose values
# are distinct whole numbers, every one present, at 5 subjects or more:
# subject numbers, not genotypes. Only asked of a column already refused,
# so a valid table pays nothing for it.
numeric_id_hint <- function(column, j) {
  n <- length(column)
  if (n < 5L || anyNA(column) || any(column != trunc(column)) || anyDuplicated(column)) return("")
  sprintf(paste0("; column %d holds %d distinct whole numbers, like subject numbers, not genotypes: make them ",
                 "the row names and leave the column out, with rownames(genotypes) <- genotypes[, %d]; ",
                 "genotypes <- genotypes[, -%d, drop = FALSE]"), j, n, j, j)
}
