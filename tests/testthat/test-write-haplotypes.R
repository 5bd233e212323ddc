# write_haplotypes(): the VCF written, parsed back here, gives each
# subject's observed genotypes, its most likely pair where a call is
# missing, its posterior and the markers' alleles and places.

read_vcf_text <- function(lines) {
  header <- strsplit(grep("^#CHROM", lines, value = TRUE), "\t")[[1]]
  body <- do.call(rbind, strsplit(grep("^#", lines, value = TRUE, invert = TRUE), "\t"))
  colnames(body) <- header
  cells <- body[, -(1:9), drop = FALSE]
  list(fixed = body[, 1:9, drop = FALSE], meta = grep("^##", lines, value = TRUE),
       gt = matrix(sub(":.*", "", cells), nrow(cells), dimnames = dimnames(cells)),
       pp = matrix(sub(".*:", "", cells), nrow(cells), dimnames = dimnames(cells)))
}

allele_sums <- function(gt) {
  matrix(vapply(strsplit(gt, "|", fixed = TRUE), function(a) if (any(grepl(".", a, fixed = TRUE))) NA_real_ else sum(as.numeric(a)), 0),
         nrow(gt), dimnames = dimnames(gt))
}

mixed_fit <- function() {
  set.seed(21)
  H <- rbind(c(0, 0, 1, 1, 0), c(1, 0, 0, 1, 1), c(0, 1, 1, 0, 0), c(1, 1, 0, 0, 1))
  draw <- function() H[sample(4, 1, prob = 4:1), ]
  ploidy <- rep(c(2L, 1L, 2L), length.out = 30)
  G <- t(vapply(ploidy, function(k) if (k == 1L) 2 * draw() else draw() + draw(), numeric(5)))
  G[sample(length(G), 15)] <- NA
  G[4:5, ] <- NA
  dimnames(G) <- list(sprintf("id%02d", 1:30), sprintf("rs%d", 1:5))
  list(G = G, ploidy = ploidy, fit = estimate_haplotypes(G, ploidy = ploidy))
}

test_that("the written calls are the observed genotypes, and the most likely pair where missing", {
  d <- mixed_fit()
  file <- tempfile(fileext = ".vcf")
  pos <- c(rs1 = 100, rs2 = 250, rs3 = 251, rs4 = 900, rs5 = 1200)
  expect_identical(write_haplotypes(d$fit, file, positions = pos, chromosome = "X"), file)
  v <- read_vcf_text(readLines(file))
  expect_identical(v$meta[1], "##fileformat=VCFv4.2")
  expect_identical(colnames(v$gt), rownames(d$G))
  expect_identical(unname(v$fixed[, "ID"]), colnames(d$G))
  expect_identical(unname(v$fixed[, "POS"]), as.character(pos))
  expect_true(all(v$fixed[, "#CHROM"] == "X"))
  expect_true(all(v$fixed[, "FORMAT"] == "GT:PP"))
  # Counts of the counted allele: ALT is allele 1.
  expect_true(all(v$fixed[, "REF"] == "0") && all(v$fixed[, "ALT"] == "1"))
  gt <- t(v$gt)
  sums <- allele_sums(gt)
  haploid <- d$ploidy == 1L
  # Haploid subjects get one allele, diploid ones a phased pair.
  informative <- rowSums(!is.na(d$G)) > 0
  expect_true(all(!grepl("|", gt[haploid & informative, ], fixed = TRUE)))
  expect_true(all(grepl("^[01]\\|[01]$", gt[!haploid & informative, ])))
  copies <- ifelse(haploid, 2, 1) * sums
  observed <- !is.na(d$G) & informative
  expect_equal(copies[observed], d$G[observed])
  # Where missing: the alleles of the subject's most likely pair.
  best <- most_likely_pairs(d$fit)
  for (i in which(informative)) {
    pair <- c(as.character(best$hap1[i]), if (!haploid[i]) as.character(best$hap2[i]))
    alleles <- vapply(strsplit(pair, ""), as.numeric, numeric(5))
    expect_identical(unname(sums[i, ]), unname(rowSums(matrix(alleles, 5))), label = rownames(d$G)[i])
  }
  # Phase: hap1's alleles left of the bar, hap2's right.
  first <- which(!haploid & informative)[1]
  expect_identical(paste(substr(gt[first, ], 1, 1), collapse = ""), as.character(best$hap1[first]))
  expect_identical(paste(substr(gt[first, ], 3, 3), collapse = ""), as.character(best$hap2[first]))
  expect_equal(as.numeric(t(v$pp)[informative, 1]), best$posterior[informative], tolerance = 1e-5)
  # Subjects left out: diploid 4, haploid 5.
  expect_true(all(t(v$gt)[4, ] == "./.") && all(t(v$gt)[5, ] == ".") && all(t(v$pp)[4:5, ] == "."))
})

