# VCF and BCF files: the fits, LD and scans of a file equal those of the
# same genotypes as a matrix, whichever form the file takes (text, bgzipped
# and indexed, BCF), and however it is read in blocks.

fit_numbers <- function(fit) fit[c("haplotypes", "subjects", "loglik", "markers")]
ld_frame <- function(x) as.data.frame(unclass(x))

vcf_forms <- function(f) {
  gz <- convert_vcf(f$vcf, file.path(f$dir, "a.vcf.gz"))
  bcf <- convert_vcf(f$vcf, file.path(f$dir, "a.bcf"))
  list(vcf = f$vcf, gz = gz, bcf = bcf)
}

test_that("a fit of a VCF, bgzipped VCF or BCF file is the fit of the matrix, the alt allele counted", {
  f <- vcf_fixture()
  direct <- estimate_haplotypes(f$g[, 3:7], alleles = f$letters[3:7, ])
  for (path in vcf_forms(f)) {
    expect_identical(fit_numbers(estimate_haplotypes(path, markers = 3:7)), fit_numbers(direct))
    by_name <- estimate_haplotypes(path, markers = c("rs204", "rs203"))
    expect_identical(fit_numbers(by_name), fit_numbers(estimate_haplotypes(f$g[, c(4, 3)], alleles = f$letters[c(4, 3), ])))
    # Chosen subjects come in the order asked, as rows of the matrix.
    rows <- c(40:3, 45)
    chosen <- estimate_haplotypes(path, markers = 3:7, samples = rownames(f$g)[rows])
    expect_identical(fit_numbers(chosen), fit_numbers(estimate_haplotypes(f$g[rows, 3:7], alleles = f$letters[3:7, ])))
  }
  # A record without an ID is named CHROM:POS; records sharing a name, CHROM:POS:REF:ALT.
  expect_identical(estimate_haplotypes(f$vcf, markers = 1:3)$markers, c("rs201", "1:5000", "rs203"))
  text <- readLines(f$vcf)
  text[7] <- sub("\trs203\t", "\trs201\t", text[7])
  shared <- file.path(f$dir, "shared.vcf")
  writeLines(text, shared)
  expect_identical(tolvane:::open_genotype_source(shared)$markers[1:4], c("1:1000:A:G", "1:5000", "1:9000:G:A", "rs204"))
})

test_that("a region of an indexed file is its markers between the two positions", {
  skip_if(!nzchar(Sys.which("tabix")), "tabix is not installed")
  f <- vcf_fixture()
  gz <- convert_vcf(f$vcf, file.path(f$dir, "a.vcf.gz"))
  system2("tabix", c("-p", "vcf", gz))
  inside <- which(f$pos >= 9e3 & f$pos <= 41e3)
  from_region <- estimate_haplotypes(gz, region = "1:9000-41000")
  expect_identical(fit_numbers(from_region), fit_numbers(estimate_haplotypes(f$g[, inside], alleles = f$letters[inside, ])))
  expect_identical(ld_frame(ld(gz, region = "1:9000-41000", max_lag = 2)),
                   ld_frame(ld(f$g[, inside], max_lag = 2, alleles = f$letters[inside, ], positions = f$positions[inside])))
  expect_error(estimate_haplotypes(gz, region = "2:1-1000"), "'region' is '2:1-1000', which .*a.vcf.gz' does not hold",
               class = "tolvane_input_error")
  expect_error(estimate_haplotypes(gz, region = "1:1-100"), "holds no records", class = "tolvane_input_error")
  expect_error(estimate_haplotypes(f$vcf, region = "1:1-1000"), "needs an index of .*a.vcf'", class = "tolvane_input_error")
})

test_that("LD of a file read in blocks is the LD of the matrix", {
  f <- vcf_fixture()
  paths <- vcf_forms(f)
  for (limits in list(list(max_lag = 3), list(max_distance = 20e3))) {
    direct <- do.call(ld, c(list(f$g, positions = f$positions, alleles = f$letters), limits))
    for (block in c(1L, 4L, 12L)) {
      from_file <- tolvane:::ld_file(paths$bcf, max_lag = limits$max_lag, positions = NULL, max_distance = limits$max_distance,
                                     format = NULL, alleles = NULL, count = NULL, intervals = FALSE, level = 0.95,
                                     block = block)
      expect_identical(ld_frame(from_file), ld_frame(direct))
      for (a in c("markers", "counted", "n_typed", "allele_freq", "positions")) {
        expect_identical(attr(from_file, a), attr(direct, a), label = sprintf("%s with blocks of %d", a, block))
      }
    }
  }
  expect_identical(ld_frame(ld(paths$gz, max_lag = 4, markers = 2:9)),
                   ld_frame(ld(f$g[, 2:9], max_lag = 4, alleles = f$letters[2:9, ], positions = f$positions[2:9])))
})

