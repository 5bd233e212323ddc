# Messages that name the fix: the nearest argument name, an ID column, a
# transposed table, haplotype labels of another alphabet, the family to use,
# and workers that cannot load the package.

test_that("a misspelt argument gets the nearest name, and a far one gets none", {
  g <- chromosome$genotypes[, 1:4]
  pairwise <- ld(g)
  cases <- list(
    list(quote(ld(g, max_lags = 3)), "unknown argument 'max_lags': did you mean 'max_lag'\\?"),
    list(quote(ld(g, maxlag = 3)), "did you mean 'max_lag'\\?"),
    list(quote(ld(g, Intervals = TRUE)), "did you mean 'intervals'\\?"),
    list(quote(estimate_haplotypes(g, nstarts = 3)), "unknown argument 'nstarts': did you mean 'n_starts'\\?"),
    list(quote(estimate_haplotypes(g, tolerence = 1e-3)), "did you mean 'tolerance'\\?"),
    list(quote(scan_haplotypes(g, width = 2, nstarts = 3)), "'nstarts' is not an argument .*did you mean 'n_starts'\\?"),
    list(quote(ld_matrix(pairwise, "r2", meausre = "D")), "did you mean 'measure'\\?"),
    list(quote(ld(g, foo = 1)), "unknown argument 'foo'$"),
    list(quote(print(pairwise, digts = 3)), "unknown argument 'digts': did you mean 'digits'\\?"),
    list(quote(ld(g, colour = 1)), "unknown argument 'colour'$"),
    list(quote(estimate_haplotypes(g, n_start = 2, max_lag = 1)),
         "unknown arguments 'n_start': did you mean 'n_starts'\\?, 'max_lag'$")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "tolvane_input_error", info = deparse(case[[1]]))
  }
  expect_identical(tolvane:::nearest_name("ab", c("xy", "abc")), "abc")
  expect_identical(tolvane:::nearest_name("n", c("x", "y")), NA_character_)
})

test_that("a column of subject names is said to be one, with how to make it the row names", {
  g <- chromosome$genotypes[1:30, 1:4]
  ids <- rownames(g)
  d <- data.frame(id = ids, g, row.names = NULL)
  msg <- "column 1 \\('id'\\) looks like subject names \\(30 distinct values such as \"s001\"\\).*row names"
  expect_error(estimate_haplotypes(d), msg, class = "tolvane_input_error")
  expect_error(ld(d), msg, class = "tolvane_input_error")
  expect_error(estimate_haplotypes(d[c(2, 1, 3:5)]), "column 2 \\('id'\\)", class = "tolvane_input_error")
  # The fix it gives reads the table as the genotypes with their names.
  genotypes <- d
  fix <- sub(".*with ", "", tryCatch(estimate_haplotypes(d), error = conditionMessage))
  eval(parse(text = fix))
  expect_identical(estimate_haplotypes(genotypes)$freq, estimate_haplotypes(g)$freq)
  expect_identical(estimate_haplotypes(genotypes)$subjects$subject, ids)
  # Two subjects named in a column called "IID"; genotype strings that
  # happen to be distinct are not names.
  expect_error(estimate_haplotypes(data.frame(IID = c("ind1", "ind2"), m1 = c(0, 1))), "'IID'\\) looks like subject names")
  strings <- data.frame(m1 = c("A/C", "A/G", "C/G", "C/T", "G/T"), m2 = c("AA", "AC", "CC", "AG", "GG"))
  expect_no_error(estimate_haplotypes(strings))
  sexes <- data.frame(m1 = c(0, 1, 2, 1, 0), sex = c("M", "F", "M", "F", "M"))
  expect_false(grepl("subject names", tryCatch(estimate_haplotypes(sexes), error = conditionMessage)))
})

test_that("a column of subject numbers in the count form is said to be one when refused", {
  g <- chromosome$genotypes[1:30, 1:4]
  for (table in list(cbind(id = 1001:1030, g), data.frame(id = 1:30, g))) {
    msg <- tryCatch(estimate_haplotypes(table), error = conditionMessage)
    expect_match(msg, "column 1 holds 30 distinct whole numbers, like subject numbers")
    genotypes <- table
    eval(parse(text = sub(".*, with ", "", msg)))
    expect_identical(estimate_haplotypes(genotypes)$freq, estimate_haplotypes(g)$freq)
  }
  # A column of codes out of range that repeat is no such column.
  bad <- g
  bad[, 2] <- bad[, 2] + 1
  expect_false(grepl("subject numbers", tryCatch(estimate_haplotypes(bad), error = conditionMessage)))
  expect_match(tryCatch(estimate_haplotypes(bad), error = conditionMessage), "1, 2 and 3")
})

