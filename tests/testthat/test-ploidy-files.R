# Ploidy and phase read from genotype files: a file's fit is the fit of
# its genotypes as a matrix with the ploidy (and phase) written out here,
# and what a fit writes reads back as the same calls.

# Genotypes of 5 biallelic markers from four haplotypes: haploid subjects
# carry one (coded 0 or 2), diploid ones two; some calls missing.
ploidy_genotypes <- function(n = 40, seed = 3) {
  set.seed(seed)
  H <- rbind(c(0, 0, 1, 1, 0), c(1, 0, 0, 1, 1), c(0, 1, 1, 0, 0), c(1, 1, 0, 0, 1))
  ploidy <- rep(c(2L, 1L, 2L), length.out = n)
  draw <- function() H[sample(4, 1, prob = 4:1), ]
  G <- t(vapply(ploidy, function(k) if (k == 1L) 2 * draw() else draw() + draw(), numeric(5)))
  G[sample(length(G), 12)] <- NA
  dimnames(G) <- list(sprintf("s%02d", seq_len(n)), sprintf("rs%d", 1:5))
  list(G = G, ploidy = ploidy, H = H)
}

# GT values of counts (markers x subjects), haploid subjects' calls as
# VCF writes them ("0", "1", "."), phased with `sep` "|".
vcf_gt <- function(G, ploidy, sep = "/") {
  codes <- t(G)
  gt <- matrix(ifelse(is.na(codes), paste0(".", sep, "."), c(paste0("0", sep, "0"), paste0("0", sep, "1"),
                                                            paste0("1", sep, "1"))[codes + 1]), nrow(codes))
  hap <- matrix(rep(ploidy == 1L, each = nrow(codes)), nrow(codes))
  gt[hap] <- ifelse(is.na(codes[hap]), ".", c("0", "?", "1")[codes[hap] + 1])
  gt
}

same_fit <- function(a, b) {
  expect_equal(a$loglik, b$loglik, tolerance = 1e-10)
  expect_equal(a$haplotypes$label, b$haplotypes$label)
  expect_equal(a$haplotypes$freq, b$haplotypes$freq, tolerance = 1e-10)
  expect_identical(a$ploidy, b$ploidy)
}

test_that("haploid VCF calls make their subjects haploid: the fit and scan of the matrix with ploidy", {
  skip_if_not_installed("vcfppR")
  d <- ploidy_genotypes()
  letters2 <- cbind(c("A", "C", "G", "T", "A"), c("G", "T", "A", "C", "C"))
  pos <- c(3, 3.1, 3.2, 3.3, 3.4) * 1e6
  vcf <- write_vcf(tempfile(fileext = ".vcf"), d$G, chrom = "X", pos = sprintf("%.0f", pos), ref = letters2[, 1],
                   alt = letters2[, 2], gt = vcf_gt(d$G, d$ploidy))
  from_file <- estimate_haplotypes(vcf)
  same_fit(from_file, estimate_haplotypes(d$G, ploidy = d$ploidy, alleles = letters2))
  expect_identical(from_file$ploidy, d$ploidy)
  # Markers chosen, and a BCF copy, read the same way.
  bcf <- convert_vcf(vcf, tempfile(fileext = ".bcf"))
  same_fit(estimate_haplotypes(bcf, markers = 2:4),
           estimate_haplotypes(d$G[, 2:4], ploidy = d$ploidy, alleles = letters2[2:4, ]))
  # A subject whose chosen calls are all missing ("." or "./.") is left
  # diploid, which changes nothing of the fit.
  s1 <- scan_haplotypes(vcf, 3)
  s2 <- scan_haplotypes(d$G, 3, ploidy = d$ploidy, alleles = letters2)
  expect_equal(s1$windows$loglik, s2$windows$loglik, tolerance = 1e-10)
  expect_equal(s1$windows$top_freq, s2$windows$top_freq, tolerance = 1e-10)
  # The scan of the matrix with ploidy is each window's own fit.
  expect_equal(s2$windows$loglik[2], estimate_haplotypes(d$G[, 2:4], ploidy = d$ploidy)$loglik, tolerance = 1e-12)
  # ploidy = overrides the file: all diploid reads haploid calls as homozygotes.
  same_fit(estimate_haplotypes(vcf, ploidy = 2), estimate_haplotypes(d$G, alleles = letters2))
})

