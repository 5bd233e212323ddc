# The string form of read_genotypes(): one column per marker of genotype
# strings, split into the two allele columns of each marker and coded as
# the allele form codes them.
#
# A string is read as the first of these that it is (spaces around an
# allele are dropped):
#   NA                                    missing;
#   two alleles around "/" or "|"         "0/1", "1|0", "A/G", "A|G", "AT/A";
#   two characters                        "AG", "CC": single-letter alleles;
#   ".", "-" or "0"                       missing (0 only where alleles are
#                                         letters, below).
# Phase is not kept: "1|0" is read as "0/1". Of the alleles, "." is missing
# everywhere ("./.", ".|."), and "-" too ("--", as arrays export a failed
# call). In a marker whose alleles are all whole numbers (VCF's allele
# indices) 0 is an allele, the reference, and the alleles sort as numbers
# (so "10" after "2"); in a marker of letters "0" is a missing allele, as in
# PLINK ("00", "0/0"). A genotype with one allele missing ("./1") is
# missing, as in the allele form. Any number of alleles per marker.
string_form <- function(genotypes, markers, subjects, empty = "stop") {
  n <- nrow(genotypes)
  x <- genotype_strings(genotypes, markers, subjects)
  split <- split_genotype_strings(x, n, markers, subjects)
  first <- matrix(split$first, n)
  second <- matrix(split$second, n)
  # Whole numbers, looked up among the distinct alleles only.
  distinct <- unique(c(first, second))
  is_whole <- grepl("^(0|[1-9][0-9]*)$", distinct)
  whole <- function(a) is.na(a) | is_whole[match(a, distinct)]
  numbers <- colSums(!(whole(first) & whole(second))) == 0
  check_one_kind(x, first, second, is_whole[match(first, distinct)], is_whole[match(second, distinct)],
                 markers, subjects)
  # A lone "0" is one allele in a marker of numbers, not a missing call.
  lone_zero <- matrix(split$lone & x == "0", n) & rep(numbers, each = n)
  if (any(lone_zero)) {
    input_error("'genotypes' holds \"0\" at %s, one allele where a genotype takes two (\"0/0\")%s",
                cell_name(first_bad(lone_zero), n, markers, subjects), haploid_hint("0"))
  }
  zero <- (first == "0" | second == "0") & rep(!numbers, each = n)
  first[which(zero)] <- NA_character_
  second[which(zero)] <- NA_character_
  g <- code_markers(markers, n, sprintf("column %d", seq_along(markers)), function(m) {
    if (numbers[m]) list(as.double(first[, m]), as.double(second[, m])) else list(first[, m], second[, m])
   }, empty)
  check_allele_case(g$alleles, markers, sprintf("column %d", seq_along(markers)))
  g
}

# Every cell as a string in UTF-8, column by column; factors give their
# labels and columns of NA alone missing strings.
genotype_strings <- function(genotypes, markers, subjects) {
  x <- if (is.data.frame(genotypes)) {
    unlist(lapply(genotypes, as.character), use.names = FALSE)
  } else {
    as.vector(as.character(genotypes))
  }
  bytes <- !is.na(x) & Encoding(x) == "bytes"
  if (any(bytes)) {
    input_error("'genotypes' holds a string in the \"bytes\" encoding at %s; give it in UTF-8 or the native encoding",
                cell_name(first_bad(bytes), nrow(genotypes), markers, subjects))
  }
  x <- enc2utf8(x)
  distinct <- unique(x)
  trimws(distinct)[match(x, distinct)]
}

# The two alleles of every string (NA for a missing one), and which strings
# were a lone character. Malformed strings stop with what is wrong. A table
# holds few distinct strings ("0/0", "0/1", ...): they are split once each.
split_genotype_strings <- function(x, n, markers, subjects) {
  distinct <- unique(x)
  at <- match(x, distinct)
  s <- split_distinct(distinct)
  bad <- s$bad[at]
  if (any(bad)) {
    k <- first_bad(bad)
    value <- encodeString(x[k], quote = "\"")
    where <- cell_name(k, n, markers, subjects)
    i <- at[k]
    if (s$fields[i]) {
      input_error(paste(
        "'genotypes' holds %s at %s: a genotype with VCF FORMAT fields after it (\"GT:DP:GQ\"); keep only",
        "the GT field, the part before the first \":\", as in sub(\":.*\", \"\", x)"
      ), value, where)
    }
    if (identical(distinct[i], "NA")) {
      input_error("'genotypes' holds \"NA\" at %s, the text and not a missing value; give a missing genotype as NA or \"./.\"",
                  where)
    }
    if (!nzchar(distinct[i])) {
      input_error("'genotypes' holds an empty string at %s; give a missing genotype as NA or \"./.\"", where)
    }
    if (s$malformed[i]) {
      input_error("'genotypes' holds %s at %s; a genotype string takes two alleles around one separator, as \"A/G\" or \"0|1\"",
                  value, where)
    }
    if (s$lone[i] && grepl("^[0-9]$", distinct[i])) {
      input_error("'genotypes' holds %s at %s, one allele where a genotype takes two (\"%s/%s\")%s", value, where,
                  distinct[i], distinct[i], haploid_hint(distinct[i]))
    }
    if (s$lone[i]) {
      input_error(paste(
        "'genotypes' holds %s at %s, one allele where a genotype takes two; two columns per marker, one",
        "allele each, take format = \"alleles\""
      ), value, where)
    }
    input_error(paste(
      "'genotypes' holds %s at %s; without a separator a genotype string is two single-letter alleles,",
      "as \"AG\": write longer alleles around \"/\", as \"A/CG\""
    ), value, where)
  }
  list(first = s$first[at], second = s$second[at], lone = s$lone[at])
}

