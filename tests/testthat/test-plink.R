# PLINK binary files: the fits, LD and scans of a file equal those of the
# same genotypes as a matrix, however the file is read in blocks.

plink_fixture <- function() {
  skip_if_not_installed("genio")
  skip_if_not_installed("BEDMatrix")
  founders <- matrix(c(0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1,
                       1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0,
                       0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0), 3, byrow = TRUE)
  g <- draw_genotypes(founders, c(0.5, 0.3, 0.2), n = 60, missing = 0.05, seed = 12)
  g[7, ] <- NA
  subjects <- sprintf("id%02d", seq_len(nrow(g)))
  rownames(g) <- subjects
  colnames(g) <- sprintf("rs%d", 101:112)
  map <- data.frame(chr = 1, id = colnames(g), posg = 0, pos = c(1, 5, 9, 20, 22, 40, 41, 43, 60, 80, 81, 95) * 1e3,
                    alt = rep(c("A", "C", "G"), 4), ref = rep(c("G", "T", "A"), 4))
  fam <- data.frame(fam = subjects, id = subjects, pat = 0, mat = 0, sex = 0, pheno = -9)
  prefix <- file.path(tempfile("plink"), "chr1")
  dir.create(dirname(prefix))
  genio::write_plink(prefix, t(g), bim = map, fam = fam, verbose = FALSE)
  # The counted allele (alt, the .bim file's first) second.
  list(g = g, prefix = prefix, letters = cbind(map$ref, map$alt),
       positions = stats::setNames(map$pos, map$id))
}

test_that("a fit of chosen markers of a file is the fit of those columns", {
  f <- plink_fixture()
  direct <- estimate_haplotypes(f$g[, 3:7], alleles = f$letters[3:7, ])
  for (path in c(f$prefix, paste0(f$prefix, ".bed"))) {
    from_file <- estimate_haplotypes(path, markers = 3:7)
    expect_identical(from_file$haplotypes, direct$haplotypes)
    expect_identical(from_file$subjects, direct$subjects)
    expect_identical(from_file$loglik, direct$loglik)
  }
  expect_identical(estimate_haplotypes(f$prefix, markers = 3:7, format = "auto")$loglik, direct$loglik)
  by_name <- estimate_haplotypes(f$prefix, markers = c("rs104", "rs103"))
  expect_identical(by_name$markers, c("rs104", "rs103"))
  expect_identical(by_name$loglik, estimate_haplotypes(f$g[, c(4, 3)])$loglik)
})

test_that("LD of a file read in blocks is the LD of the matrix", {
  f <- plink_fixture()
  for (limits in list(list(max_lag = 3), list(max_distance = 20e3), list(max_lag = 2, max_distance = 15e3))) {
    direct <- do.call(ld, c(list(f$g, positions = f$positions, alleles = f$letters), limits))
    for (block in c(1L, 4L, 5L, 12L)) {
      from_file <- do.call(tolvane:::ld_file, c(list(f$prefix, positions = NULL, format = "counts",
                                                     alleles = NULL, count = NULL, intervals = FALSE,
                                                     level = 0.95, block = block),
                                                list(max_lag = limits$max_lag, max_distance = limits$max_distance)))
      expect_identical(as.data.frame(unclass(from_file)), as.data.frame(unclass(direct)))
      for (a in c("markers", "counted", "n_typed", "allele_freq", "positions")) {
        expect_identical(attr(from_file, a), attr(direct, a), label = sprintf("%s with blocks of %d", a, block))
      }
    }
  }
  expect_identical(as.data.frame(unclass(ld(f$prefix, max_lag = 4))),
                   as.data.frame(unclass(ld(f$g, max_lag = 4, alleles = f$letters))))
})

