# Pairs within max_lag or max_distance stay on their chromosome, whether
# the chromosomes come from a file or from 'chromosome'; all pairs of a set
# of several chromosomes cross them.

two_chromosomes <- function() {
  g <- draw_genotypes(matrix(c(0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 0), 2, byrow = TRUE),
                      c(0.6, 0.4), n = 50, missing = 0.05, seed = 21)
  colnames(g) <- sprintf("m%d", seq_len(ncol(g)))
  list(g = g, chromosome = rep(c("1", "2"), c(5, 3)), positions = c(10, 20, 30, 40, 50, 5, 15, 25))
}

test_that("pairs within a limit never cross chromosomes, and equal the pairs of each chromosome alone", {
  d <- two_chromosomes()
  one <- 1:5
  two <- 6:8
  cases <- list(list(max_lag = 3), list(max_lag = 10), list(max_distance = 20), list(max_distance = 1e6),
                list(max_lag = 2, max_distance = 25))
  for (limit in cases) {
    got <- do.call(ld, c(list(d$g, positions = d$positions, chromosome = d$chromosome), limit))
    want <- lapply(list(one, two), function(k) do.call(ld, c(list(d$g[, k], positions = d$positions[k]), limit)))
    expect_identical(got$marker1, c(want[[1]]$marker1, want[[2]]$marker1))
    expect_identical(got$marker2, c(want[[1]]$marker2, want[[2]]$marker2))
    expect_identical(got$chromosome, d$chromosome[match(got$marker1, colnames(d$g))])
    for (col in c("D", "Dprime", "r2", "n", "lrt", "p_value")) {
      expect_identical(got[[col]], c(want[[1]][[col]], want[[2]][[col]]))
    }
  }
  # Named chromosomes are matched by marker; a shuffled map gives the same.
  shuffled <- sample(stats::setNames(d$chromosome, colnames(d$g)))
  expect_identical(ld(d$g, max_lag = 3, chromosome = shuffled)$r2, ld(d$g, max_lag = 3, chromosome = d$chromosome)$r2)
  # One chromosome is the plain set, bit for bit and without a chromosome column.
  expect_identical(ld(d$g, max_lag = 3, chromosome = rep("7", 8)), ld(d$g, max_lag = 3))
  expect_output(print(ld(d$g, max_lag = 3, chromosome = d$chromosome)), "within 3 markers, on one chromosome of 2")
})

test_that("all pairs of several chromosomes cross them, and say each marker's chromosome", {
  d <- two_chromosomes()
  got <- ld(d$g, chromosome = d$chromosome)
  plain <- ld(d$g)
  expect_identical(got$r2, plain$r2)
  expect_identical(got$chromosome1, d$chromosome[match(got$marker1, colnames(d$g))])
  expect_identical(got$chromosome2, d$chromosome[match(got$marker2, colnames(d$g))])
  expect_true(any(got$chromosome1 != got$chromosome2))
  # The decay has no distance across chromosomes: only pairs on one count.
  decay <- suppressWarnings(ld_decay(ld(d$g, chromosome = d$chromosome, positions = d$positions), breaks = 3))
  expect_identical(nrow(decay$pairs), sum(got$chromosome1 == got$chromosome2 & is.finite(got$r2)))
})

test_that("chromosomes and positions that cannot be used are refused", {
  d <- two_chromosomes()
  expect_error(ld(d$g, max_lag = 2, chromosome = rep(c("1", "2"), 4)), "not next to each other",
               class = "tolvane_input_error")
  expect_error(ld(d$g, max_lag = 2, chromosome = d$chromosome[-1]), "chromosome", class = "tolvane_input_error")
  # Positions restart on a new chromosome, but must not decrease within one.
  expect_error(ld(d$g, max_distance = 10, positions = d$positions), "must not decrease", class = "tolvane_input_error")
  back <- replace(d$positions, 7, 1)
  expect_error(ld(d$g, max_distance = 10, positions = back, chromosome = d$chromosome),
               "element 7 \\(marker 'm7'\\)", class = "tolvane_input_error")
})

test_that("a PLINK set of two chromosomes, read in blocks, pairs markers on each chromosome", {
  skip_if_not_installed("genio")
  skip_if_not_installed("BEDMatrix")
  d <- two_chromosomes()
  subjects <- sprintf("id%02d", seq_len(nrow(d$g)))
  map <- data.frame(chr = d$chromosome, id = colnames(d$g), posg = 0, pos = d$positions, alt = "A", ref = "G")
  fam <- data.frame(fam = subjects, id = subjects, pat = 0, mat = 0, sex = 0, pheno = -9)
  prefix <- file.path(tempfile("plink"), "two")
  dir.create(dirname(prefix))
  x <- t(d$g)
  colnames(x) <- subjects
  genio::write_plink(prefix, x, bim = map, fam = fam, verbose = FALSE)
  want <- ld(d$g, max_lag = 3, positions = d$positions, chromosome = d$chromosome)
  for (block in c(2L, 3L, 512L)) {
    got <- tolvane:::ld_file(prefix, max_lag = 3, positions = NULL, max_distance = NULL, format = NULL,
                             alleles = NULL, count = NULL, intervals = FALSE, level = 0.95, block = block)
    expect_identical(names(got), names(want))
    for (col in names(want)) expect_identical(got[[col]], want[[col]])
  }
  by_distance <- ld(prefix, max_distance = 20)
  expect_identical(by_distance$r2, ld(d$g, max_distance = 20, positions = d$positions, chromosome = d$chromosome)$r2)
  # A 'chromosome' argument overrides the file's.
  expect_identical(ld(prefix, max_lag = 3, chromosome = rep("1", 8))$r2, ld(d$g, max_lag = 3)$r2)
})
