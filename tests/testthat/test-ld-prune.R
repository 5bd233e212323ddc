# ld_prune(): the greedy rule against a one-marker-at-a-time loop over the
# whole r^2 matrix, its ties, windows at the ends of chromosomes, blocks
# and files.

expect_prune_reference <- function(g, window, r2, by = "markers", positions = NULL, chromosome = NULL,
                                   priority = NULL, ...) {
  args <- list(g, window = window, r2 = r2, by = by, positions = positions, chromosome = chromosome,
               priority = priority, ...)
  got <- do.call(ld_prune, args[!vapply(args, is.null, TRUE)])
  ref <- prune_reference(g, window, r2, by, positions, chromosome, priority)
  expect_identical(as.vector(unclass(got)), colnames(g)[ref$kept])
  dropped <- attr(got, "dropped")
  cols <- match(dropped$marker, colnames(g))
  expect_identical(sort(c(cols, ref$kept)), seq_len(ncol(g)))
  expect_identical(dropped$by, colnames(g)[ref$by[cols]])
  expect_identical(dropped$r2, ref$R[cbind(cols, ref$by[cols])])
  # Nothing kept is within the window of a kept marker above the threshold.
  for (a in ref$kept) for (b in ref$kept) {
    if (a < b && in_window(a, b, window, by, positions, chromosome)) {
      expect_false(isTRUE(ref$R[a, b] > r2))
    }
  }
  invisible(got)
}

test_that("ld_prune() keeps the markers that the greedy loop over all pairs keeps", {
  g <- prune_fixture()
  set.seed(4)
  positions <- cumsum(sample(c(0, 500, 1000, 3000), ncol(g), replace = TRUE))
  chromosome <- rep(c("1", "2"), c(17, 13))
  priority <- stats::setNames(runif(ncol(g)), colnames(g))
  priority[c(3, 9)] <- NA
  priority[7] <- priority[8]
  cases <- list(
    list(window = 50, r2 = 0.2),
    list(window = 3, r2 = 0.1),
    list(window = 2, r2 = 0.05),
    list(window = 1, r2 = 0.05),
    list(window = 4, r2 = 0.1, chromosome = chromosome),
    list(window = 2000, r2 = 0.1, by = "distance", positions = positions),
    list(window = 0, r2 = 0.1, by = "distance", positions = positions),
    list(window = 5000, r2 = 0.1, by = "distance", positions = positions, chromosome = chromosome),
    list(window = 6, r2 = 0.1, positions = positions, priority = priority),
    list(window = 6, r2 = 0.1, priority = rev(priority)[colnames(g)]),
    list(window = 6, r2 = 0.1, priority = unname(priority)),
    list(window = 30, r2 = 0)
  )
  for (case in cases) do.call(expect_prune_reference, c(list(g), case))
})

test_that("ties in priority go to the earlier position, then the earlier column; r2 at the threshold does not prune", {
  g <- prune_fixture()
  # Columns 5 and 6 are equal: the same minor allele frequency and r^2 1.
  expect_identical(unname(minor_freq(g)[5]), unname(minor_freq(g)[6]))
  expect_identical(unname(minor_freq(g)[11]), unname(minor_freq(g)[12]))
  kept <- ld_prune(g, window = 2, r2 = 0.99)
  expect_true("m5" %in% kept)
  expect_false("m6" %in% kept)
  # Columns 11 and 12 count the two alleles of one marker.
  expect_true("m11" %in% kept)
  expect_false("m12" %in% kept)
  # Column 6 at an earlier position than column 5 is taken first.
  positions <- seq_len(ncol(g)) * 10
  positions[5:6] <- 50
  expect_prune_reference(g, window = 2, r2 = 0.99, positions = positions)
  expect_true("m5" %in% ld_prune(g, window = 2, r2 = 0.99, positions = positions))
  swapped <- g[, c(1:4, 6, 5, 7:30)]
  expect_identical(attr(ld_prune(swapped, window = 2, r2 = 0.99), "dropped")$marker[1:2], c("m5", "m12"))
  # A pair at exactly the threshold stays.
  R <- r2_square(g)
  at <- R[1, 2]
  for (r2 in c(at, at - 1e-12)) expect_prune_reference(g, window = 2, r2 = r2)
  expect_identical(all(c("m1", "m2") %in% ld_prune(g, window = 2, r2 = at, priority = 30:1)), TRUE)
  expect_false("m2" %in% ld_prune(g, window = 2, r2 = at - 1e-12, priority = 30:1))
  # r^2 of 1 above a threshold of 1: nothing is pruned.
  expect_length(ld_prune(g, r2 = 1), ncol(g))
})