test_that("a scan of a file, its chunks reading their own markers, is the scan of the matrix", {
  # The chunks set each window's stream as a worker does: not this session's.
  withr::local_preserve_seed()
  f <- plink_fixture()
  fit_numbers <- function(fit) fit[c("haplotypes", "loglik", "n_pass", "converged", "seed")]
  set.seed(3)
  direct <- scan_haplotypes(f$g, width = 4, step = 2, alleles = f$letters, positions = f$positions)
  set.seed(3)
  from_file <- scan_haplotypes(f$prefix, width = 4, step = 2)
  expect_identical(from_file$windows, direct$windows)
  expect_identical(lapply(from_file$fits, fit_numbers), lapply(direct$fits, fit_numbers))
  by_distance <- scan_haplotypes(f$prefix, width = 25e3, step = 25e3, by = "distance")
  expect_identical(by_distance$windows$first, c("rs101", "rs106", "rs109", "rs110"))

  source <- tolvane:::open_genotype_source(f$prefix)
  settings <- do.call(tolvane:::haplotype_settings, tolvane:::scan_arguments(list())$settings)
  windows <- tolvane:::windows_by_markers(12L, 4L, 1L)
  seeds <- tolvane:::window_seeds(length(windows))
  chunks <- tolvane:::source_chunks(windows, source, list(), seeds, 4L)
  expect_true(all(vapply(chunks, function(k) length(k$cols) < 12L, NA)))
  fits <- unlist(unname(lapply(chunks, tolvane:::scan_chunk, settings = settings, keep = "lean",
                               progress = function(...) NULL, every = 1L)), recursive = FALSE)
  read <- tolvane:::read_genotypes(f$g, format = "counts", alleles = f$letters, count = NULL)
  whole <- unlist(unname(lapply(tolvane:::scan_chunks(windows, read, seeds, 1L), tolvane:::scan_chunk,
                                settings = settings, keep = "lean", progress = function(...) NULL,
                                every = 1L)), recursive = FALSE)
  expect_identical(lapply(fits, fit_numbers), lapply(whole, fit_numbers))
})

test_that("mistakes with files say what is wrong", {
  f <- plink_fixture()
  file.copy(paste0(f$prefix, c(".bed", ".bim")), file.path(tempdir(), c("nofam.bed", "nofam.bim")))
  cases <- list(
    list(quote(estimate_haplotypes(file.path(tempdir(), "nofam"))), "'nofam.fam' not found"),
    list(quote(estimate_haplotypes(f$prefix, markers = c("rs101", "rs999"))), "marker 'rs999'"),
    list(quote(estimate_haplotypes(f$prefix, markers = 0:2)), "outside 1..12"),
    list(quote(estimate_haplotypes(f$prefix, markers = c(2, 2))), "repeats a marker"),
    list(quote(estimate_haplotypes(f$prefix, format = "alleles", markers = 1:2)), "count form"),
    list(quote(estimate_haplotypes(f$g, markers = 1:2)), "genotypes\\[, markers\\]"),
    list(quote(scan_haplotypes(f$prefix, width = 3, format = "alleles")), "count form"),
    list(quote(tolvane:::ld_file(f$prefix, NULL, NULL, NULL, "counts", NULL, NULL, FALSE, 0.95, block = 5L)),
         "give 'max_lag' or 'max_distance'"),
    list(quote(ld(f$prefix, max_lag = 2, alleles = f$letters[1:3, ])), "one row per marker")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "tolvane_input_error")
  }
})

test_that("the trait functions and LD blocks take the files as they take the matrix", {
  f <- plink_fixture()
  set.seed(9)
  y <- rnorm(nrow(f$g))
  group <- rep(1:2, length.out = nrow(f$g))
  cols <- 3:6
  direct <- haplotype_glm(y ~ 1, genotypes = f$g[, cols], alleles = f$letters[cols, ])
  from_file <- haplotype_glm(y ~ 1, genotypes = f$prefix, markers = cols)
  expect_identical(coef(from_file), coef(direct))
  expect_identical(haplotype_score(f$prefix, y, markers = cols)$global,
                   haplotype_score(f$g[, cols], y, alleles = f$letters[cols, ])$global)
  expect_identical(compare_haplotypes(f$prefix, group, markers = cols)$test,
                   compare_haplotypes(f$g[, cols], group, alleles = f$letters[cols, ])$test)
  blocks <- ld_blocks(ld(f$g, max_lag = 4, alleles = f$letters, positions = f$positions), genotypes = f$g,
                      alleles = f$letters)
  from_file <- ld_blocks(ld(f$prefix, max_lag = 4), genotypes = f$prefix)
  expect_identical(as.data.frame(unclass(from_file)), as.data.frame(unclass(blocks)))
  expect_identical(attr(from_file, "pairs")$Dprime_05, attr(blocks, "pairs")$Dprime_05)
})

