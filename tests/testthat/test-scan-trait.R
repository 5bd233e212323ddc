# Association scans: each window's score test is haplotype_score() on the
# window's markers and the subjects with the trait; the permutations are
# shared by the windows.

trait_data <- function(n = 120, m = 8, seed = 41) {
  g <- chromosome$genotypes[seq_len(n), seq_len(m)]
  set.seed(seed)
  z <- data.frame(age = rnorm(n), sex = factor(sample(c("f", "m"), n, replace = TRUE)))
  y <- rnorm(n) + 0.8 * (!is.na(g[, 4]) & g[, 4] == 2) + 0.3 * z$age
  list(g = g, y = y, z = z, b = as.integer(y > median(y)))
}

test_that("each window's test is haplotype_score() on its markers, at the chromosome's ends too", {
  d <- trait_data()
  y_missing <- replace(d$y, c(3, 50, 51), NA)
  z_missing <- d$z
  z_missing$age[c(9, 60)] <- NA
  g_hole <- d$g
  g_hole[5:6, 1:3] <- NA # no genotypes in the first window for two subjects
  cases <- list(
    list(g = d$g, trait = d$y),
    list(g = d$g, trait = y_missing, covariates = d$z),
    list(g = d$g, trait = d$y, covariates = z_missing, effect = "dominant"),
    list(g = d$g, trait = d$b, family = "binomial", min_count = 10),
    list(g = g_hole, trait = d$y, effect = "recessive", min_count = 2)
  )
  for (case in cases) {
    args <- case[setdiff(names(case), "g")]
    scan <- do.call(scan_haplotypes, c(list(case$g, width = 3), args))
    w <- scan$windows
    expect_identical(nrow(w), ncol(case$g) - 2L)
    for (i in seq_len(nrow(w))) {
      ref <- do.call(haplotype_score, c(list(case$g[, i:(i + 2)]), args))
      expect_equal(w$statistic[i], ref$global$statistic, tolerance = 1e-8)
      expect_identical(w$df[i], as.double(ref$global$df))
      expect_equal(w$p_value[i], ref$global$p_value, tolerance = 1e-8)
    }
    expect_identical(scan$association$n, sum(!is.na(args$trait) & (if (is.null(args$covariates)) TRUE
                                                                   else stats::complete.cases(args$covariates))))
  }
  # The other columns and the fits keep all the subjects: those of the plain scan.
  set.seed(2)
  plain <- scan_haplotypes(d$g, width = 3, n_starts = 2)
  set.seed(2)
  with_trait <- scan_haplotypes(d$g, width = 3, n_starts = 2, trait = y_missing)
  expect_identical(with_trait$windows[names(plain$windows)], plain$windows[names(plain$windows)])
  expect_identical(attr(with_trait$windows, "diversity"), attr(plain$windows, "diversity"))
  expect_identical(with_trait$fits, plain$fits)
  expect_null(plain$windows$p_value)
  expect_null(plain$association)
})

test_that("a trait matched by subject names gives the test of the trait in row order", {
  d <- trait_data(m = 5)
  named <- stats::setNames(d$y, rownames(d$g))
  shuffled <- rev(named)
  expect_identical(scan_haplotypes(d$g, width = 3, trait = shuffled)$windows$statistic,
                   scan_haplotypes(d$g, width = 3, trait = d$y)$windows$statistic)
})

test_that("permutation p-values per window and scan-wide follow from the permuted traits", {
  d <- trait_data(n = 80, m = 6)
  y <- replace(d$y, 7, NA)
  g <- d$g
  g[11, 1:3] <- NA # a window keeping fewer subjects: the permutation it induces
  n_perm <- 19L
  set.seed(5)
  scan <- scan_haplotypes(g, width = 3, step = 1, trait = y, covariates = d$z$age, n_perm = n_perm)
  w <- scan$windows
  # set.seed() reproduces the scan.
  set.seed(5)
  again <- scan_haplotypes(g, width = 3, step = 1, trait = y, covariates = d$z$age, n_perm = n_perm)
  expect_identical(again$windows, w)
  expect_identical(again$association, scan$association)
  # The permutations again, from the recorded start of their stream: each
  # replicate permutes the trait and covariates among the subjects that
  # have them (usable[i] takes the values of usable[perm[i]]), the same in
  # every window; a window keeping a part of them gives its j-th subject
  # the values of the kept subject whose place among the kept sources is
  # that of the j-th's source.
  usable <- which(!is.na(y))
  seed <- scan$association$permutation$seed
  kind <- RNGkind()
  on.exit(RNGkind(kind[1], kind[2], kind[3]))
  assign(".Random.seed", seed, envir = globalenv())
  perms <- lapply(seq_len(n_perm), function(b) sample.int(length(usable)))
  permuted <- matrix(NA_real_, n_perm, nrow(w))
  logp <- matrix(NA_real_, n_perm, nrow(w))
  for (b in seq_len(n_perm)) {
    for (i in seq_len(nrow(w))) {
      cols <- i:(i + 2)
      at <- which(rowSums(!is.na(g[usable, cols])) > 0)
      seen <- usable[at]
      sources <- perms[[b]][at]
      from <- seen[match(sources, sort(sources))]
      yb <- y
      zb <- d$z$age
      yb[seen] <- y[from]
      zb[seen] <- d$z$age[from]
      ref <- haplotype_score(g[, cols], yb, covariates = zb)
      permuted[b, i] <- ref$global$statistic
      logp[b, i] <- -pchisq(ref$global$statistic, ref$global$df, lower.tail = FALSE, log.p = TRUE)
    }
  }
  for (i in seq_len(nrow(w))) {
    expect_identical(w$p_perm[i], (1 + sum(permuted[, i] >= w$statistic[i] * (1 - 1e-10))) / (1 + n_perm))
  }
  observed <- -pchisq(w$statistic, w$df, lower.tail = FALSE, log.p = TRUE)
  largest <- apply(logp, 1, max)
  expect_equal(scan$association$permutation$largest, largest, tolerance = 1e-8)
  expect_identical(scan$association$permutation$window, which.max(observed))
  expect_identical(scan$association$permutation$p_value,
                   (1 + sum(largest >= max(observed) * (1 - 1e-10))) / (1 + n_perm))
  # The scan-wide p-value is no smaller than the best window's own.
  expect_gte(scan$association$permutation$p_value, min(w$p_perm))
})