test_that("a monomorphic marker neither prunes nor is pruned, and windows stop at the chromosome's ends", {
  g <- prune_fixture()
  kept <- ld_prune(g, window = 50, r2 = 0)
  expect_true("m20" %in% kept)
  # Two copies of one marker on two chromosomes: both kept; on one, one.
  h <- cbind(g[, 1:4], copy = g[, 4])
  expect_length(ld_prune(h, window = 2, r2 = 0.9), 4L)
  expect_length(ld_prune(h, window = 2, r2 = 0.9, chromosome = c(1, 1, 1, 1, 2)), 5L)
  expect_length(ld_prune(h, window = 10, r2 = 0.9, by = "distance", positions = c(1, 2, 3, 4, 4),
                         chromosome = c(1, 1, 1, 1, 2)), 5L)
  expect_length(ld_prune(h, window = 0, r2 = 0.9, by = "distance", positions = c(1, 2, 3, 4, 4)), 4L)
})

test_that("subjects counted twice prune as rows given twice", {
  g <- prune_fixture()
  count <- rep(1:2, length.out = nrow(g))
  twice <- g[rep(seq_len(nrow(g)), count), ]
  rownames(twice) <- NULL
  expect_identical(ld_prune(g, window = 5, r2 = 0.1, count = count), ld_prune(twice, window = 5, r2 = 0.1))
})

test_that("pairs counted a block at a time are the pairs counted at once", {
  g <- prune_fixture()
  src <- tolvane:::window_source(g, list(), "test")
  positions <- cumsum(rep(c(100, 300, 0), 10))
  run <- rep(1:3, c(9, 1, 20))
  keep <- function(x) x > 0.05
  for (args in list(list(lag = 3L), list(distance = 500), list(), list(cols = c(1:7, 12:25)))) {
    whole <- do.call(tolvane:::window_pairs, c(list(src, keep, positions = positions, run = run, block_size = 30L), args))
    for (block in 1:4) {
      blocks <- do.call(tolvane:::window_pairs, c(list(src, keep, positions = positions, run = run, block_size = block), args))
      expect_identical(blocks, whole)
    }
    # Every pair is on one chromosome and within the window.
    expect_true(all(run[whole$i] == run[whole$j]))
    if (!is.null(args$lag)) expect_true(all(whole$j - whole$i <= args$lag))
    if (!is.null(args$distance)) expect_true(all(positions[whole$j] - positions[whole$i] <= args$distance))
  }
})

test_that("ld_prune() of PLINK files is that of the matrix, with the file's chromosomes and positions", {
  g <- prune_fixture()
  chromosome <- rep(c(1, 2), c(17, 13))
  positions <- c(seq(1000, 17000, by = 1000), seq(500, 6500, by = 500))
  prefix <- write_prune_plink(g, chromosome, positions)
  for (args in list(list(window = 4, r2 = 0.1), list(window = 2500, r2 = 0.1, by = "distance"))) {
    from_file <- do.call(ld_prune, c(list(prefix), args))
    expect_identical(from_file, do.call(ld_prune, c(list(g, chromosome = chromosome, positions = positions), args)))
  }
  # Read a block at a time, the file gives the pairs of the matrix.
  src <- tolvane:::window_source(prefix, list(), "test")
  whole <- tolvane:::window_pairs(tolvane:::window_source(g, list(), "test"), function(x) x > 0.05, lag = 4L,
                                  run = rep(1:2, c(17, 13)))
  for (block in c(2L, 5L)) {
    expect_identical(tolvane:::window_pairs(src, function(x) x > 0.05, lag = 4L, run = rep(1:2, c(17, 13)),
                                            block_size = block), whole)
  }
  expect_identical(ld_prune(prefix, window = 4, r2 = 0.1, threads = 2), ld_prune(prefix, window = 4, r2 = 0.1))
  # The file's positions decrease from one chromosome to the next: they serve
  # within each, and a single chromosome given over them is refused.
  expect_error(ld_prune(prefix, window = 2500, by = "distance", chromosome = rep(1, 30)), class = "tolvane_input_error")
})