test_that("a block before the records the reader has passed opens the file again", {
  f <- vcf_fixture()
  source <- tolvane:::open_genotype_source(f$vcf)
  whole <- tolvane:::source_counts(source, 1:12)$counts
  expect_identical(unname(whole), matrix(as.integer(f$g), nrow(f$g)))
  for (cols in list(8:10, 9:12, 2:3, 3:5, 12L, 1:12)) {
    expect_identical(tolvane:::source_counts(source, cols)$counts, whole[, cols, drop = FALSE])
  }
})

test_that("a scan of a file, its chunks reading their own markers, is the scan of the matrix", {
  f <- vcf_fixture()
  gz <- convert_vcf(f$vcf, file.path(f$dir, "a.vcf.gz"))
  set.seed(3)
  direct <- scan_haplotypes(f$g, width = 4, step = 2, alleles = f$letters, positions = f$positions)
  set.seed(3)
  from_file <- scan_haplotypes(gz, width = 4, step = 2)
  expect_identical(from_file$windows, direct$windows)
  numbers <- function(fit) fit[c("haplotypes", "loglik", "n_pass", "converged", "seed")]
  expect_identical(lapply(from_file$fits, numbers), lapply(direct$fits, numbers))
  rows <- 5:44
  set.seed(3)
  chosen <- scan_haplotypes(gz, width = 25e3, by = "distance", samples = rownames(f$g)[rows])
  set.seed(3)
  expect_identical(chosen$windows, scan_haplotypes(f$g[rows, ], width = 25e3, by = "distance", alleles = f$letters,
                                                   positions = f$positions)$windows)
})

test_that("every form of GT value a pipeline writes is read as its two alleles", {
  skip_if_not_installed("vcfppR")
  # One record per case; the subjects' values and their allele codes (NA
  # missing), phase and ploidy.
  cases <- list(
    list(gt = c("0/0", "0/1", "1/1", "./."), a1 = c(0, 0, 1, NA), a2 = c(0, 1, 1, NA), phased = FALSE, haploid = FALSE),
    list(gt = c("0|1", "1|0", ".|.", "1|1"), a1 = c(0, 1, NA, 1), a2 = c(1, 0, NA, 1), phased = c(TRUE, TRUE, TRUE, TRUE),
         haploid = FALSE),
    list(gt = c(".", "0", "1", "0/."), a1 = c(NA, 0, 1, NA), a2 = c(NA, 0, 1, NA), phased = FALSE,
         haploid = c(FALSE, TRUE, TRUE, FALSE)),
    list(gt = c("0/2", "1|2", "2/2", "0/0"), a1 = c(0, 1, 2, 0), a2 = c(2, 2, 2, 0), phased = c(FALSE, TRUE, FALSE, FALSE),
         haploid = FALSE)
  )
  gt <- do.call(rbind, lapply(cases, `[[`, "gt"))
  g <- matrix(0, 4, 4, dimnames = list(paste0("p", 1:4), paste0("m", 1:4)))
  # A FORMAT of more fields than GT, GT first.
  gt[1, ] <- paste0(gt[1, ], ":35")
  file <- write_vcf(tempfile(fileext = ".vcf"), g, pos = 1:4 * 100, ref = "A", alt = c("C", "C", "C", "C,G"), gt = gt)
  text <- readLines(file)
  text[5] <- sub("\tGT\t", "\tGT:GQ\t", text[5])
  writeLines(text, file)
  source <- tolvane:::open_genotype_source(file)
  calls <- tolvane:::source_calls(source, 1:4)
  expect_identical(calls$allele1, matrix(as.integer(unlist(lapply(cases, `[[`, "a1"))), 4))
  expect_identical(calls$allele2, matrix(as.integer(unlist(lapply(cases, `[[`, "a2"))), 4))
  expect_identical(calls$phased, matrix(unlist(lapply(cases, function(k) rep_len(k$phased, 4))), 4))
  expect_identical(calls$haploid, matrix(unlist(lapply(cases, function(k) rep_len(k$haploid, 4))), 4))
  expect_identical(source$n_alleles, c(2L, 2L, 2L, 3L))
  # Biallelic records as counts of the alt allele, a haploid call as its homozygous pair.
  expect_identical(unname(tolvane:::source_counts(source, 1:3)$counts),
                   matrix(c(0L, 1L, 2L, NA, 1L, 1L, NA, 2L, NA, 0L, 2L, NA), 4))
})