test_that("a subject haploid at some markers and diploid at others is fitted as diploid, with a warning", {
  skip_if_not_installed("vcfppR")
  d <- ploidy_genotypes()
  gt <- vcf_gt(d$G, d$ploidy)
  diploid <- vcf_gt(d$G, rep(2L, nrow(d$G)))
  gt[1, ] <- diploid[1, ]
  vcf <- write_vcf(tempfile(fileext = ".vcf"), d$G, chrom = "X", pos = 1:5, ref = rep("A", 5), alt = rep("C", 5),
                   gt = gt)
  ac <- cbind(rep("A", 5), rep("C", 5))
  expect_warning(fit <- estimate_haplotypes(vcf), class = "tolvane_ploidy_warning",
                 regexp = "13 subjects are haploid.*'s02', haploid at 'rs2' and\\s+diploid at 'rs1'")
  same_fit(fit, estimate_haplotypes(d$G, alleles = ac))
  same_fit(estimate_haplotypes(vcf, markers = 2:5), estimate_haplotypes(d$G[, 2:5], ploidy = d$ploidy, alleles = ac[2:5, ]))
  expect_warning(fit <- estimate_haplotypes(vcf, ploidy = d$ploidy), regexp = NA)
  same_fit(fit, estimate_haplotypes(d$G, ploidy = d$ploidy, alleles = ac))
  # In a scan each window takes the ploidy of its own markers.
  s <- scan_haplotypes(vcf, 2)
  expect_equal(s$windows$loglik, c(estimate_haplotypes(d$G[, 1:2])$loglik,
                                   vapply(2:4, function(j) estimate_haplotypes(d$G[, j:(j + 1)], ploidy = d$ploidy)$loglik, 0)),
               tolerance = 1e-12)
})

# PLINK files of X: males (sex 1) haploid outside the pseudo-autosomal
# regions (GRCh37: 60001-2699520 and 154931044-155260560), diploid inside
# them and at chromosome 25 (XY).
plink_x <- function(d, chrom, pos, het = NULL) {
  G <- d$G
  if (!is.null(het)) G[het] <- 1
  alleles <- cbind(c("A", "C", "G", "T", "A"), c("G", "T", "A", "C", "C"))
  map <- data.frame(chr = chrom, id = colnames(G), posg = 0, pos = pos, alt = alleles[, 2], ref = alleles[, 1])
  fam <- data.frame(fam = rownames(G), id = rownames(G), pat = 0, mat = 0, sex = ifelse(d$ploidy == 1L, 1, 2),
                    pheno = -9)
  prefix <- file.path(tempfile("plinkx"), "x")
  dir.create(dirname(prefix))
  genio::write_plink(prefix, t(G), bim = map, fam = fam, verbose = FALSE)
  list(prefix = prefix, G = G, alleles = alleles)
}

