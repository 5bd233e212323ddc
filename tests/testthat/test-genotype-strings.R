# Genotype strings, one column per marker: how each string splits into two
# alleles, checked against the allele form given the same alleles by hand.

read_genotypes <- tolvane:::read_genotypes

test_that("genotype strings read as the allele form of their two alleles, keeping the letters", {
  # Each case: the strings of one marker, the two alleles a reader should
  # see in them (NA for a missing genotype), and the marker's labels.
  cases <- list(
    "unphased VCF" = list(c("0/0", "0/1", "1/1", "./.", "1/0"),
                          c(0, 0, 1, NA, 1), c(0, 1, 1, NA, 0), c("0", "1")),
    "phased VCF, read unphased" = list(c("0|0", "1|0", "1|1", ".|.", "0|1"),
                                       c(0, 1, 1, NA, 0), c(0, 0, 1, NA, 1), c("0", "1")),
    "VCF, one allele missing" = list(c("./1", "0/.", "0/1", NA), c(NA, NA, 0, NA), c(NA, NA, 1, NA), c("0", "1")),
    "multi-allelic VCF, sorted as numbers" = list(c("0/2", "10/1", "2|2", "0/0"),
                                                  c(0, 10, 2, 0), c(2, 1, 2, 0), c("0", "1", "2", "10")),
    "A/G" = list(c("A/G", "G/G", "A/A", "G/A"), c("A", "G", "A", "G"), c("G", "G", "A", "A"), c("A", "G")),
    "A|G" = list(c("A|G", "G|A", "G|G", ".|."), c("A", "G", "G", NA), c("G", "A", "G", NA), c("A", "G")),
    "AG, single letters" = list(c("AG", "GA", "GG", "AA"), c("A", "G", "G", "A"), c("G", "A", "G", "A"), c("A", "G")),
    "'-' missing" = list(c("C/T", "-", "-/-", "--", "TT"), c("C", NA, NA, NA, "T"), c("T", NA, NA, NA, "T"), c("C", "T")),
    "'0' missing among letters" = list(c("CT", "0", "00", "0/0", "0/T"), c("C", NA, NA, NA, NA), c("T", NA, NA, NA, NA),
                                       c("C", "T")),
    "'.' missing" = list(c("A/C", ".", "..", "./."), c("A", NA, NA, NA), c("C", NA, NA, NA), c("A", "C")),
    "multi-allelic letters and longer alleles" = list(c("A/C", "G/T", "AT/A", "C|G"),
                                                     c("A", "G", "AT", "C"), c("C", "T", "A", "G"),
                                                     c("A", "AT", "C", "G", "T")),
    "spaces around alleles" = list(c(" A / G", "G/G ", "A | A"), c("A", "G", "A"), c("G", "G", "A"), c("A", "G"))
  )
  for (what in names(cases)) {
    case <- cases[[what]]
    # A second marker of plain strings makes the table a data frame of two
    # forms of column; the case is the first marker.
    n <- length(case[[1]])
    strings <- data.frame(x = case[[1]], y = rep(c("A/A", "A/C"), length.out = n), stringsAsFactors = FALSE)
    by_hand <- data.frame(x.1 = case[[2]], x.2 = case[[3]], y.1 = "A", y.2 = rep(c("A", "C"), length.out = n),
                          stringsAsFactors = FALSE)
    g <- read_genotypes(strings)
    ref <- read_genotypes(by_hand, format = "alleles")
    expect_identical(g$format, "strings", label = what)
    expect_identical(g$alleles$x, case[[4]], label = what)
    expect_identical(g[c("allele1", "allele2", "n_alleles", "alleles", "markers")],
                     ref[c("allele1", "allele2", "n_alleles", "alleles", "markers")], label = what)
    # Asking for the form gives what recognising it gave; so do factors.
    expect_identical(read_genotypes(strings, format = "strings"), g, label = what)
    factors <- read_genotypes(as.data.frame(lapply(strings, factor)))
    expect_identical(factors$allele1, g$allele1, label = what)
    expect_identical(factors$alleles, g$alleles, label = what)
  }
  # A character matrix reads as the data frame does.
  m <- cbind(rs1 = c("A/G", "GG", NA), rs2 = c("0|1", "1/1", "./."))
  expect_identical(read_genotypes(m), read_genotypes(as.data.frame(m, stringsAsFactors = FALSE)))
})