test_that("allele letters give REF and ALT, and markers of several alleles their codes", {
  d <- mixed_fit()
  letters5 <- cbind(c("A", "C", "G", "T", "A"), c("G", "T", "A", "C", "T"))
  fit <- estimate_haplotypes(d$G, ploidy = d$ploidy, alleles = letters5)
  file <- tempfile(fileext = ".vcf")
  write_haplotypes(fit, file)
  v <- read_vcf_text(readLines(file))
  expect_identical(unname(v$fixed[, "REF"]), letters5[, 1])
  expect_identical(unname(v$fixed[, "ALT"]), letters5[, 2])
  expect_identical(unname(v$fixed[, "POS"]), as.character(1:5))
  expect_identical(v$gt, read_vcf_text(readLines({ write_haplotypes(d$fit, file); file }))$gt)
  # Three alleles at a marker: GT codes index REF, then the ALTs in order.
  a <- cbind(m1.1 = c("A", "A", "C", "T", "T", "C"), m1.2 = c("C", "T", "C", "T", "A", "A"),
             m2.1 = c("G", "G", "G", "T", "G", "T"), m2.2 = c("G", "T", "G", "T", "T", "T"))
  fit3 <- estimate_haplotypes(a, format = "alleles")
  write_haplotypes(fit3, file)
  v3 <- read_vcf_text(readLines(file))
  alleles <- c(v3$fixed[1, "REF"], strsplit(v3$fixed[1, "ALT"], ",")[[1]])
  codes <- strsplit(v3$gt[1, ], "|", fixed = TRUE)
  written <- t(vapply(codes, function(x) sort(alleles[as.integer(x) + 1]), c("", "")))
  expect_identical(unname(written), unname(t(apply(a[, 1:2], 1, sort))))
})

test_that("a PLINK file's A2 is REF", {
  skip_if_not_installed("genio")
  skip_if_not_installed("BEDMatrix")
  g <- matrix(c(0, 1, 2, 1, 0, 2, 1, 1, 0, 2, 2, 0), 6)
  dimnames(g) <- list(sprintf("i%d", 1:6), c("rsA", "rsB"))
  map <- data.frame(chr = 3, id = colnames(g), posg = 0, pos = c(10, 20), alt = c("A", "C"), ref = c("G", "T"))
  fam <- data.frame(fam = rownames(g), id = rownames(g), pat = 0, mat = 0, sex = 0, pheno = -9)
  prefix <- file.path(tempfile("plink"), "x")
  dir.create(dirname(prefix))
  genio::write_plink(prefix, t(g), bim = map, fam = fam, verbose = FALSE)
  fit <- estimate_haplotypes(prefix)
  file <- tempfile(fileext = ".vcf")
  write_haplotypes(fit, file, positions = c(10, 20), chromosome = 3)
  v <- read_vcf_text(readLines(file))
  expect_identical(unname(v$fixed[, "REF"]), c("G", "T"))
  expect_identical(unname(v$fixed[, "ALT"]), c("A", "C"))
  expect_equal(unname(allele_sums(v$gt)), unname(t(g)))
})

test_that("compressed VCF and BCF are written through vcfppR", {
  skip_if_not_installed("vcfppR")
  d <- mixed_fit()
  plain <- tempfile(fileext = ".vcf")
  write_haplotypes(d$fit, plain, chromosome = "7")
  gz <- tempfile(fileext = ".vcf.gz")
  write_haplotypes(d$fit, gz, chromosome = "7")
  body <- function(lines) grep("^#", lines, value = TRUE, invert = TRUE)
  con <- gzfile(gz)
  expect_identical(body(readLines(con)), body(readLines(plain)))
  close(con)
  bcf <- tempfile(fileext = ".bcf")
  write_haplotypes(d$fit, bcf, chromosome = "7")
  back <- vcfppR::vcftable(bcf, vartype = "all")
  expect_identical(back$samples, rownames(d$G))
  diploid <- d$ploidy == 2L & rowSums(!is.na(d$G)) > 0
  written <- allele_sums(read_vcf_text(readLines(plain))$gt)
  expect_equal(unname(back$gt[, diploid]), unname(written[, diploid]))
})

test_that("bad arguments get classed errors", {
  d <- mixed_fit()
  file <- tempfile(fileext = ".vcf")
  cases <- list(
    list(quote(write_haplotypes(list(), file)), "takes a fit"),
    list(quote(write_haplotypes(d$fit, tempfile(fileext = ".txt"))), "must end in"),
    list(quote(write_haplotypes(d$fit, c(file, file))), "one file name"),
    list(quote(write_haplotypes(d$fit, file, positions = c(1, 2, 3, 4.5, 6))), "whole numbers"),
    list(quote(write_haplotypes(d$fit, file, positions = 1:4)), "positions"),
    list(quote(write_haplotypes(d$fit, file, chromosome = c("1", "2"))), "one name"),
    list(quote(write_haplotypes(d$fit, file, chromosome = "chr 1")), "without spaces")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], class = "tolvane_input_error")
  expect_false(file.exists(file))
})

test_that("a file that cannot be written gets a classed error naming it, and no warning", {
  fit <- estimate_haplotypes(chromosome$genotypes[1:30, 1:3])
  missing_dir <- file.path(tempfile("gone"), "x.vcf")
  expect_no_warning(expect_error(write_haplotypes(fit, missing_dir), "in directory '.*gone.*', which does not exist",
                                 class = "tolvane_input_error"))
  expect_no_warning(expect_error(write_haplotypes(fit, paste0(missing_dir, ".gz")), "does not exist",
                                 class = "tolvane_input_error"))
})