test_that("positions that decrease along the .bim file are set aside, and a request needing them says why", {
  f <- plink_fixture()
  # Two chromosomes: the second starts again from a small position.
  prefix <- file.path(dirname(f$prefix), "two")
  map <- data.frame(chr = rep(1:2, each = 6), id = colnames(f$g), posg = 0,
                    pos = c(1, 5, 9, 20, 22, 40, 2, 6, 9, 30, 31, 45) * 1e3, alt = "A", ref = "G")
  fam <- data.frame(fam = rownames(f$g), id = rownames(f$g), pat = 0, mat = 0, sex = 0, pheno = -9)
  genio::write_plink(prefix, t(f$g), bim = map, fam = fam, verbose = FALSE)
  why <- "positions decrease at marker 'rs107' \\(line 7, 2000 after 40000\\).*several\\s+chromosomes.*not used"
  expect_error(scan_haplotypes(prefix, width = 1e4, by = "distance"), paste0("windows by distance needs positions: .*", why),
               class = "tolvane_input_error")
  # ld() pairs markers within a limit on their own chromosome, where the
  # file's positions are in order; positions given by the caller serve too.
  per_chromosome <- function(positions = NULL, ...) {
    c(ld(f$g[, 1:6], positions = positions[1:6], ...)$r2, ld(f$g[, 7:12], positions = positions[7:12], ...)$r2)
  }
  expect_identical(ld(prefix, max_distance = 1e4)$r2, per_chromosome(map$pos, max_distance = 1e4))
  given <- cumsum(rep(1e3, 12))
  expect_identical(ld(prefix, max_distance = 2500, positions = given)$r2, per_chromosome(given, max_distance = 2500))
  expect_identical(ld(prefix, max_lag = 2)$r2, per_chromosome(max_lag = 2))
})

test_that("LD of a file is bounded by what its blocks hold, not by a whole matrix's working memory", {
  f <- plink_fixture()
  in_blocks <- function() {
    tolvane:::ld_file(f$prefix, max_lag = 4, positions = NULL, max_distance = NULL, format = "counts",
                      alleles = NULL, count = NULL, intervals = FALSE, level = 0.95, block = 3L)
  }
  n_pairs <- nrow(ld(f$g, max_lag = 4))
  # Blocks of 3 markers read 7 and compute at most 18 pairs of the 38.
  expect_identical(n_pairs, 38L)
  expect_identical(max(tolvane:::ld_block_pairs(seq(1, 12, by = 3), 3L, pmin(1:12 + 4L, 12L))), 18)
  old <- options(tolvane.max_memory = 400 * n_pairs)
  on.exit(options(old))
  expect_error(ld(f$g, max_lag = 4), class = "tolvane_size_error")
  expect_identical(nrow(in_blocks()), n_pairs)
  options(tolvane.max_memory = 250 * n_pairs)
  expect_error(in_blocks(), "max_lag = [0-9]+ would fit", class = "tolvane_size_error")
})