test_that("the permutations are the same bits under a multisession plan", {
  skip_on_valgrind()
  d <- trait_data(n = 80, m = 7)
  set.seed(9)
  sequential <- scan_haplotypes(d$g, width = 3, trait = d$b, family = "binomial", n_perm = 30)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old))
  set.seed(9)
  parallel <- scan_haplotypes(d$g, width = 3, trait = d$b, family = "binomial", n_perm = 30)
  expect_identical(parallel$workers, 2L)
  expect_identical(parallel$windows, sequential$windows)
  expect_identical(parallel$association, sequential$association)
})

test_that("a scan of a PLINK file tests the trait as the scan of its matrix", {
  skip_if_not_installed("genio")
  skip_if_not_installed("BEDMatrix")
  d <- trait_data(n = 60, m = 8)
  g <- d$g
  subjects <- rownames(g)
  map <- data.frame(chr = 1, id = colnames(g), posg = 0, pos = chromosome$map$position[1:8],
                    alt = chromosome$map$counted[1:8], ref = chromosome$map$other[1:8])
  fam <- data.frame(fam = subjects, id = subjects, pat = 0, mat = 0, sex = 0, pheno = -9)
  prefix <- file.path(tempfile("plink"), "chr1")
  dir.create(dirname(prefix))
  genio::write_plink(prefix, t(g), bim = map, fam = fam, verbose = FALSE)
  trait <- stats::setNames(d$y, subjects)
  set.seed(3)
  from_file <- scan_haplotypes(prefix, width = 4, step = 2, trait = trait, n_perm = 9)
  set.seed(3)
  direct <- scan_haplotypes(g, width = 4, step = 2, trait = trait, n_perm = 9, positions = map$pos)
  cols <- c("first", "last", "start", "end", "statistic", "df", "p_value", "p_perm")
  expect_equal(from_file$windows[cols], direct$windows[cols], tolerance = 1e-10)
  expect_identical(from_file$association$permutation$p_value, direct$association$permutation$p_value)
})

test_that("methods show the association, and bad arguments get the package's errors", {
  d <- trait_data(m = 5)
  set.seed(1)
  scan <- scan_haplotypes(d$g, width = 3, trait = d$y, n_perm = 9)
  expect_output(print(scan), "Association with a gaussian trait")
  s <- summary(scan)
  expect_identical(s$strongest$first[1], scan$windows$first[which.min(scan$windows$p_value)])
  expect_output(print(s), "strongest association")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(scan), scan)
  expect_identical(plot(scan, statistics = c("p_value", "diversity")), scan)
  plain <- scan_haplotypes(d$g, width = 3)
  cases <- list(
    list(quote(plot(plain, statistics = "p_value")), "needs a scan with a 'trait'"),
    list(quote(scan_haplotypes(d$g, width = 3, covariates = d$z)), "without a 'trait'"),
    list(quote(scan_haplotypes(d$g, width = 3, n_perm = 10)), "without a 'trait'"),
    list(quote(scan_haplotypes(d$g, width = 3, trait = d$y, count = rep(1L, 120))), "takes no 'count'"),
    list(quote(scan_haplotypes(d$g, width = 3, trait = unname(d$y)[-1])), "'trait' has 119"),
    list(quote(scan_haplotypes(d$g, width = 3, trait = d$y, family = "poisson")), "'family'"),
    list(quote(scan_haplotypes(d$g, width = 3, trait = d$y, n_perm = -1)), "n_perm"),
    list(quote(scan_haplotypes(d$g, width = 3, trait = rep(1, 120))), "constant")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], class = "tolvane_input_error")
  # A window whose test cannot be made keeps its fit and says why.
  high <- scan_haplotypes(d$g, width = 3, trait = d$y, min_count = 1e4)
  expect_true(all(is.na(high$windows$statistic)))
  expect_match(high$windows$test_error, "min_count")
  expect_true(all(is.na(high$windows$error)))
})