test_that("a table whose rows are named as markers warns in every reader, and a real one does not", {
  tg <- t(chromosome$genotypes)
  msg <- "row names that look like marker names \\('snp01', ...\\).*t\\(genotypes\\)"
  expect_warning(ld(tg, max_lag = 2), msg, class = "tolvane_input_warning")
  expect_warning(estimate_haplotypes(tg[, 1:5]), msg, class = "tolvane_input_warning")
  expect_warning(scan_haplotypes(tg[, 1:5], width = 3), msg, class = "tolvane_input_warning")
  for (name in list(c("rs12", "rs13"), c("chr1:1000", "chr1:2000"), c("1_1000", "1_2000"))) {
    m <- matrix(c(0, 1, 2, 1), 2, dimnames = list(name, c("s1", "s2")))
    expect_warning(ld(m), "look like marker names", class = "tolvane_input_warning", info = name[1])
  }
  expect_no_warning(ld(chromosome$genotypes[, 1:5]))
  # Markers named as markers, subjects as anything else: no warning.
  m <- matrix(c(0, 1, 2, 1, 0, 2), 3, dimnames = list(c("a", "b", "c"), c("rs1", "rs2")))
  expect_no_warning(ld(m))
})

test_that("a base in letters against 0/1 labels names the labels and how to get letters", {
  g <- chromosome$genotypes[, 1:4]
  set.seed(2)
  study <- data.frame(y = rnorm(300))
  msg <- "'base' is 'CGGC', but the model's haplotypes are labelled by the counted allele.*'0010'.*'alleles ='"
  expect_error(haplotype_glm(y ~ 1, data = study, genotypes = g, base = "CGGC"), msg, class = "tolvane_input_error")
  expect_error(haplotype_glm(y ~ 1, data = study, genotypes = g, base = "00101"),
               "'base' is '00101' \\(5 characters\\).*labels of 4", class = "tolvane_input_error")
  # With letters, the same haplotype as base gives the same model.
  letters2 <- matrix(c("A", "C", "A", "G", "T", "G", "T", "C"), 4, byrow = TRUE)
  m0 <- haplotype_glm(y ~ 1, data = study, genotypes = g, base = "0101")
  in_letters <- paste(letters2[cbind(1:4, c(0, 1, 0, 1) + 1)], collapse = "")
  expect_identical(in_letters, "AGTC")
  m1 <- haplotype_glm(y ~ 1, data = study, genotypes = g, base = in_letters, alleles = letters2)
  expect_identical(unname(coef(m0)), unname(coef(m1)))
  # A label of the fit, but too rare, still says so.
  expect_error(haplotype_glm(y ~ 1, data = study, genotypes = g, base = names(m0$freq)[length(m0$freq)], min_freq = 0.2),
               "not a haplotype of frequency 0.2 or more", class = "tolvane_input_error")
})

test_that("workers that cannot load the package get an error that says where the library belongs", {
  e <- simpleError("there is no package called 'tolvane'")
  future::plan(future::sequential)
  on.exit(future::plan(future::sequential))
  # The map's error handler, fed the error a worker without the package gives.
  caught <- tryCatch(tolvane:::map_on_workers(1, function(i) stop(e)), error = identity)
  expect_s3_class(caught, "tolvane_worker_error")
  expect_match(conditionMessage(caught), "must be on .libPaths\\(\\) or in R_LIBS before the plan starts its workers")
  library <- normalizePath(dirname(find.package("tolvane")), winslash = "/")
  expect_match(conditionMessage(caught), library, fixed = TRUE)
  # batchtools says it in its own words.
  batch <- simpleError("Error loading registry dependencies: Error : Failed to load packages: tolvane")
  caught <- tryCatch(tolvane:::map_on_workers(1, function(i) stop(batch)), error = identity)
  expect_s3_class(caught, "tolvane_worker_error")
  expect_match(conditionMessage(caught), "Failed to load packages: tolvane.*R_LIBS before the plan")
  # Any other failure passes through as it is.
  other <- tryCatch(tolvane:::map_on_workers(1, function(i) stop("there is no package called 'other'")), error = identity)
  expect_false(inherits(other, "tolvane_worker_error"))
  expect_match(conditionMessage(other), "'other'")
})