test_that("in PLINK files of X, males are haploid outside the pseudo-autosomal regions", {
  skip_if_not_installed("genio")
  skip_if_not_installed("BEDMatrix")
  d <- ploidy_genotypes()
  # Markers 1-2 in PAR1, 3-4 outside, 5 in PAR2 (GRCh37).
  pos <- c(60001, 2699520, 2699521, 154931043, 155260560)
  x <- plink_x(d, 23, pos)
  males <- d$ploidy
  # .bim's A2 is REF, A1 counted.
  fit <- estimate_haplotypes(x$prefix, markers = 3:4)
  same_fit(fit, estimate_haplotypes(d$G[, 3:4], ploidy = males, alleles = x$alleles[3:4, ]))
  same_fit(estimate_haplotypes(x$prefix, markers = c(1, 2, 5)),
           estimate_haplotypes(d$G[, c(1, 2, 5)], alleles = x$alleles[c(1, 2, 5), ]))
  expect_warning(across <- estimate_haplotypes(x$prefix), class = "tolvane_ploidy_warning")
  same_fit(across, estimate_haplotypes(d$G, alleles = x$alleles))
  # Codes "X" and "chrX" are X; 25 (XY) is diploid throughout.
  for (chrom in c("X", "chrX")) {
    same_fit(estimate_haplotypes(plink_x(d, chrom, pos)$prefix, markers = 3:4), fit)
  }
  xy <- plink_x(d, 25, pos)
  same_fit(estimate_haplotypes(xy$prefix), estimate_haplotypes(d$G, alleles = x$alleles))
  # GRCh38's regions, by option: 2699521 lies in its PAR1.
  old <- options(tolvane.build = "GRCh38")
  on.exit(options(old))
  same_fit(estimate_haplotypes(x$prefix, markers = 1:3),
           estimate_haplotypes(d$G[, 1:3], alleles = x$alleles[1:3, ]))
  options(old)
  # A scan: windows inside a region and across its edge diploid, outside haploid.
  s <- scan_haplotypes(x$prefix, 2)
  expect_equal(s$windows$loglik[-3], vapply(c(1, 2, 4), function(j) estimate_haplotypes(d$G[, j:(j + 1)])$loglik, 0),
               tolerance = 1e-12)
  expect_equal(s$windows$loglik[3], estimate_haplotypes(d$G[, 3:4], ploidy = males)$loglik, tolerance = 1e-12)
})

test_that("heterozygous calls of males outside the pseudo-autosomal regions are set missing, with one warning", {
  skip_if_not_installed("genio")
  skip_if_not_installed("BEDMatrix")
  d <- ploidy_genotypes()
  male_rows <- which(d$ploidy == 1L)
  het <- cbind(male_rows[c(1, 2, 5)], c(3, 4, 4))
  x <- plink_x(d, 23, c(3e6, 4e6, 5e6, 6e6, 7e6), het = het)
  expect_warning(fit <- estimate_haplotypes(x$prefix, markers = 3:5), class = "tolvane_haploid_warning",
                 regexp = "3 heterozygous calls")
  expected <- d$G
  expected[het] <- NA
  same_fit(fit, estimate_haplotypes(expected[, 3:5], ploidy = d$ploidy, alleles = x$alleles[3:5, ]))
  # A scan warns once for all its chunks (which overlap, as windows do),
  # and its windows are those fits.
  w <- NULL
  s <- withCallingHandlers(scan_haplotypes(x$prefix, 3, keep = "all"), tolvane_haploid_warning = function(c) {
    w <<- c(w, attr(c, "n_calls") %||% c$n_calls)
    invokeRestart("muffleWarning")
  })
  expect_identical(length(w), 1L)
  expect_equal(w, 3)
  expect_equal(s$windows$loglik[3], fit$loglik, tolerance = 1e-12)
})

test_that("the .psam's sex makes males haploid in PLINK 2 files of X", {
  skip_if_not_installed("pgenlibr")
  d <- ploidy_genotypes()
  prefix <- file.path(tempfile("pgenx"), "x")
  dir.create(dirname(prefix))
  g <- d$G
  write_pgen(prefix, g, pos = c(3e6, 4e6, 5e6, 6e6, 7e6), ref = rep("A", 5), alt = rep("G", 5),
             sex = ifelse(d$ploidy == 1L, 1, 2))
  pvar <- readLines(paste0(prefix, ".pvar"))
  writeLines(c(pvar[1], sub("^1\t", "X\t", pvar[-1])), paste0(prefix, ".pvar"))
  same_fit(estimate_haplotypes(prefix), estimate_haplotypes(d$G, ploidy = d$ploidy, alleles = cbind(rep("A", 5), rep("G", 5))))
})

