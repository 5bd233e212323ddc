# Which form a table of one column per marker is read in, and the mistakes
# of form that are read with a warning or refused with what to do.

read_genotypes <- tolvane:::read_genotypes

# The form read and the warning given (NA for none), or the error.
read_outcome <- function(x, ...) {
  warning <- NA_character_
  g <- tryCatch(
    withCallingHandlers(read_genotypes(x, ...), tolvane_input_warning = function(w) {
      warning <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    }),
    tolvane_input_error = function(e) e
  )
  if (inherits(g, "error")) return(list(error = conditionMessage(g)))
  list(format = g$format, warning = warning, counts = g$counts)
}

test_that("columns are recognised in the documented order: counts, counts as text, strings", {
  num <- c(0, 1, 2, NA)
  # Each case: one column (a data frame of it), then the form read and a
  # pattern of the warning (NA: none) or, for a refusal, of the error.
  cases <- list(
    "numbers" = list(num, "counts", NA),
    "NA alone beside numbers" = list(data.frame(a = num, b = NA), "counts", NA),
    "text of 0, 1, 2 and NA" = list(c("0", "1", "2", NA), "counts", "counts as text .* column 1 \\('a'\\)"),
    "text of 0 and 2 only" = list(c("0", "2", "2", "0"), "counts", "counts as text"),
    "text with a separator" = list(c("0/1", "1/1", "0|0", NA), "strings", NA),
    "text with letters" = list(c("AG", "GG", "AA", NA), "strings", NA),
    "factor of strings" = list(factor(c("A/G", "G/G", NA, "A/A")), "strings", NA),
    "text of -9" = list(c("0", "1", "-9", "2"), "error", "holds -9 at marker 'a'.*PLINK's code for a missing genotype"),
    "text of 1, 2, 3" = list(c("1", "2", "3", "1"), "error", "holds 3 at .*1, 2, 3 \\(0 for missing\\)"),
    "text of single letters" = list(c("A", "G", "G", "A"), "error", "holds \"A\" at .*one allele.*format = \"alleles\""),
    "factor of counts" = list(factor(c(0, 2, 1, NA)), "error",
                              "column 1 \\('a'\\) is a factor.*as.numeric\\(as.character\\(x\\)\\)")
  )
  for (what in names(cases)) {
    case <- cases[[what]]
    x <- if (is.data.frame(case[[1]])) case[[1]] else data.frame(a = case[[1]], stringsAsFactors = FALSE)
    out <- read_outcome(x)
    if (case[[2]] == "error") {
      expect_match(out$error, case[[3]], label = what)
    } else {
      expect_identical(out$format, case[[2]], label = what)
      if (is.na(case[[3]])) expect_identical(out$warning, NA_character_, label = what)
      else expect_match(out$warning, case[[3]], label = what)
    }
  }
})

test_that("counts as text read as the numbers they show, with one warning, and only once valid", {
  m <- matrix(c(0, 1, 2, NA, 2, 2, 1, 0), 4, dimnames = list(NULL, c("rs1", "rs2")))
  text <- `storage.mode<-`(m, "character")
  out <- read_outcome(text)
  expect_identical(out$counts, read_genotypes(m)$counts)
  expect_match(out$warning, "counts as text .* in 2 columns, the first column 1 \\('rs1'\\).*as.numeric\\(\\)")
  df <- data.frame(rs1 = m[, 1], rs2 = text[, 2], stringsAsFactors = FALSE)
  out <- read_outcome(df)
  expect_identical(out$counts, read_genotypes(m)$counts)
  expect_match(out$warning, "in column 2 \\('rs2'\\)")
  # Text that is not a valid count is refused as such, without the warning
  # that it was read.
  expect_warning(expect_error(read_genotypes(replace(text, 2, "5")), "holds 5 at marker 'rs1'",
                              class = "tolvane_input_error"), NA)
  # The warning is classed, so that it can be muffled alone.
  expect_warning(read_genotypes(text), class = "tolvane_input_warning")
})