test_that("a site of more than two alleles is read in the allele form, and left out of LD with a warning", {
  f <- vcf_fixture()
  set.seed(4, kind = "Mersenne-Twister")
  gt <- rbind(sample(c("0/0", "0|1", "1/1", "./."), 50, TRUE),
              sample(c("0/0", "0|1", "1/2", "2|2", "./.", "0/2", "1/1"), 50, TRUE),
              sample(c("0/0", "0|1", "1/1", "1"), 50, TRUE))
  file <- write_vcf(file.path(f$dir, "m.vcf"), f$named[, 1:3], pos = f$pos[1:3], ref = f$ref[1:3],
                    alt = c("G", "T,G", "A"), gt = gt)
  labels <- list(c("A", "G"), c("C", "T", "G"), c("G", "A"))
  # The allele form written out by hand from the GT text.
  alleles <- matrix("", 50, 6, dimnames = list(rownames(f$g), rep(colnames(f$g)[1:3], each = 2)))
  for (k in 1:3) {
    parts <- strsplit(gt[k, ], "[/|]")
    code <- function(i) suppressWarnings(as.integer(vapply(parts, function(p) p[min(i, length(p))], "")))
    alleles[, 2 * k - 1] <- labels[[k]][code(1) + 1L]
    alleles[, 2 * k] <- labels[[k]][code(2) + 1L]
  }
  # Subjects of a haploid call among diploid ones are diploid, the call its
  # homozygote; those whose other calls are missing are haploid.
  ploidy <- ifelse(gt[3, ] == "1" & gt[1, ] == "./." & gt[2, ] == "./.", 1, 2)
  direct <- estimate_haplotypes(alleles, format = "alleles", ploidy = ploidy)
  expect_warning(fit <- estimate_haplotypes(file), class = "tolvane_ploidy_warning")
  expect_identical(fit_numbers(fit), fit_numbers(direct))
  y <- seq_len(50) %% 7
  # The score test reads the subjects haploid at one marker and diploid at
  # others as diploid, as the fit does, and says so.
  expect_warning(from_file <- haplotype_score(file, y), class = "tolvane_ploidy_warning")
  expect_identical(from_file$global, haplotype_score(alleles, y, format = "alleles")$global)
  expect_warning(pairs <- ld(file), "1 of the 3 markers .*m.vcf' have more\\s+alleles.*skipped \\(the first '1:5000'\\)",
                 class = "tolvane_input_warning")
  expect_identical(attr(pairs, "markers"), c("rs201", "rs203"))
  # Subjects haploid at the third marker ("1") count there alone: haploid
  # subjects missing at the first.
  haploid <- gt[3, ] == "1"
  expected <- alleles[, c(1, 2, 5, 6)]
  expected[haploid, 1:2] <- NA
  expect_identical(pairs$r2, ld(expected, format = "alleles", ploidy = ifelse(haploid, 1, 2))$r2)
  expect_warning(diploid <- ld(file, ploidy = 2), class = "tolvane_input_warning")
  expect_identical(diploid$r2, ld(alleles[, c(1, 2, 5, 6)], format = "alleles")$r2)
  expect_error(estimate_haplotypes(file, alleles = f$letters[1:3, ]), "more than two alleles", class = "tolvane_input_error")
})

test_that("the trait functions and LD blocks take the file as they take the matrix", {
  f <- vcf_fixture()
  bcf <- convert_vcf(f$vcf, file.path(f$dir, "a.bcf"))
  set.seed(9)
  y <- rnorm(nrow(f$g))
  cols <- 3:6
  expect_identical(coef(haplotype_glm(y ~ 1, genotypes = bcf, markers = cols)),
                   coef(haplotype_glm(y ~ 1, genotypes = f$g[, cols], alleles = f$letters[cols, ])))
  group <- rep(1:2, length.out = nrow(f$g))
  expect_identical(compare_haplotypes(f$vcf, group, markers = cols)$test,
                   compare_haplotypes(f$g[, cols], group, alleles = f$letters[cols, ])$test)
  blocks <- ld_blocks(ld(f$g, max_lag = 4, alleles = f$letters, positions = f$positions), genotypes = f$g,
                      alleles = f$letters)
  expect_identical(ld_frame(ld_blocks(ld(bcf, max_lag = 4), genotypes = bcf)), ld_frame(blocks))
})