test_that("fits and ld() of genotype strings match the count form labelled with the same letters", {
  set.seed(3)
  counts <- matrix(rbinom(80 * 3, 2, c(0.3, 0.5, 0.6)), 80, 3, byrow = TRUE,
                   dimnames = list(NULL, c("rs1", "rs2", "rs3")))
  counts[sample(length(counts), 10)] <- NA
  letters2 <- rbind(rs1 = c("A", "G"), rs2 = c("C", "T"), rs3 = c("A", "C"))
  # Count k of the second letter, as "A/G"-style strings with the order of
  # the heterozygote's letters varying.
  strings <- vapply(colnames(counts), function(j) {
    a <- letters2[j, ]
    s <- c(paste0(a[1], "/", a[1]), paste0(a[1], "|", a[2]), paste0(a[2], a[2]))[counts[, j] + 1]
    flip <- !is.na(counts[, j]) & counts[, j] == 1 & seq_len(nrow(counts)) %% 2 == 0
    s[flip] <- paste0(a[2], "/", a[1])
    s[is.na(s)] <- "./."
    s
  }, character(nrow(counts)))
  fit <- estimate_haplotypes(strings)
  ref <- estimate_haplotypes(counts, alleles = letters2)
  expect_identical(fit$haplotypes$label, ref$haplotypes$label)
  expect_identical(fit$haplotypes$freq, ref$haplotypes$freq)
  expect_identical(fit$loglik, ref$loglik)
  expect_identical(fit$haplotypes$rs2, letters2["rs2", ][ref$haplotypes$rs2 + 1])
  expect_identical(fit$format, "strings")
  expect_identical(as.data.frame(ld(strings)), as.data.frame(ld(counts, alleles = letters2)))
  # Every function that reads genotypes recognises the strings.
  scan_s <- scan_haplotypes(strings, width = 2)
  scan_c <- scan_haplotypes(counts, width = 2, alleles = letters2)
  expect_identical(scan_s$windows, scan_c$windows)
  trait <- rnorm(nrow(counts))
  score_s <- haplotype_score(strings, trait)
  score_c <- haplotype_score(counts, trait, alleles = letters2)
  expect_identical(score_s[c("global", "haplotypes", "score")], score_c[c("global", "haplotypes", "score")])
  group <- rep(1:2, length.out = nrow(counts))
  expect_identical(compare_haplotypes(strings, group)$statistic,
                   compare_haplotypes(counts, group, alleles = letters2)$statistic)

  # ld() takes biallelic markers only; a third allele is named.
  expect_error(ld(cbind(rs1 = c("A/C", "G/G"), rs2 = c("A/A", "A/T"))),
               "marker 'rs1' has 3 alleles \\(A, C, G\\)", class = "tolvane_input_error")
})

test_that("malformed genotype strings and mixed forms stop naming the cell and the fix", {
  cases <- list(
    list(cbind(rs1 = c("A/G", "")), "empty string at marker 'rs1' \\(column 1\\), subject '2' \\(row 2\\)"),
    list(cbind(rs1 = c("A/G", "A/")), "holds \"A/\" at marker 'rs1'.*two alleles around one separator"),
    list(cbind(rs1 = c("A/G", "A/G/T")), "holds \"A/G/T\" at .*two alleles around one separator"),
    list(cbind(rs1 = c("A/G", "AGT")), "holds \"AGT\" at .*single-letter alleles.*\"A/CG\""),
    list(cbind(rs1 = c("A/G", "G")), "holds \"G\" at .*subject '2' \\(row 2\\), one allele.*format = \"alleles\""),
    list(cbind(rs1 = c("0/1", "0")), "holds \"0\" at marker 'rs1' .*one allele where a genotype takes two \\(\"0/0\"\\)"),
    list(data.frame(rs1 = c(0, 1), rs2 = c("A/G", "GG")),
         "column 1 \\('rs1'\\) holds numbers, but column 2 \\('rs2'\\) holds genotype strings such as \"A/G\""),
    list(data.frame(rs1 = c("0", "1"), rs2 = c("GG", "AG")),
         "column 1 \\('rs1'\\) holds counts as text, but column 2 \\('rs2'\\) holds genotype strings such as \"GG\""),
    list(list(cbind(rs1 = c("A/G", "GG")), alleles = list(c("A", "G"))),
         "'alleles' applies to the count form only; genotype strings hold their own labels"),
    list(list(cbind(rs1 = c("A/G", "GG")), format = "counts"),
         "column 1 \\('rs1'\\) holds genotype strings such as \"A/G\", not counts.*format = \"strings\""),
    list(list(cbind(rs1 = c("A", "G")), format = "counts"),
         "column 1 \\('rs1'\\) holds allele labels such as \"A\", not counts.*format = \"alleles\""),
    list(list(cbind(rs1 = c(0, 2)), format = "strings"),
         "column 1 \\('rs1'\\) holds numbers, not genotype strings.*format = \"counts\""),
    list(cbind(rs1 = c("./.", NA)), "no allele at marker 'rs1' \\(column 1\\)"),
    # Of repeated faults the first in column-major order is named.
    list(cbind(rs1 = "A/G", rs2 = c("A/G", "AGT"), rs3 = c("AGT", "A"), rs4 = c("A", "A/G")),
         "holds \"AGT\" at marker 'rs2' \\(column 2\\), subject '2' \\(row 2\\)")
  )
  for (case in cases) {
    args <- if (is.list(case[[1]]) && !is.data.frame(case[[1]])) case[[1]] else list(case[[1]])
    expect_error(do.call(read_genotypes, args), case[[2]], class = "tolvane_input_error")
  }
})

