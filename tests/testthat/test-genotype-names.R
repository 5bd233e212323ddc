# Reading genotypes: names that are NA, empty or missing in part, an allele
# seen only beside a missing value, and the order of alleles under another
# collation.

test_that("NA and empty names fall back to the row number and to M<column>, each on its own", {
  m <- matrix(c(0, 1, 2, 1, 0, 2, 2, 2, 1), 3)
  cases <- list(
    list(rows = c("a", NA, "c"), cols = c("x", NA, "z"), subjects = c("a", "2", "c"), markers = c("x", "M2", "z")),
    list(rows = c("", "b", ""), cols = c("", "", "z"), subjects = c("1", "b", "3"), markers = c("M1", "M2", "z")),
    list(rows = NULL, cols = c("x", "y", ""), subjects = c("1", "2", "3"), markers = c("x", "y", "M3")),
    list(rows = c(NA, NA, NA), cols = NULL, subjects = c("1", "2", "3"), markers = c("M1", "M2", "M3"))
  )
  for (case in cases) {
    dimnames(m) <- list(case$rows, case$cols)
    label <- paste(deparse(case$rows), deparse(case$cols))
    g <- tolvane:::read_genotypes(m)
    expect_identical(g$subjects, case$subjects, label = label)
    expect_identical(g$markers, case$markers, label = label)
    fit <- suppressWarnings(estimate_haplotypes(m))
    expect_identical(fit$subjects$subject, case$subjects, label = label)
    expect_identical(names(fit$haplotypes)[seq_len(3)], case$markers, label = label)
  }
  # A fallback that meets a given name is a repeated marker, said so.
  dimnames(m) <- list(NULL, c("M2", NA, "z"))
  expect_error(tolvane:::read_genotypes(m), "repeats marker name 'M2' \\(columns 1 and 2\\)",
               class = "tolvane_input_error")
})

test_that("an allele seen only beside a missing value is no allele of its marker", {
  al <- cbind(a.1 = c("A", "A", NA, "G"), a.2 = c("G", "A", "T", "G"),
              b.1 = c("C", NA, "C", "C"), b.2 = c("C", "T", "C", "A"))
  g <- tolvane:::read_genotypes(al, format = "alleles")
  expect_identical(g$alleles, list(a = c("A", "G"), b = c("A", "C")))
  expect_identical(unname(is.na(g$allele1)), cbind(c(FALSE, FALSE, TRUE, FALSE), c(FALSE, TRUE, FALSE, FALSE)))
  expect_identical(unname(g$allele2[c(1, 4), ]), cbind(c(2L, 2L), c(2L, 2L)))
  # The same genotypes with the lone alleles written as missing read alike.
  plain <- al
  plain[3, 2] <- NA
  plain[2, 4] <- NA
  expect_identical(tolvane:::read_genotypes(plain, format = "alleles")[c("alleles", "allele1", "allele2")],
                   g[c("alleles", "allele1", "allele2")])
})

test_that("allele order is byte order under any collation", {
  old <- Sys.getlocale("LC_COLLATE")
  on.exit(Sys.setlocale("LC_COLLATE", old))
  set <- suppressWarnings(Sys.setlocale("LC_COLLATE", "en_US.UTF-8"))
  skip_if(!nzchar(set), "no en_US.UTF-8 locale")
  expect_identical(sort(c("a", "B")), c("a", "B")) # the locale sorts case-insensitively
  al <- cbind(x.1 = c("a", "B", "b"), x.2 = c("B", "a", "A"))
  g <- tolvane:::read_genotypes(al, format = "alleles")
  expect_identical(g$alleles$x, c("A", "B", "a", "b"))
  Sys.setlocale("LC_COLLATE", "C")
  expect_identical(tolvane:::read_genotypes(al, format = "alleles")[c("alleles", "allele1", "allele2")],
                   g[c("alleles", "allele1", "allele2")])
})

test_that("repeated subject names, and row numbers that meet a name, are refused naming both rows", {
  m <- matrix(c(0, 1, 2, 1, 0, 2, 2, 1), 4)
  cases <- list(
    list(c("s001", "s002", "s001", "s004"), "repeats subject name 's001' \\(rows 1 and 3\\)"),
    list(c("a", "b", "c", "b"), "repeats subject name 'b' \\(rows 2 and 4\\)"),
    list(c("a", NA, "c", "2"), "row 2 has no name and is named by its row number '2', which row 4 has"),
    list(c("3", "b", "", "d"), "row 3 has no name and is named by its row number '3', which row 1 has")
  )
  for (case in cases) {
    rownames(m) <- case[[1]]
    for (call in list(quote(tolvane:::read_genotypes(m)), quote(estimate_haplotypes(m)), quote(ld(m)))) {
      expect_error(eval(call), case[[2]], class = "tolvane_input_error", label = deparse(call))
    }
  }
  # Row numbers where no row is named, and distinct names, read as before.
  rownames(m) <- NULL
  expect_identical(tolvane:::read_genotypes(rbind(m, m))$subjects, as.character(1:8))
})
