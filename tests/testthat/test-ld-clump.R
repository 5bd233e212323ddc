# ld_clump(): clumps built by construction, against a loop that applies
# the rules one index at a time, ties in p, chromosomes and files.

expect_clumps <- function(got, ref, g, p, positions) {
  markers <- colnames(g)
  expect_identical(got$index, markers[vapply(ref, `[[`, 0L, "index")])
  expect_identical(got$members, lapply(ref, function(x) markers[x$members]))
  expect_identical(got$n_members, lengths(lapply(ref, `[[`, "members")))
  expect_identical(got$p, unname(p[vapply(ref, `[[`, 0L, "index")]))
  spans <- lapply(ref, function(x) range(positions[c(x$index, x$members)]))
  expect_identical(got$first, vapply(spans, `[`, 0, 1L))
  expect_identical(got$last, vapply(spans, `[`, 0, 2L))
}

test_that("clumps of copies and independent markers are those the construction gives", {
  set.seed(8)
  n <- 200
  a <- rbinom(n, 2, 0.3)
  b <- rbinom(n, 2, 0.4)
  # a1..a3 carry one marker (r^2 1 among them, either allele counted);
  # b1, b2 another; far is a copy of a at 1 Mb.
  g <- cbind(a1 = a, b1 = b, a2 = a, a3 = 2L - a, b2 = b, far = a)
  storage.mode(g) <- "integer"
  positions <- c(1000, 2000, 3000, 4000, 5000, 1e6)
  p <- c(a1 = 1e-12, b1 = 1e-9, a2 = 1e-3, a3 = 0.5, b2 = 1e-10, far = 1e-4)
  got <- ld_clump(g, p, positions, r2 = 0.9, distance = 250e3)
  # b2 (p 1e-10) is an index after a1; a3 is above p2; far is too far, and
  # with p above p1 it is no index.
  expect_identical(got$index, c("a1", "b2"))
  expect_identical(got$members, list("a2", "b1"))
  expect_identical(got$n_members, c(1L, 1L))
  expect_identical(got$first, c(1000, 2000))
  expect_identical(got$last, c(3000, 5000))
  expect_identical(got$p, c(1e-12, 1e-10))
  # With p2 = 1 a3 joins, and a larger distance takes far in.
  expect_identical(ld_clump(g, p, positions, p2 = 1, r2 = 0.9)$members[[1]], c("a2", "a3"))
  expect_identical(ld_clump(g, p, positions, p2 = 1, r2 = 0.9, distance = Inf)$members[[1]], c("a2", "a3", "far"))
  # On another chromosome far is out of reach whatever the distance.
  expect_identical(ld_clump(g, p, positions, p2 = 1, r2 = 0.9, distance = Inf,
                            chromosome = c(1, 1, 1, 1, 1, 2))$members[[1]], c("a2", "a3"))
  # A marker without a p-value is neither index nor member.
  expect_identical(ld_clump(g, p[-3], positions, r2 = 0.9)$members[[1]], character())
  unnamed <- unname(p)
  unnamed[3] <- NA
  expect_identical(ld_clump(g, unnamed, positions, r2 = 0.9), ld_clump(g, p[-3], positions, r2 = 0.9))
})

test_that("ld_clump() applies the rules as a loop over the indices does", {
  g <- prune_fixture(m = 30)
  set.seed(11)
  positions <- cumsum(sample(c(0, 2e4, 5e4, 1e5), 30, replace = TRUE))
  p <- 10^-runif(30, 0, 12)
  p[c(4, 9)] <- p[c(3, 8)] # ties in p: the earlier position first
  p[17] <- NA
  names(p) <- colnames(g)
  chromosome <- rep(c("7", "8"), c(20, 10))
  cases <- list(
    list(p1 = 1e-4, p2 = 0.01, r2 = 0.05, distance = 250e3),
    list(p1 = 1e-6, p2 = 1e-2, r2 = 0.2, distance = 1e5),
    list(p1 = 1e-2, p2 = 1e-4, r2 = 0, distance = Inf),
    list(p1 = 1e-4, p2 = 0.5, r2 = 0.05, distance = 3e5, chromosome = chromosome)
  )
  for (case in cases) {
    got <- do.call(ld_clump, c(list(g, p, positions), case))
    ref <- clump_reference(g, p, positions, case$p1, case$p2, case$r2, case$distance, case$chromosome)
    expect_clumps(got, ref, g, p, positions)
    # Every marker is in at most one clump.
    expect_false(anyDuplicated(c(got$index, unlist(got$members))) > 0)
  }
  # Equal p at an earlier position goes first.
  tied <- p
  tied[c(1, 2)] <- 1e-20
  positions2 <- positions
  positions2[2] <- positions2[1]
  got <- ld_clump(g, tied, positions2, p1 = 1e-4, r2 = 0, distance = 1e6)
  expect_identical(got$index[1], "m1")
  expect_true("m2" %in% got$members[[1]])
  # r^2 at exactly the threshold joins.
  R <- r2_square(g)
  at <- R[1, 2]
  got <- ld_clump(g, tied, positions2, p1 = 1e-4, p2 = 1, r2 = at, distance = 1e6)
  expect_true("m2" %in% got$members[[1]])
})

test_that("ld_clump() of PLINK files takes their chromosomes and positions", {
  g <- prune_fixture()
  chromosome <- rep(c(1, 2), c(17, 13))
  positions <- c(seq(1000, 17000, by = 1000), seq(500, 6500, by = 500))
  prefix <- write_prune_plink(g, chromosome, positions)
  set.seed(2)
  p <- stats::setNames(10^-runif(30, 0, 8), colnames(g))
  expect_identical(ld_clump(prefix, p, p1 = 1e-3, r2 = 0.05, distance = 3000),
                   ld_clump(g, p, positions, p1 = 1e-3, r2 = 0.05, distance = 3000, chromosome = chromosome))
  empty <- ld_clump(prefix, p, p1 = 0, r2 = 0.05)
  expect_identical(nrow(empty), 0L)
  expect_named(empty, c("index", "chromosome", "p", "members", "n_members", "first", "last"))
})

test_that("ld_clump() refuses bad arguments by name", {
  g <- prune_fixture(m = 6)
  p <- c(1e-9, 0.1, 1e-3, 0.5, 1e-10, 0.2)
  errors <- list(
    list(list(g, p), "needs 'positions'"),
    list(list(g, p[-1], 1:6), "'p_values'"),
    list(list(g, c(p[-1], 2), 1:6), "must lie in 0..1"),
    list(list(g, as.character(p), 1:6), "'p_values' must be numeric"),
    list(list(g, p, 1:6, p1 = -1), "'p1'"),
    list(list(g, p, 1:6, p2 = 2), "'p2'"),
    list(list(g, p, 1:6, r2 = NA), "'r2'"),
    list(list(g, p, 1:6, distance = -5), "'distance'"),
    list(list(g, p, c(1:3, 1:3)), "must not decrease")
  )
  for (e in errors) expect_error(do.call(ld_clump, e[[1]]), e[[2]], class = "tolvane_input_error")
})