test_that("phase = \"known\" reads the phased calls of a VCF file as it reads phased genotype strings", {
  skip_if_not_installed("vcfppR")
  d <- ploidy_genotypes(n = 30, seed = 8)
  ref <- c("G", "C", "T", "A", "C")
  alt <- c("A", "T", "G", "C", "A")
  # Phased diploid calls from haplotypes drawn here; two diploid subjects
  # unphased.
  set.seed(9)
  H <- d$H
  n <- nrow(d$G)
  h1 <- H[sample(4, n, TRUE), ]
  h2 <- H[sample(4, n, TRUE), ]
  gt <- t(matrix(paste0(h1, "|", h2), n))
  unphased <- c(1, 3)
  gt[, unphased] <- t(matrix(paste0(h1[unphased, ], "/", h2[unphased, ]), 2))
  gt[sample(length(gt), 8)] <- ".|."
  hap <- d$ploidy == 1L
  gt[, hap] <- t(h1[hap, ])
  vcf <- write_vcf(tempfile(fileext = ".vcf"), d$G, chrom = "X", pos = 1:5 * 100, ref = ref, alt = alt, gt = gt)
  # The same calls as strings of allele letters.
  labels <- function(code, j) ifelse(code == 0, ref[j], alt[j])
  strings <- matrix(NA_character_, n, 5, dimnames = dimnames(d$G))
  for (j in 1:5) {
    strings[, j] <- ifelse(hap, labels(h1[, j], j), paste0(labels(h1[, j], j), "|", labels(h2[, j], j)))
    strings[unphased, j] <- paste0(labels(h1[unphased, j], j), "/", labels(h2[unphased, j], j))
  }
  strings[t(gt) == ".|."] <- NA
  key <- function(fit) {
    f <- fit$haplotypes$freq
    names(f) <- fit$haplotypes$label
    f[sort(names(f))]
  }
  a <- estimate_haplotypes(vcf, phase = "known")
  b <- estimate_haplotypes(strings, ploidy = d$ploidy, phase = "known")
  expect_equal(a$loglik, b$loglik, tolerance = 1e-10)
  expect_equal(key(a), key(b), tolerance = 1e-10)
  expect_identical(a$phase, "known")
  # Diploid subjects alone: known phase makes a difference to ignored phase.
  dip <- vcf
  a2 <- estimate_haplotypes(dip, samples = rownames(d$G)[!hap], phase = "known")
  b2 <- estimate_haplotypes(strings[!hap, ], phase = "known")
  expect_equal(key(a2), key(b2), tolerance = 1e-10)
  expect_false(isTRUE(all.equal(a2$loglik, estimate_haplotypes(dip, samples = rownames(d$G)[!hap])$loglik)))
  # PLINK files hold no phase.
  skip_if_not_installed("genio")
  skip_if_not_installed("BEDMatrix")
  x <- plink_x(d, 1, 1:5)
  expect_error(estimate_haplotypes(x$prefix, phase = "known"), class = "tolvane_input_error", regexp = "no phase")
})

test_that("a fit of a file writes the file's CHROM, POS, ID, REF and ALT, and its calls read back", {
  skip_if_not_installed("vcfppR")
  d <- ploidy_genotypes()
  ref <- c("A", "C", "G", "T", "A")
  alt <- c("G", "T", "A", "C", "C")
  named <- d$G
  colnames(named)[2] <- "."
  pos <- c(3000000, 3100000, 3200000, 3300000, 3400000)
  vcf <- write_vcf(tempfile(fileext = ".vcf"), named, chrom = "X", pos = sprintf("%.0f", pos), ref = ref, alt = alt,
                   gt = vcf_gt(d$G, d$ploidy))
  fit <- estimate_haplotypes(vcf)
  out <- tempfile(fileext = ".vcf")
  write_haplotypes(fit, out)
  back <- tolvane:::open_genotype_source(out)
  expect_identical(back$chromosome, rep("X", 5))
  expect_identical(back$positions, pos)
  expect_identical(back$ids, c("rs1", NA, "rs3", "rs4", "rs5"))
  expect_identical(back$ref, ref)
  expect_identical(unlist(back$alt), alt)
  calls <- tolvane:::source_calls(back, 1:5)
  observed <- !is.na(d$G)
  counts <- calls$allele1 + calls$allele2
  expect_identical(counts[observed], as.integer(d$G[observed]))
  expect_identical(calls$haploid, matrix(d$ploidy == 1L, nrow(d$G), 5))
  expect_true(all(calls$phased[d$ploidy == 2L, ]))
  # The written file fits as the first did, where no call was missing.
  full <- estimate_haplotypes(out)
  expect_identical(full$ploidy, d$ploidy)
  expect_identical(full$markers, fit$markers)
})

