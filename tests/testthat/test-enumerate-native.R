# A window's pair counts and haplotype alleles from the second library
# against the R paths they replace.

test_that("native pair counts are the R path's on a table of fixtures", {
  patterns <- function(g) tolvane:::collapse_patterns(g)
  read <- function(x, count = NULL) {
    suppressWarnings(tolvane:::read_genotypes(x, count = count), classes = "tolvane_input_warning")
  }
  monomorphic <- founder_counts(200, 4, seed = 3)
  monomorphic[, 2] <- 1L
  odd <- patterns(random_alleles(40, c(3, 2), missing = 0.3, seed = 9))
  # Typed in allele1 alone: R's factors are NA, and so is the count.
  typed <- which(!is.na(odd$allele1[, 1]))[1L]
  odd$allele2[typed, 1] <- NA
  cases <- list(
    "missing genotypes" = patterns(read(founder_counts(400, 5, missing = 0.2))),
    "monomorphic markers" = patterns(read(monomorphic)),
    "multi-allelic markers" = patterns(random_alleles(150, c(3, 1, 4, 2), missing = 0.3, seed = 24)),
    # 100 missing markers of 5 alleles: counts far beyond 2^53, inexact
    # and order-dependent, and beyond the largest double for more.
    "huge counts" = patterns(random_alleles(30, rep(5, 100), missing = 0.6, seed = 8)),
    "no markers" = list(allele1 = matrix(integer(), 3, 0), allele2 = matrix(integer(), 3, 0), n_alleles = integer()),
    "no patterns" = list(allele1 = matrix(integer(), 0, 2), allele2 = matrix(integer(), 0, 2), n_alleles = c(2L, 2L)),
    "allele2 missing alone" = odd
  )
  for (what in names(cases)) {
    p <- cases[[what]]
    native <- tolvane:::count_pairs(p$allele1, p$allele2, p$n_alleles, native = TRUE)
    expect_identical(native, tolvane:::count_pairs(p$allele1, p$allele2, p$n_alleles, native = FALSE), label = what)
  }
  expect_true(is.na(tolvane:::count_pairs(odd$allele1, odd$allele2, odd$n_alleles)[typed]))
  expect_gt(max(tolvane:::count_pairs(cases[["huge counts"]]$allele1, cases[["huge counts"]]$allele2, cases[["huge counts"]]$n_alleles)), 2^53)
})

test_that("native alleles of haplotype keys are the R path's", {
  n_alleles <- c(3L, 1L, 4L, 2L)
  keys <- c(0, 23, 5, 17, 1, 12)
  expect_identical(tolvane:::key_alleles_native(keys, n_alleles), tolvane:::key_alleles(keys, n_alleles))
  # Keys up to 2^53 over 53 biallelic markers: the last marker's allele is the key's lowest bit.
  wide <- c(2^53 - 1, 2^52 + 1, 0)
  expect_identical(tolvane:::key_alleles_native(wide, rep(2L, 53)), tolvane:::key_alleles(wide, rep(2L, 53)))
  expect_identical(tolvane:::key_alleles_native(numeric(), n_alleles), tolvane:::key_alleles(numeric(), n_alleles))
  expect_identical(tolvane:::key_alleles_native(c(0, 0), integer()), tolvane:::key_alleles(c(0, 0), integer()))
  expect_error(tolvane:::key_alleles_native(c(0, 24), n_alleles), "key 2 is not")
  expect_error(tolvane:::key_alleles_native(c(1.5), n_alleles), "key 1 is not")
})