test_that("damaged files and choices the file cannot serve get the package's errors, naming the file", {
  f <- vcf_fixture()
  text <- readLines(f$vcf)
  truncated <- file.path(f$dir, "truncated.vcf")
  writeLines(c(text[1:8], substr(text[9], 1, 40)), truncated)
  not_gt <- file.path(f$dir, "notgt.vcf")
  writeLines(c(text[1:6], sub("\tGT\t[^\t]*", "\tGT\tA/0", text[7]), text[8:10]), not_gt)
  beyond <- file.path(f$dir, "beyond.vcf")
  writeLines(c(text[1:6], sub("\tGT\t[^\t]*", "\tGT\t0/3", text[7]), text[8:10]), beyond)
  triploid <- file.path(f$dir, "triploid.vcf")
  writeLines(c(text[1:6], sub("\tGT\t[^\t]*", "\tGT\t0/1/1", text[7]), text[8:10]), triploid)
  headless <- file.path(f$dir, "headless.vcf")
  writeLines(text[-4], headless)
  no_gt <- file.path(f$dir, "nogt.vcf")
  writeLines(c(text[1:6], sub("\tGT\t", "\tDP\t", text[7]), text[8:10]), no_gt)
  folder <- file.path(f$dir, "d.vcf")
  dir.create(folder)
  garbage <- file.path(f$dir, "garbage.vcf")
  writeLines(c("this is not", "a VCF file"), garbage)
  cases <- list(
    list(quote(estimate_haplotypes(truncated)), "truncated.vcf' ends after 4 records"),
    list(quote(estimate_haplotypes(not_gt)), "notgt.vcf': record 3 \\(line 7\\) cannot be read"),
    list(quote(estimate_haplotypes(beyond)), "beyond.vcf': the GT value '0/3' of marker 'rs203', subject 's01'"),
    list(quote(estimate_haplotypes(triploid)), "triploid.vcf': the GT value '0/1/1' of marker 'rs203'"),
    list(quote(estimate_haplotypes(headless)), "headless.vcf' has no '#CHROM' line"),
    list(quote(estimate_haplotypes(no_gt)), "nogt.vcf'.*no GT field first"),
    list(quote(estimate_haplotypes(garbage)), "garbage.vcf' is not a VCF or BCF file"),
    list(quote(estimate_haplotypes(file.path(f$dir, "absent.vcf.gz"))), "absent.vcf.gz', which is not found"),
    list(quote(estimate_haplotypes(folder)), "d.vcf', which is a directory"),
    list(quote(estimate_haplotypes(f$vcf, samples = c("s01", "nobody"))), "subject 'nobody', which .*a.vcf' does not hold"),
    list(quote(estimate_haplotypes(f$vcf, samples = c("s01", "s01"))), "'samples' names subject 's01' twice"),
    list(quote(estimate_haplotypes(f$vcf, markers = 13)), "outside 1..12, the markers of .*a.vcf'"),
    list(quote(estimate_haplotypes(f$g, samples = "s01")), "choose from a genotype file"),
    list(quote(ld(f$g, markers = 1:3)), "choose from a genotype file"),
    list(quote(scan_haplotypes(f$g, width = 3, region = "1:1-10")), "not a matrix")
  )
  # Bgzipped files and BCF cut short, inside the header and among the records.
  for (form in c("a.vcf.gz", "a.bcf")) {
    whole <- convert_vcf(f$vcf, file.path(f$dir, form))
    bytes <- readBin(whole, "raw", file.size(whole))
    for (share in c(0.3, 0.9)) {
      cut <- file.path(f$dir, paste0("cut", 10 * share, "_", form))
      writeBin(bytes[seq_len(floor(length(bytes) * share))], cut)
      cases <- c(cases, list(list(call("estimate_haplotypes", cut), paste0(basename(cut), "' is cut short"))))
    }
  }
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "tolvane_input_error", label = deparse(case[[1]]))
  }
})