test_that("damaged .bim and .fam lines get the package's error naming the file and the line", {
  f <- plink_fixture()
  bim <- readLines(paste0(f$prefix, ".bim"))
  fam <- readLines(paste0(f$prefix, ".fam"))
  damaged <- function(name, bim_lines = bim, fam_lines = fam) {
    prefix <- file.path(dirname(f$prefix), name)
    file.copy(paste0(f$prefix, ".bed"), paste0(prefix, ".bed"), overwrite = TRUE)
    writeLines(bim_lines, paste0(prefix, ".bim"))
    writeLines(fam_lines, paste0(prefix, ".fam"))
    prefix
  }
  fields <- strsplit(bim, "\t")
  five <- vapply(fields, function(x) paste(x[-3], collapse = "\t"), "")
  seven <- paste(bim, "extra", sep = "\t")
  cases <- list(
    list(damaged("five", bim_lines = five), "five.bim' line 1 has 5 fields, not 6"),
    list(damaged("seven", bim_lines = seven), "seven.bim' line 1 has 7 fields, not 6"),
    list(damaged("cut", bim_lines = c(bim[1:11], substr(bim[12], 1, 8))), "cut.bim' line 12 has 2 fields.*truncated"),
    list(damaged("inner", bim_lines = c(bim[1:4], "1 rs105", bim[6:12])), "inner.bim' line 5 has 2 fields"),
    list(damaged("famcut", fam_lines = c(fam[1:59], "id60 id60 0")), "famcut.fam' line 60 has 3 fields"),
    list(damaged("famshort", fam_lines = fam[1:56]), "famshort'.*cannot be read"),
    list(damaged("empty", bim_lines = character()), "empty.bim' is empty")
  )
  for (case in cases) {
    expect_error(estimate_haplotypes(case[[1]], markers = 1:3), case[[2]], class = "tolvane_input_error",
                 label = basename(case[[1]]))
  }
})

test_that("positions that repeat along the .bim file serve, and markers past the last are refused", {
  f <- plink_fixture()
  bim <- read.table(paste0(f$prefix, ".bim"), colClasses = "character")
  bim$V4[5:7] <- bim$V4[5]
  prefix <- file.path(dirname(f$prefix), "repeats")
  file.copy(paste0(f$prefix, c(".bed", ".fam")), paste0(prefix, c(".bed", ".fam")))
  write.table(bim, paste0(prefix, ".bim"), quote = FALSE, row.names = FALSE, col.names = FALSE, sep = "\t")
  positions <- f$positions
  positions[6:7] <- positions[5]
  expect_identical(as.data.frame(unclass(ld(prefix, max_distance = 10e3))),
                   as.data.frame(unclass(ld(f$g, max_distance = 10e3, positions = positions, alleles = f$letters))))
  expect_identical(attr(ld(prefix, max_lag = 2), "positions"), unname(positions))
  expect_error(estimate_haplotypes(f$prefix, markers = 11:13), "columns outside 1..12", class = "tolvane_input_error")
  expect_error(estimate_haplotypes(f$prefix, markers = 13), "columns outside 1..12", class = "tolvane_input_error")
})

test_that("subjects chosen by name from PLINK files are the rows of the matrix, and sex comes from the .fam", {
  f <- plink_fixture()
  rows <- c(50:10, 3)
  expect_identical(estimate_haplotypes(f$prefix, markers = 2:5, samples = rownames(f$g)[rows])$loglik,
                   estimate_haplotypes(f$g[rows, 2:5], alleles = f$letters[2:5, ])$loglik)
  source <- tolvane:::open_genotype_source(f$prefix)
  expect_identical(source$sex, rep(NA_integer_, nrow(f$g)))
  expect_identical(source$chromosome, rep("1", 12))
  expect_error(ld(f$prefix, max_lag = 2, region = "1:1-100"), "'region' chooses markers of an indexed VCF",
               class = "tolvane_input_error")
})

test_that("the pair tables give the haplotypes as character strings", {
  f <- plink_fixture()
  fit <- estimate_haplotypes(f$g[, 1:4])
  best <- most_likely_pairs(fit)
  every <- expand_pairs(fit)
  for (table in list(best, every)) {
    expect_type(table$hap1, "character")
    expect_type(table$hap2, "character")
  }
  expect_identical(best$hap1, as.character(fit$subjects$hap1))
  expect_identical(lengths(strsplit(every$hap1, "")), rep(4L, nrow(every)))
  # Each subject's run of pairs is its pattern's run in the fit's pairs.
  rows <- match(every$pattern, fit$pairs$pattern) + sequence(rle(paste(every$subject))$lengths) - 1L
  expect_identical(every$hap2, as.character(fit$pairs$hap2[rows]))
})