test_that("from PLINK files, write_haplotypes() takes positions and chromosome from the .bim, A2 as REF", {
  skip_if_not_installed("genio")
  skip_if_not_installed("BEDMatrix")
  d <- ploidy_genotypes()
  x <- plink_x(d, 23, c(3e6, 4e6, 5e6, 6e6, 7e6))
  fit <- estimate_haplotypes(x$prefix)
  out <- tempfile(fileext = ".vcf")
  write_haplotypes(fit, out)
  body <- do.call(rbind, strsplit(grep("^#", readLines(out), value = TRUE, invert = TRUE), "\t"))
  expect_identical(body[, 1], rep("23", 5))
  expect_identical(body[, 2], c("3000000", "4000000", "5000000", "6000000", "7000000"))
  expect_identical(body[, 4], x$alleles[, 1])
  expect_identical(body[, 5], x$alleles[, 2])
  gt <- body[, -(1:9)]
  gt <- sub(":.*", "", gt)
  males <- which(d$ploidy == 1L)
  expect_false(any(grepl("|", gt[, males], fixed = TRUE)))
  expect_true(all(grepl("|", gt[, -males], fixed = TRUE)))
})

test_that("the models of a trait refuse a file that makes subjects haploid, and take its diploid part", {
  skip_if_not_installed("vcfppR")
  d <- ploidy_genotypes()
  vcf <- write_vcf(tempfile(fileext = ".vcf"), d$G, chrom = "X", pos = 1:5 * 100, ref = rep("A", 5),
                   alt = rep("G", 5), gt = vcf_gt(d$G, d$ploidy))
  y <- seq_len(nrow(d$G)) %% 5
  expect_error(haplotype_score(vcf, y), class = "tolvane_ploidy_error")
  expect_error(haplotype_glm(y ~ 1, genotypes = vcf), class = "tolvane_ploidy_error")
  # The diploid subjects alone, chosen by 'samples', are the matrix's.
  diploid <- rownames(d$G)[d$ploidy == 2L]
  expect_equal(haplotype_score(vcf, y[d$ploidy == 2L], samples = diploid)$global$statistic,
               haplotype_score(d$G[diploid, ], y[d$ploidy == 2L])$global$statistic, tolerance = 1e-10)
})

test_that("a scan of a trait fails the windows where a file makes subjects haploid", {
  skip_if_not_installed("genio")
  skip_if_not_installed("BEDMatrix")
  d <- ploidy_genotypes()
  # Markers 1-2 in PAR1, 3-5 outside it.
  x <- plink_x(d, 23, c(60001, 70000, 3e6, 4e6, 5e6))
  y <- seq_len(nrow(d$G)) %% 5
  expect_warning(s <- scan_haplotypes(x$prefix, 2, trait = y), "windows failed")
  expect_true(is.na(s$windows$error[1]))
  expect_match(s$windows$error[3:4], "haploid")
  expect_error(scan_haplotypes(d$G, 2, trait = y, ploidy = d$ploidy), class = "tolvane_ploidy_error")
})

test_that("a kept window of a scan of a file writes the file's markers, as a fit of its columns does", {
  skip_if_not_installed("vcfppR")
  d <- ploidy_genotypes()
  vcf <- write_vcf(tempfile(fileext = ".vcf"), d$G, chrom = "X", pos = 1:5 * 1000 + 7, ref = rep("T", 5),
                   alt = rep("C", 5), gt = vcf_gt(d$G, d$ploidy))
  s <- scan_haplotypes(vcf, 3, keep = "all")
  a <- tempfile(fileext = ".vcf")
  b <- tempfile(fileext = ".vcf")
  write_haplotypes(s$fits[[2]], a)
  write_haplotypes(estimate_haplotypes(vcf, markers = 2:4), b)
  body <- function(f) grep("^#", readLines(f), value = TRUE, invert = TRUE)
  expect_identical(body(a), body(b))
  expect_identical(sub("^(([^\t]*\t){4}[^\t]*).*", "\\1", body(a)), sprintf("X\t%d\trs%d\tT\tC", 2:4 * 1000 + 7, 2:4))
})