test_that("codes of other programs mistaken for counts say what they mean and how to recode", {
  cases <- list(
    "PLINK's -9" = list(cbind(rs1 = c(0, 1, -9, 2)), "error",
                        "holds -9 at marker 'rs1' \\(column 1\\), subject '3'.*recode it as NA"),
    "1/2/3 coding" = list(cbind(rs1 = c(1, 2, 3, 0)), "error",
                          "holds 3 .*codes the three genotypes as 1, 2, 3 \\(0 for missing\\).*x - 1"),
    "a 3 among counts is only out of range" = list(cbind(rs1 = c(3, 2, 1, 5)), "error", "holds 3 at .*or NA$"),
    "a stray 3 among more 0s" = list(cbind(rs1 = c(0, 1, 2, 0, 3, 0, NA)), "error", "holds 3 at .*or NA$"),
    "dosages" = list(cbind(rs1 = c(0, 0.93, 2, 1)), "error", "holds 0.93 .*dosages"),
    "1/2 allele columns .1/.2" = list(cbind(a.1 = c(1, 2, 1), a.2 = c(2, 2, 0), b.1 = 1, b.2 = 2), "counts",
                                      "columns 1 and 2 \\('a.1' and 'a.2'\\).*PLINK's 1/2 allele codes.*format = \"alleles\""),
    "1/2 allele columns _a/_b, one marker" = list(cbind(rs1_a = c(1, 2, 1), rs1_b = c(2, 2, 1)), "counts",
                                                  "'rs1_a' and 'rs1_b'"),
    "two markers named snp1, snp2" = list(cbind(snp1 = c(1, 2, 1), snp2 = c(2, 2, 1)), "counts", NA),
    "default names V1, V2, ..." = list(as.data.frame(matrix(c(1, 2, 1, 0), 2)), "counts", NA),
    "names of markers that share no stem" = list(cbind(rs1.1 = 0:2, rs2.2 = 0:2), "counts", NA)
  )
  for (what in names(cases)) {
    case <- cases[[what]]
    out <- read_outcome(case[[1]])
    if (case[[2]] == "error") {
      expect_match(out$error, case[[3]], label = what)
    } else {
      expect_identical(out$format, "counts", label = what)
      if (is.na(case[[3]])) expect_identical(out$warning, NA_character_, label = what)
      else expect_match(out$warning, case[[3]], label = what)
    }
  }
})

test_that("a factor matrix is refused as a factor, with the conversion", {
  f <- factor(c(0, 1, 2, 1))
  dim(f) <- c(2, 2)
  msg <- "'genotypes' is a factor matrix.*codes are not its labels.*as.numeric\\(as.character\\(genotypes\\)\\)"
  expect_error(read_genotypes(f), msg, class = "tolvane_input_error")
  expect_error(estimate_haplotypes(f), msg, class = "tolvane_input_error")
  expect_error(ld(f), msg, class = "tolvane_input_error")
  # The conversion it gives reads as the counts the labels show.
  genotypes <- f
  fixed <- array(as.numeric(as.character(genotypes)), dim(genotypes), dimnames(genotypes))
  expect_identical(unname(read_genotypes(fixed)$counts), matrix(c(0L, 1L, 2L, 1L), 2))
})

test_that("a table that looks transposed warns by the documented rule", {
  # Fewer than 20 rows and at least ten times as many markers.
  dims <- list(c(5, 503, TRUE), c(19, 190, TRUE), c(1, 10, TRUE), c(19, 189, FALSE), c(20, 200, FALSE),
               c(1, 2, FALSE), c(3, 29, FALSE))
  for (d in dims) {
    m <- matrix(rep(0:1, length.out = d[1] * d[2]), d[1], d[2])
    out <- read_outcome(m)
    if (d[3]) {
      expect_match(out$warning, sprintf("has %d rows? and %d markers.*one row per subject.*t\\(genotypes\\)", d[1], d[2]),
                   label = paste(d[1:2], collapse = " x "))
    } else {
      expect_identical(out$warning, NA_character_, label = paste(d[1:2], collapse = " x "))
    }
  }
  # A real data set's size: the rule alone, without building the matrix.
  expect_warning(tolvane:::warn_transposed(2500L, 10000L), NA)
  # The allele form counts markers, not columns: 4 subjects of 20 markers
  # (40 columns) do not warn, one subject of them does.
  al <- matrix("A", 4, 40, dimnames = list(NULL, paste0("rs", rep(1:20, each = 2), c(".1", ".2"))))
  expect_identical(read_outcome(al, format = "alleles")$warning, NA_character_)
  expect_match(read_outcome(al[1, , drop = FALSE], format = "alleles")$warning, "has 1 row and 20 markers")
})

test_that("counts as text with \"\", \".\" or \"NA\" for missing read as counts, saying which were missing", {
  m <- matrix(c(0, 1, 2, NA, 2, 2, 1, 0, NA, 1, 1, 0), 4, dimnames = list(NULL, c("rs1", "rs2", "rs3")))
  text <- `storage.mode<-`(m, "character")
  cases <- list(
    "." = list(replace(text, is.na(text), "."), "\".\""),
    "empty" = list(replace(text, is.na(text), ""), "\"\""),
    "NA as text" = list(replace(text, is.na(text), "NA"), "\"NA\""),
    "two kinds" = list(replace(text, which(is.na(text)), c(".", "NA")), "\".\", \"NA\"")
  )
  for (what in names(cases)) {
    for (table in list(cases[[what]][[1]], as.data.frame(cases[[what]][[1]], stringsAsFactors = FALSE))) {
      out <- read_outcome(table)
      expect_identical(out$counts, read_genotypes(m)$counts, label = what)
      expect_match(out$warning, paste0("counts as text .*, and ", cases[[what]][[2]], " as missing \\(NA\\)"),
                   label = what)
    }
    expect_warning(expect_identical(ld(cases[[what]][[1]])$r2, ld(m)$r2), class = "tolvane_input_warning")
  }
  # Counts as text without such strings do not mention them.
  expect_no_match(read_outcome(text)$warning, "as missing")
})
