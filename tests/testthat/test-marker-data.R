# A marker where no subject is observed cannot be estimated and is refused
# by name; one observed in a few subjects warns; a monomorphic one is
# fitted like any other.

g <- chromosome$genotypes[1:60, 1:8]

test_that("markers with no observed genotype are refused, every one named, in either form", {
  counts_form <- replace(g, cbind(rep(1:60, 2), rep(c(3, 6), each = 60)), NA)
  alleles_form <- data.frame(a1 = c("A", "C", NA), a2 = c("C", "C", "A"), b1 = NA, b2 = NA,
                             c1 = "G", c2 = "T", d1 = NA_character_, d2 = c("A", NA, NA))
  counted_out <- replace(g, cbind(1:2, 4), 0)
  counted_out[-(1:2), 4] <- NA
  cases <- list(
    list(list(counts_form), "no observed genotype at markers 'snp03', 'snp06': every subject is missing"),
    list(list(alleles_form, format = "alleles"),
         "no allele at markers 'b' \\(columns 3 and 4\\), 'd' \\(columns 7 and 8\\)"),
    # Observed only in rows that stand for no subject.
    list(list(counted_out, count = c(0, 0, rep(1, 58))), "no observed genotype at marker 'snp04': every"),
    list(list(matrix(NA_real_, 3, 2)), "holds no information")
  )
  for (case in cases) {
    expect_error(do.call(estimate_haplotypes, case[[1]]), case[[2]], class = "tolvane_input_error",
                 label = case[[2]])
  }
})

test_that("markers observed in fewer than 5 subjects warn by name; monomorphic markers fit as usual", {
  sparse <- g
  sparse[-(1:4), 2] <- NA
  sparse[-(1:3), 7] <- NA
  expect_warning(estimate_haplotypes(sparse), "markers 'snp02', 'snp07' are observed in fewer than 5 subjects \\(4, 3\\)")
  # Counted subjects: two rows of 3 are 6 subjects.
  heavy <- sparse[, 1:3]
  heavy[3:4, 2] <- NA
  expect_silent(estimate_haplotypes(heavy, count = c(3, 3, rep(1, 58))))

  # A marker where every subject carries the same genotype adds one allele
  # to every haplotype and changes no frequency: not a bit where it is
  # typed in every subject, and to the precision of convergence where it
  # is missing in some.
  base <- g[, 1:5]
  fixed <- cbind(base, mono = 0)
  without <- estimate_haplotypes(base)
  with <- expect_silent(estimate_haplotypes(fixed))
  expect_identical(with$haplotypes$label, paste0(without$haplotypes$label, "0"))
  expect_identical(with$haplotypes$freq, without$haplotypes$freq)
  expect_identical(with$loglik, without$loglik)
  fixed[5:9, "mono"] <- NA
  tight <- function(x) estimate_haplotypes(x, tolerance = 1e-15, max_passes = 1e5)
  expect_equal(tight(fixed)$haplotypes$freq, tight(base)$haplotypes$freq, tolerance = 1e-12)
})

test_that("a scan fails the windows that hold a marker without data, with one warning at the end", {
  x <- chromosome$genotypes[1:60, 1:12]
  x[, 5] <- NA
  x[-(1:2), 10] <- NA
  warnings <- character()
  scan <- withCallingHandlers(scan_haplotypes(x, width = 3, step = 2),
                              warning = function(w) {
                                warnings <<- c(warnings, conditionMessage(w))
                                invokeRestart("muffleWarning")
                              })
  holds <- vapply(seq(1, 9, by = 2), function(s) 5 %in% s:(s + 2), NA)
  expect_identical(!is.na(scan$windows$error), holds)
  expect_match(scan$windows$error[holds], "no observed genotype at marker 'snp05'")
  expect_true(all(is.na(scan$windows$loglik[holds])))
  expect_identical(scan$fits[[1]]$loglik, estimate_haplotypes(x[, 1:3])$loglik)
  # One warning each, not one per window.
  expect_identical(sum(grepl("marker 'snp10' is observed in fewer than 5 subjects \\(2\\)", warnings)), 1L)
  failed <- grep("windows failed", warnings, value = TRUE)
  expect_length(failed, 1L)
  expect_match(failed, "2 of 5 windows failed \\(the first, snp03..snp05: 'genotypes' has no observed genotype")

  # In the allele form too, the scan runs and the windows fail.
  al <- data.frame(a1 = c("A", "C", "A", "C", "C", "A"), a2 = "C", b1 = NA, b2 = NA,
                   c1 = c("G", "T", "T", "G", "G", "G"), c2 = "T")
  expect_warning(scan <- scan_haplotypes(al, width = 1, format = "alleles"), "1 of 3 windows failed",
                 class = "tolvane_window_warning")
  expect_identical(!is.na(scan$windows$error), c(FALSE, TRUE, FALSE))
})

test_that("the trait tests and the GLM refuse a marker their subjects are not observed at", {
  x <- chromosome$genotypes[1:60, 1:4]
  x[, 3] <- NA
  trait <- rowSums(chromosome$genotypes[1:60, 1:2], na.rm = TRUE) + seq(-1, 1, length.out = 60)
  calls <- list(
    quote(haplotype_score(x, trait)),
    quote(compare_haplotypes(x, rep(1:2, 30))),
    quote(haplotype_glm(y ~ 1, data.frame(y = trait), genotypes = x))
  )
  for (call in calls) {
    expect_error(eval(call), "no observed genotype at marker 'snp03'", class = "tolvane_input_error",
                 label = deparse(call))
  }
})

test_that("warnings carry the documented class of their kind", {
  sparse <- g[, 1:3]
  sparse[-(1:4), 2] <- NA
  slow <- g[, 1:4]
  cases <- list(
    list(quote(estimate_haplotypes(sparse)), "tolvane_input_warning", "observed in fewer than 5 subjects"),
    list(quote(estimate_haplotypes(slow, max_passes = 2)), "tolvane_convergence_warning", "did not converge in 2 passes"),
    list(quote(scan_haplotypes(slow, width = 3, max_passes = 2)), "tolvane_convergence_warning",
         "did not converge in 2 of 2 windows")
  )
  for (case in cases) {
    expect_warning(eval(case[[1]]), case[[3]], class = case[[2]], label = deparse(case[[1]]))
  }
})

test_that("the sparse-marker warning fires below 5 observed subjects and not at 5", {
  # Observed subjects at marker 2, as rows (with counts) and as subjects.
  cases <- list(
    list(rows = 4, count = NULL, warns = TRUE),
    list(rows = 5, count = NULL, warns = FALSE),
    list(rows = 6, count = NULL, warns = FALSE),
    # Two rows counted 2 and 3: five subjects; 2 and 2: four.
    list(rows = 2, count = c(2, 3), warns = FALSE),
    list(rows = 2, count = c(2, 2), warns = TRUE)
  )
  for (case in cases) {
    x <- g[, 1:3]
    x[-seq_len(case$rows), 2] <- NA
    count <- if (!is.null(case$count)) c(case$count, rep(1, nrow(x) - length(case$count)))
    warned <- FALSE
    withCallingHandlers(
      estimate_haplotypes(x, count = count),
      tolvane_input_warning = function(w) {
        if (grepl("observed in fewer than 5 subjects", conditionMessage(w), fixed = TRUE)) warned <<- TRUE
        invokeRestart("muffleWarning")
      }
    )
    expect_identical(warned, case$warns, label = sprintf("%d rows counted %s", case$rows, toString(case$count)))
  }
})