test_that("a call of the other kind in a marker is refused, never a re-reading of its calls", {
  # VCF calls of one marker; each case puts one odd call in row 1. Read as
  # before, "0" would have become missing in every row of the marker.
  vcf <- c("0/1", "0/0", "1/1", "0/1", "./.", "1/0", "0/0", "1/1")
  cases <- list(
    "FORMAT fields" = list("0/1:35:99", "keep only\\s+the GT field"),
    "deletion allele" = list("*/1", "all whole numbers \\(VCF's allele indices\\) or all labels"),
    "a letter beside a number" = list("A/1", "all whole numbers"),
    "letters" = list("N/N", "hold allele numbers"),
    "lower-case letters" = list("a/g", "hold allele numbers"),
    "the text NA" = list("NA", "the text and not a missing value")
  )
  for (what in names(cases)) {
    x <- replace(vcf, 1, cases[[what]][[1]])
    table <- data.frame(rs1 = c("A/G", "G/G", "A/A", "A/G", "G/G", "A/A", "A/G", "G/A"), rs2 = x)
    expect_error(read_genotypes(table),
                 paste0("holds \"\\Q", cases[[what]][[1]], "\\E\" at marker 'rs2' \\(column 2\\), subject '1' \\(row 1\\)",
                        ".*", cases[[what]][[2]]), class = "tolvane_input_error", perl = TRUE, label = what)
    expect_error(ld(table), class = "tolvane_input_error", label = what)
  }
  # The rarer kind is the one named: a stray number among letters.
  letters_with_number <- cbind(rs1 = c("A/G", "G/G", "A/A", "1/1"))
  expect_error(read_genotypes(letters_with_number), "holds \"1/1\" at marker 'rs1' \\(column 1\\), subject '4'.*hold letters",
               class = "tolvane_input_error")
  # "0" stays PLINK's missing allele among letters, and an allele among numbers.
  expect_identical(read_genotypes(cbind(c("A/G", "0/0", "GG")))$alleles[[1]], c("A", "G"))
  expect_identical(read_genotypes(cbind(c("0/1", "0/0", "1/1")))$alleles[[1]], c("0", "1"))
})

test_that("alleles of one marker of strings that differ only in case are refused", {
  cases <- list(
    strings = list(cbind(rs1 = c("A/G", "a/g", "G/G")), "auto", "\"A\" and \"a\""),
    "single letters" = list(cbind(rs1 = c("AG", "Ag", "GG")), "auto", "\"G\" and \"g\""),
    "both cases of both alleles" = list(cbind(rs1 = c("C/T", "c/t", "T/T")), "auto", "\"C\" and \"c\"")
  )
  for (what in names(cases)) {
    case <- cases[[what]]
    expect_error(read_genotypes(case[[1]], format = case[[2]]),
                 paste0("marker 'rs1' \\(column.*\\) has alleles that differ only in case \\(", case[[3]], "\\)"),
                 class = "tolvane_input_error", label = what)
  }
  # Distinct letters in one case, or one case per marker, read as before.
  expect_identical(read_genotypes(cbind(rs1 = c("a/g", "g/g"), rs2 = c("A/G", "A/A")))$alleles,
                   list(rs1 = c("a", "g"), rs2 = c("A", "G")))
})

test_that("a lone digit gets the hint about haploid calls, a lone letter the allele-form hint", {
  cases <- list(
    list(c("0/1", "1", "1/1"), "\"1\" at marker 'rs1'.*two \\(\"1/1\"\\); \"1\" looks like a haploid VCF call"),
    list(c("0/1", "0", "1/1"), "\"0\" at marker 'rs1'.*two \\(\"0/0\"\\); \"0\" looks like a haploid VCF call"),
    list(c("0|1", "2", "1|1"), "\"2\" at marker 'rs1'.*haploid"),
    list(c("A/G", "G", "A/A"), "\"G\" at marker 'rs1'.*take format = \"alleles\"")
  )
  for (case in cases) {
    expect_error(read_genotypes(cbind(rs1 = case[[1]])), case[[2]], class = "tolvane_input_error",
                 label = case[[1]][2])
  }
  expect_error(read_genotypes(cbind(rs1 = c("A/G", "G", "A/A"))), "^(?!.*haploid)", perl = TRUE)
})
