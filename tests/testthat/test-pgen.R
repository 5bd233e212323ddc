# PLINK 2 files: the fits, LD and scans of a .pgen written here equal those
# of the same genotypes as a matrix.

pgen_fixture <- function() {
  f <- vcf_fixture()
  f$prefix <- write_pgen(file.path(f$dir, "b"), f$g, f$pos, f$ref, f$alt, sex = rep(c(1, 2, 0), length.out = nrow(f$g)))
  f
}

fit_numbers <- function(fit) fit[c("haplotypes", "subjects", "loglik", "markers")]
ld_frame <- function(x) as.data.frame(unclass(x))

test_that("a fit, LD and a scan of a .pgen are those of the matrix, the alt allele counted", {
  f <- pgen_fixture()
  direct <- estimate_haplotypes(f$g[, 3:7], alleles = f$letters[3:7, ])
  for (path in c(f$prefix, paste0(f$prefix, c(".pgen", ".pvar", ".psam")))) {
    expect_identical(fit_numbers(estimate_haplotypes(path, markers = 3:7)), fit_numbers(direct))
  }
  rows <- c(33:2, 50)
  expect_identical(fit_numbers(estimate_haplotypes(f$prefix, markers = c("rs206", "rs204"), samples = rownames(f$g)[rows])),
                   fit_numbers(estimate_haplotypes(f$g[rows, c(6, 4)], alleles = f$letters[c(6, 4), ])))
  expected <- ld(f$g, max_lag = 3, alleles = f$letters, positions = f$positions)
  for (block in c(1L, 5L)) {
    from_file <- tolvane:::ld_file(f$prefix, max_lag = 3, positions = NULL, max_distance = NULL, format = NULL,
                                   alleles = NULL, count = NULL, intervals = FALSE, level = 0.95, block = block)
    expect_identical(ld_frame(from_file), ld_frame(expected))
    expect_identical(attr(from_file, "counted"), attr(expected, "counted"))
  }
  set.seed(5)
  direct_scan <- scan_haplotypes(f$g, width = 3, step = 3, alleles = f$letters, positions = f$positions)
  set.seed(5)
  expect_identical(scan_haplotypes(f$prefix, width = 3, step = 3)$windows, direct_scan$windows)
})

test_that("the .psam gives the subjects and their sex, with or without a header", {
  f <- pgen_fixture()
  source <- tolvane:::open_genotype_source(f$prefix, samples = rownames(f$g)[c(3, 1, 2)])
  expect_identical(source$subjects, rownames(f$g)[c(3, 1, 2)])
  expect_identical(source$sex, c(NA, 1L, 2L))
  expect_identical(source$chromosome, rep("1", 12))
  # A .psam of .fam columns, without a header.
  writeLines(paste("f", rownames(f$g), 0, 0, rep(c(2, 1), 25), -9), paste0(f$prefix, ".psam"))
  source <- tolvane:::open_genotype_source(f$prefix)
  expect_identical(source$sex, rep(c(2L, 1L), 25))
  expect_identical(source$subjects, rownames(f$g))
  writeLines(paste("f", rownames(f$g)[-1], 0, 0, 1, -9), paste0(f$prefix, ".psam"))
  expect_error(estimate_haplotypes(f$prefix), "b.pgen' holds 50 subjects, but .*b.psam' lists 49",
               class = "tolvane_input_error")
  writeLines(c(paste("f", rownames(f$g)[-1], 0, 0, 1, -9), "f s50 0 0"), paste0(f$prefix, ".psam"))
  expect_error(estimate_haplotypes(f$prefix), "b.psam' line 50 has 4 fields, not 6", class = "tolvane_input_error")
  writeLines(c("#FID\tSEX", paste(rownames(f$g), 1, sep = "\t")), paste0(f$prefix, ".psam"))
  expect_error(estimate_haplotypes(f$prefix), "b.psam' has no IID column", class = "tolvane_input_error")
  writeLines(c("#IID", rownames(f$g)), paste0(f$prefix, ".psam"))
  pvar <- readLines(paste0(f$prefix, ".pvar"))
  writeLines(pvar[-13], paste0(f$prefix, ".pvar"))
  expect_error(estimate_haplotypes(f$prefix), "b.pgen' holds 12 markers, but .*b.pvar' lists 11",
               class = "tolvane_input_error")
  writeLines(c(pvar[1:5], "1\t2000", pvar[7:13]), paste0(f$prefix, ".pvar"))
  expect_error(estimate_haplotypes(f$prefix), "cannot be read: .*line 6 of .*b.pvar", class = "tolvane_input_error")
  unlink(paste0(f$prefix, ".pvar"))
  expect_error(estimate_haplotypes(f$prefix), "'b.pvar' not found", class = "tolvane_input_error")
})

test_that("a marker of three alleles, which pgenlibr cannot read, is refused by fits and left out of LD", {
  f <- vcf_fixture()
  set.seed(8)
  codes <- matrix(sample(0:2, 100, TRUE), 2)
  alt <- f$alt[1:3]
  alt[2] <- "T,G"
  prefix <- write_pgen(file.path(f$dir, "m"), f$g[, 1:3], f$pos[1:3], f$ref[1:3], alt, codes = list(`2` = codes))
  expect_error(estimate_haplotypes(prefix), "marker '1:5000' of .*m.pgen' has 3 alleles", class = "tolvane_input_error")
  expect_identical(fit_numbers(estimate_haplotypes(prefix, markers = c(1, 3))),
                   fit_numbers(estimate_haplotypes(f$g[, c(1, 3)], alleles = f$letters[c(1, 3), ])))
  expect_warning(pairs <- ld(prefix), "1 of the 3 markers", class = "tolvane_input_warning")
  expect_identical(pairs$r2, ld(f$g[, c(1, 3)])$r2)
})

test_that("a .pgen cut short gets the package's error naming it", {
  f <- pgen_fixture()
  pgen <- paste0(f$prefix, ".pgen")
  bytes <- readBin(pgen, "raw", file.size(pgen))
  writeBin(bytes[seq_len(floor(length(bytes) * 0.7))], pgen)
  expect_error(estimate_haplotypes(f$prefix), "b.pgen' cannot be read", class = "tolvane_input_error")
  expect_error(ld(f$prefix, max_lag = 2), "b.pgen' cannot be read", class = "tolvane_input_error")
})