test_that("the shipped VCF holds the shipped genotypes, and its index serves a region", {
  skip_if_not_installed("vcfppR")
  path <- system.file("extdata", "chromosome.vcf.gz", package = "tolvane")
  source <- tolvane:::open_genotype_source(path)
  expect_identical(source$markers, chromosome$map$marker)
  expect_identical(source$positions, as.double(chromosome$map$position))
  expect_identical(tolvane:::source_counts(source, seq_along(source$markers))[c("counts", "alleles")],
                   list(counts = chromosome$genotypes,
                        alleles = cbind(chromosome$map$other, alt = chromosome$map$counted)))
  inside <- chromosome$map$position >= 31.5e6 & chromosome$map$position <= 31.6e6
  expect_identical(estimate_haplotypes(path, region = "6:31500000-31600000")$markers, chromosome$map$marker[inside])
})

test_that("workers of a multisession plan open the file by its full name and read their own records", {
  skip_on_valgrind()
  skip_if(!nzchar(Sys.which("tabix")), "tabix is not installed")
  f <- vcf_fixture()
  gz <- convert_vcf(f$vcf, file.path(f$dir, "a.vcf.gz"))
  system2("tabix", c("-p", "vcf", gz))
  rows <- c(20:1, 30)
  numbers <- function(fit) fit[c("haplotypes", "loglik", "n_pass", "seed")]
  set.seed(8)
  sequential <- scan_haplotypes(gz, width = 3, region = "1:5000-81000", samples = rownames(f$g)[rows])
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old))
  # A relative name, from the file's directory: the workers may start elsewhere.
  withr::with_dir(f$dir, {
    set.seed(8)
    parallel <- scan_haplotypes("a.vcf.gz", width = 3, region = "1:5000-81000", samples = rownames(f$g)[rows])
  })
  expect_identical(parallel$workers, 2L)
  expect_identical(parallel$windows, sequential$windows)
  expect_identical(lapply(parallel$fits, numbers), lapply(sequential$fits, numbers))
  inside <- which(f$pos >= 5000 & f$pos <= 81000)
  set.seed(8)
  direct <- scan_haplotypes(f$g[rows, inside], width = 3, alleles = f$letters[inside, ], positions = f$positions[inside])
  expect_identical(lapply(sequential$fits, numbers), lapply(direct$fits, numbers))
})

test_that("a slice of a file, as a scan's chunk carries it, reads the markers of the whole file", {
  skip_if(!nzchar(Sys.which("tabix")), "tabix is not installed")
  f <- vcf_fixture()
  # Records sharing positions, and a deletion whose REF covers the next
  # ones, so that a region query at a later position gives it too.
  pos <- c(1, 5, 9, 9, 9, 22, 40, 41, 41, 80, 81, 95) * 1e3
  ref <- f$ref
  ref[7] <- strrep("ACGT", 600)
  vcf <- write_vcf(file.path(f$dir, "s.vcf"), f$named, pos = pos, ref = ref, alt = f$alt)
  gz <- convert_vcf(vcf, file.path(f$dir, "s.vcf.gz"))
  system2("tabix", c("-p", "vcf", gz))
  bcf <- convert_vcf(vcf, file.path(f$dir, "s.bcf"))
  pgen <- write_pgen(file.path(f$dir, "s"), f$g, pos, ref, f$alt)
  rows <- c(9:2, 40)
  sources <- list(text = list(vcf), indexed = list(gz), chosen = list(gz, samples = rownames(f$g)[rows]),
                  region = list(gz, region = "1:5000-90000"), bcf = list(bcf), pgen = list(pgen))
  for (name in names(sources)) {
    source <- do.call(tolvane:::open_genotype_source, sources[[name]])
    m <- length(source$markers)
    whole <- tolvane:::source_counts(source, seq_len(m))$counts
    for (span in list(c(1, 3), c(4, 5), c(5, 9), c(8, m), c(9, 9), c(2, m))) {
      if (span[2] > m) next
      slice <- tolvane:::source_slice(source, span[1], span[2])
      cols <- seq_len(span[2] - span[1] + 1)
      expect_identical(tolvane:::source_counts(slice, cols)$counts, whole[, span[1]:span[2], drop = FALSE],
                       label = sprintf("%s, markers %d to %d", name, span[1], span[2]))
      # Read again from its start after its end, and a slice of a slice.
      expect_identical(tolvane:::source_counts(slice, rev(cols))$counts, whole[, rev(span[1]:span[2]), drop = FALSE])
      inner <- tolvane:::source_slice(slice, length(cols), length(cols))
      expect_identical(tolvane:::source_counts(inner, 1L)$counts, whole[, span[2], drop = FALSE])
    }
  }
  source <- tolvane:::open_genotype_source(gz)
  expect_true(source$indexed)
  expect_identical(tolvane:::source_slice(source, 5, 9)$lead, 2L)
})