test_that("ld_prune() refuses bad arguments by name", {
  g <- prune_fixture(m = 8)
  errors <- list(
    list(list(g, by = "distance"), "'window' has no default"),
    list(list(g, window = 0), "'window'"),
    list(list(g, window = 1:2), "'window'"),
    list(list(g, r2 = 1.5), "'r2'"),
    list(list(g, by = "bp"), "'by'"),
    list(list(g, priority = 1:3), "'priority'"),
    list(list(g, priority = c(a = 1)), "no name is that of a marker"),
    list(list(g, priority = letters[1:8]), "'priority' must be numeric"),
    list(list(g, chromosome = c(1, 1, 2, 2, 1, 1, 2, 2)), "not next to each other"),
    list(list(g, chromosome = c(1, NA, 1, 1, 1, 1, 1, 1)), "'chromosome' must not be NA"),
    list(list(g, window = 10, by = "distance"), "needs 'positions'"),
    list(list(g, window = 10, by = "distance", positions = c(1:4, 2, 6:8)), "must not decrease"),
    list(list(g, 5, 0.2, "markers", NULL, NULL, NULL, 3), "name them"),
    list(list(g, threads = 0), "'threads'"),
    list(list(g, ploidy = 3), "'ploidy' holds 3"),
    list(list(g, window = 1, ploidy = 1:2), "'ploidy' has length 2"),
    list(list(g, max_lag = 3), "sets 'max_lag' of ld\\(\\) itself")
  )
  for (e in errors) expect_error(do.call(ld_prune, e[[1]]), e[[2]], class = "tolvane_input_error")
  # Positions decreasing only across chromosomes are fine.
  expect_silent(ld_prune(g, window = 10, by = "distance", positions = c(1:4, 2, 6:8), chromosome = rep(1:2, each = 4)))
})

test_that("the printed pruning names what was kept and what dropped it", {
  g <- prune_fixture()
  kept <- ld_prune(g, window = 5, r2 = 0.1)
  out <- capture.output(print(kept, n = 3))
  expect_match(out[1], sprintf("%d of 30 markers kept, %d dropped", length(kept), 30 - length(kept)), fixed = TRUE)
  expect_match(out[2], paste("Kept:", paste(unclass(kept)[1:3], collapse = " ")), fixed = TRUE)
  expect_true(any(grepl(attr(kept, "dropped")$marker[1], out, fixed = TRUE)))
  expect_identical(g[, kept], g[, as.vector(unclass(kept))])
})

test_that("ploidy passes through to ld(): haploid subjects count one haplotype in r2, one allele in the frequency", {
  g <- prune_fixture(n = 60, m = 12)
  ploidy <- rep(c(1L, 2L), length.out = nrow(g))
  # Haploid subjects carry one allele, coded 0 or 2.
  g[ploidy == 1L, ] <- 2L * (g[ploidy == 1L, ] >= 1L)
  R <- ld_matrix(ld(g, ploidy = ploidy), "r2")
  diag(R) <- NA
  R <- unname(R)
  # The minor allele frequency counts a haploid subject's allele once.
  maf <- minor_freq(g, ifelse(ploidy == 1L, 0.5, 1))
  taken <- order(-maf, seq_len(ncol(g)), na.last = TRUE)
  kept <- integer()
  for (x in taken) {
    near <- kept[abs(kept - x) < 4L]
    if (!any(!is.na(R[x, near]) & R[x, near] > 0.2)) kept <- c(kept, x)
  }
  pruned <- ld_prune(g, window = 4, r2 = 0.2, ploidy = ploidy)
  expect_identical(as.character(pruned), colnames(g)[sort(kept)])
  # Read as diploid, the same genotypes prune otherwise.
  expect_false(identical(as.character(ld_prune(g, window = 4, r2 = 0.2)), as.character(pruned)))
  # A VCF whose haploid calls make those subjects haploid prunes as the
  # matrix with the ploidy.
  skip_if_not_installed("vcfppR")
  gt <- t(matrix(c("0/0", "0/1", "1/1")[g + 1L], nrow(g)))
  gt[, ploidy == 1L] <- c("0", "?", "1")[t(g[ploidy == 1L, ]) + 1L]
  gt[is.na(t(g))] <- ifelse(rep(ploidy == 1L, each = ncol(g)), ".", "./.")[is.na(t(g))]
  vcf <- write_vcf(tempfile(fileext = ".vcf"), g, chrom = "7", pos = seq_len(ncol(g)) * 100,
                   ref = rep("A", ncol(g)), alt = rep("G", ncol(g)), gt = gt)
  expect_identical(as.character(ld_prune(vcf, window = 4, r2 = 0.2)), as.character(pruned))
})