# The split of distinct strings, with the kinds of fault found.
split_distinct <- function(x) {
  given <- !is.na(x)
  at <- regexpr("[/|]", x)
  separated <- given & at > 0L
  width <- nchar(x)
  pair <- given & !separated & width == 2L
  lone <- given & !separated & width == 1L
  first <- second <- rep(NA_character_, length(x))
  first[separated] <- trimws(substr(x[separated], 1L, at[separated] - 1L))
  second[separated] <- trimws(substring(x[separated], at[separated] + 1L))
  first[pair] <- substr(x[pair], 1L, 1L)
  second[pair] <- substr(x[pair], 2L, 2L)
  first[lone] <- second[lone] <- x[lone]
  malformed <- separated & (first == "" | second == "" | grepl("[/|]", second))
  # A VCF call keeps its FORMAT fields after ":" ("0/1:35:99"); the text
  # "NA" is not the two alleles N and A but a missing value written out.
  fields <- given & grepl(":", x, fixed = TRUE)
  bad <- malformed | fields | given & x == "NA" | given & !separated & !pair & !(lone & x %in% c(".", "-", "0"))
  missing <- function(a) is.na(a) | a == "." | a == "-"
  gone <- missing(first) | missing(second)
  first[gone] <- second[gone] <- NA_character_
  list(first = first, second = second, lone = lone, malformed = malformed, fields = fields, bad = bad)
}

# A lone digit is how VCF writes a haploid call (chromosome X or Y in
# males, mitochondria): a genotype here has two alleles.
haploid_hint <- function(value) {
  sprintf(paste(
    "; \"%s\" looks like a haploid VCF call (chromosome X or Y in males, mitochondria), and genotypes",
    "here are diploid: leave haploid markers out, or write a haploid call as its homozygote only where",
    "that is meant"
  ), value)
}

# A marker's alleles are all whole numbers (VCF's allele indices, 0 the
# reference) or all labels, where "0" is missing (PLINK). A marker holding
# both (a stray "*/1", "A/1" or "N/N" among "0/1" calls) is refused, naming
# the first call of the rarer kind: reading it either way would turn the
# other calls' "0" into something they do not mean.
check_one_kind <- function(x, first, second, whole1, whole2, markers, subjects) {
  n <- nrow(first)
  number <- function(a, w) !is.na(a) & w & a != "0"
  label <- function(a, w) !is.na(a) & !w
  numbers <- matrix(number(first, whole1) | number(second, whole2), n)
  labels <- matrix(label(first, whole1) | label(second, whole2), n)
  mixed <- colSums(numbers) > 0 & colSums(labels) > 0
  if (!any(mixed)) return(invisible())
  j <- first_bad(mixed)
  odd_labels <- sum(labels[, j]) <= sum(numbers[, j])
  odd <- if (odd_labels) labels[, j] else numbers[, j]
  usual <- if (odd_labels) numbers[, j] else labels[, j]
  if (any(usual & !odd)) usual <- usual & !odd
  i <- first_bad(odd)
  input_error(paste(
    "'genotypes' holds %s at %s, in a marker whose other calls, as %s, hold %s: a marker's alleles are",
    "all whole numbers (VCF's allele indices) or all labels (letters), not both; recode the call or",
    "give it as NA"
  ), encodeString(x[(j - 1L) * n + i], quote = "\""), cell_name((j - 1L) * n + i, n, markers, subjects),
  encodeString(x[(j - 1L) * n + first_bad(usual)], quote = "\""),
  if (odd_labels) "allele numbers" else "letters")
}
