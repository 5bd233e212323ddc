# Reading genotypes: both forms, their coding and names, and the refusals.

read_genotypes <- tolvane:::read_genotypes

test_that("the count form codes 0, 1, 2 as (1, 1), (1, 2), (2, 2), NA as missing", {
  m <- matrix(c(0, 1, 2, NA, 2, NaN, 1, 0), 4, dimnames = list(paste0("s", 1:4), c("rs1", "rs2")))
  g <- read_genotypes(m)
  expect_identical(unname(g$allele1), matrix(c(1L, 1L, 2L, NA, 2L, NA, 1L, 1L), 4))
  expect_identical(unname(g$allele2), matrix(c(1L, 2L, 2L, NA, 2L, NA, 2L, 1L), 4))
  expect_identical(unname(g$counts), matrix(c(0L, 1L, 2L, NA, 2L, NA, 1L, 0L), 4))
  expect_identical(g$markers, c("rs1", "rs2"))
  expect_identical(g$subjects, paste0("s", 1:4))
  expect_identical(dimnames(g$allele1), list(g$subjects, g$markers))
  expect_identical(g$n_alleles, c(2L, 2L))
  expect_identical(g$alleles, list(rs1 = c("0", "1"), rs2 = c("0", "1")))
  expect_identical(g$count, rep(1L, 4))
  expect_identical(g$format, "counts")

  # A data frame gives the same, with integer, double and all-NA columns.
  df <- data.frame(rs1 = as.integer(m[, 1]), rs2 = m[, 2], rs3 = NA, row.names = rownames(m))
  h <- read_genotypes(df)
  expect_identical(h$allele1[, 1:2], g$allele1)
  expect_identical(unname(h$allele2[, 3]), rep(NA_integer_, 4))

  # Without names: M1, M2, ... and row numbers.
  bare <- read_genotypes(unname(m))
  expect_identical(bare$markers, c("M1", "M2"))
  expect_identical(bare$subjects, as.character(1:4))
})

test_that("'alleles' labels the uncounted then the counted allele, by name or in order", {
  m <- matrix(c(0, 1, 2, 1), 2, dimnames = list(NULL, c("rs1", "rs2")))
  want <- list(rs1 = c("A", "G"), rs2 = c("C", "T"))
  given <- list(
    "matrix in order" = rbind(c("A", "G"), c("C", "T")),
    "matrix by row name" = rbind(rs2 = c("C", "T"), rs1 = c("A", "G")),
    "data frame in order" = data.frame(ref = c("A", "C"), alt = c("G", "T")),
    "data frame by row name, factors" = data.frame(ref = factor(c("C", "A")), alt = factor(c("T", "G")),
                                                   row.names = c("rs2", "rs1")),
    "unnamed list" = list(c("A", "G"), c("C", "T")),
    "named list" = list(rs2 = c("C", "T"), rs1 = c("A", "G")),
    "a larger map, by row name" = rbind(rs0 = c("x", "y"), rs2 = c("C", "T"), rs1 = c("A", "G")),
    "rows of a larger map, numbered" = as.matrix(data.frame(ref = c("x", "A", "C"), alt = c("y", "G", "T"))[2:3, ])
  )
  for (what in names(given)) {
    expect_identical(read_genotypes(m, alleles = given[[what]])$alleles, want, label = what)
  }
})

test_that("the allele form codes sorted labels and makes a genotype with one NA missing", {
  df <- data.frame(
    snp.1 = c("G", "A", "A", NA, "T"), snp.2 = c("A", "A", "G", "G", "G"),
    ms_a = c(10L, 2L, 9L, 2L, 10L), ms_b = c(2L, 2L, 10L, NA, 9L),
    f1 = factor(c("b", "a", "b", "a", "a"), levels = c("b", "a")), f2 = factor(c("a", "a", "b", "a", "b")),
    stringsAsFactors = FALSE, row.names = letters[1:5]
  )
  g <- read_genotypes(df, format = "alleles")
  expect_identical(g$markers, c("snp", "ms", "f"))
  expect_identical(g$alleles, list(snp = c("A", "G", "T"), ms = c("2", "9", "10"), f = c("a", "b")))
  expect_identical(g$n_alleles, c(3L, 3L, 2L))
  expect_null(g$counts)
  expect_identical(unname(g$allele1), cbind(c(1L, 1L, 1L, NA, 2L), c(1L, 1L, 2L, NA, 2L), c(1L, 1L, 2L, 1L, 1L)))
  expect_identical(unname(g$allele2), cbind(c(2L, 1L, 2L, NA, 3L), c(3L, 1L, 3L, NA, 3L), c(2L, 1L, 2L, 1L, 2L)))
  expect_identical(g$subjects, letters[1:5])

  # A character matrix gives the same coding; labels sort byte by byte, so
  # upper case comes before lower case whatever the locale.
  m <- as.matrix(df[1:2])
  expect_identical(read_genotypes(m, format = "alleles")$allele2[, 1], g$allele2[, 1])
  case <- read_genotypes(cbind(x1 = c("a", "B"), x2 = c("a", "B")), format = "alleles")
  expect_identical(case$alleles$x, c("B", "a"))

  # Numbers beside labels are labels too: sorted as strings.
  mixed <- read_genotypes(data.frame(m.1 = c(10L, 9L), m.2 = c("9", "10")), format = "alleles")
  expect_identical(mixed$alleles$m, c("10", "9"))
  expect_identical(unname(mixed$allele1[, 1]), c(1L, 1L))
  expect_identical(unname(mixed$allele2[, 1]), c(2L, 2L))
})

test_that("allele-form columns pair by the stem their names share once a suffix is removed", {
  names <- list(
    list(c("rs1.1", "rs1.2"), "rs1"), list(c("rs1_a", "rs1_b"), "rs1"), list(c("rs1a", "rs1b"), "rs1"),
    list(c("rs1A", "rs1B"), "rs1"), list(c("rs1_1", "rs1_2"), "rs1"), list(c("rs7 -1", "rs7 -2"), "rs7"),
    list(c("kit", "kit"), "kit"), list(c("kit", "kit.1"), "kit"), list(c("", ""), "M2")
  )
  for (case in names) {
    m <- matrix("A", 2, 4, dimnames = list(NULL, c("z1", "z2", case[[1]])))
    expect_identical(read_genotypes(m, format = "alleles")$markers, c("z", case[[2]]),
                     label = paste(case[[1]], collapse = "/"))
  }
  # Two names without a shared stem are an error naming both, not a marker
  # named by their common prefix.
  unpaired <- list(c("rs123", "rs456"), c("a", "b"), c("1", "2"), c("_x", "_y"), c("rs1.2", "rs1.1"),
                   c("rs1.1", "rs2.2"), c("rs1", ""))
  for (pair in unpaired) {
    m <- matrix("A", 2, 4, dimnames = list(NULL, c("z1", "z2", pair)))
    expect_error(read_genotypes(m, format = "alleles"),
                 sprintf("columns 3 and 4 \\('%s' and '%s'\\) do not name one marker", pair[1], pair[2]),
                 class = "tolvane_input_error", fixed = FALSE, label = paste(pair, collapse = "/"))
  }
  # Default names pair in order, as markers M1, M2, ...
  defaults <- list(NULL, paste0("V", 7:10), paste0("X", 1:4), as.character(1:4))
  for (keys in defaults) {
    m <- cbind(c("A", "C"), c("C", "C"), c("A", "G"), c("G", "G"))
    colnames(m) <- keys
    g <- read_genotypes(m, format = "alleles")
    expect_identical(g$markers, c("M1", "M2"), label = paste(keys, collapse = ","))
    expect_identical(g$alleles, list(M1 = c("A", "C"), M2 = c("A", "G")))
  }
  expect_identical(read_genotypes(as.data.frame(matrix("A", 1, 4)), format = "alleles")$markers, c("M1", "M2"))
})

test_that("per-row counts are kept as integers", {
  m <- matrix(c(0, 1, 2), 3)
  expect_identical(read_genotypes(m, count = c(3, 0, 2))$count, c(3L, 0L, 2L))
  expect_identical(read_genotypes(m, count = c(1L, 1L, .Machine$integer.max))$count[3], .Machine$integer.max)
})

test_that("bad input stops with a message naming the argument, the marker and the subject", {
  m <- matrix(c(0, 1, 2, 1, 0, 2), 3, dimnames = list(c("a", "b", "c"), c("rs1", "rs2")))
  al <- data.frame(x.1 = c("A", "C", "A"), x.2 = c("C", "C", "A"), y.1 = c("G", "G", "T"), y.2 = c("T", "T", "T"))
  bytes <- "\xff"
  Encoding(bytes) <- "bytes"
  cases <- list(
    list(list(1:3), "must be a matrix or data frame .* not integer"),
    list(list(list(a = 1)), "must be a matrix or data frame .* not list"),
    list(list(m[0, ]), "'genotypes' has no rows"),
    list(list(m[, 0]), "'genotypes' has no markers"),
    list(list(m, format = "both"), "'format' must be one of \"auto\", \"counts\", \"alleles\", \"strings\""),
    list(list(replace(m, c(3, 5), c(3, -1))), "holds 3 at marker 'rs1' \\(column 1\\), subject 'c' \\(row 3\\)"),
    list(list(replace(m, 5, 0.5)), "holds 0.5 at marker 'rs2' \\(column 2\\), subject 'b' \\(row 2\\)"),
    list(list(replace(m, 1, Inf)), "holds Inf at marker 'rs1'"),
    list(list(data.frame(rs1 = 0:1, rs2 = c("0", "A"))), "column 1 \\('rs1'\\) holds numbers, but column 2 \\('rs2'\\) holds genotype strings"),
    list(list(data.frame(rs1 = factor(0:1))), "column 1 \\('rs1'\\) is a factor.*as.numeric\\(as.character\\(x\\)\\)"),
    list(list(data.frame(rs1 = c(TRUE, NA))), "column 1 \\('rs1'\\) holds logical"),
    list(list(al), "holds \"A\" at marker 'x.1' \\(column 1\\), subject '1' \\(row 1\\), one allele.*format = \"alleles\""),
    list(list(matrix(c(0, 1, 0, 1), 2, dimnames = list(NULL, c("rs1", "rs1")))),
         "repeats marker name 'rs1' \\(columns 1 and 2\\)"),
    list(list(m, count = c(1, 2)), "'count' has length 2 but 'genotypes' has 3 rows"),
    list(list(m, count = c(1, 2.5, 1)), "'count' must hold whole numbers of 0 or more; element 2 \\(subject 'b'\\) is 2.5"),
    list(list(m, count = c(1, 1, -1)), "element 3 \\(subject 'c'\\) is -1"),
    list(list(m, count = c(1, NA, 1)), "element 2 \\(subject 'b'\\) is NA"),
    list(list(m, count = c(1, 1, 2^31)), "'count' is 2147483648 at element 3 \\(subject 'c'\\), above the largest count"),
    list(list(m, count = c("1", "1", "1")), "'count' must be numeric, not character"),
    list(list(m, alleles = list(c("A", "G"))), "'alleles' gives the alleles of 1 markers but 'genotypes' has 2"),
    list(list(m, alleles = list(c("A", "G"), c("C", "C"))), "two distinct labels .* marker 'rs2' has \"C\" and \"C\""),
    list(list(m, alleles = list(c("A", "G"), c("C", NA))), "marker 'rs2' has \"C\" and NA"),
    list(list(m, alleles = list(c("A", "G"), "C")), "two character labels per marker; element 2"),
    list(list(m, alleles = list(c("A", "G"), 1:2)), "two character labels per marker; element 2"),
    list(list(m, alleles = rbind(rs1 = c("A", "G"), rs9 = c("C", "T"))), "'alleles' lacks marker 'rs2'"),
    list(list(`storage.mode<-`(replace(m, 1, 4), "character")), "holds 4 at marker 'rs1' \\(column 1\\), subject 'a'"),
    list(list(m > 0), "column 1 \\('rs1'\\) holds logical, not numbers"),
    list(list(m, alleles = list(rs1 = c("A", "G"))), "'alleles' lacks marker 'rs2'"),
    list(list(m, alleles = list(rs1 = c("A", "G"), rs1 = c("C", "T"))), "names marker 'rs1' twice"),
    list(list(m, alleles = matrix("A", 2, 3)), "'alleles' must have two columns"),
    list(list(m, alleles = matrix(1:4, 2)), "'alleles' must hold character labels; column 1 holds integer"),
    list(list(m, alleles = c("A", "G")), "'alleles' must be a two-column matrix"),
    list(list(m, alleles = list(c("A", bytes), c("C", "T"))), "'alleles' holds a label in the \"bytes\" encoding"),
    list(list(`rownames<-`(m, c("a", bytes, "c"))), "has a row name in the \"bytes\" encoding \\(element 2\\)"),
    list(list(`colnames<-`(m, c("a", bytes))), "has a column name in the \"bytes\" encoding \\(element 2\\)"),
    list(list(al[1:3], format = "alleles"), "has 3 columns; the allele form takes two"),
    list(list(al, format = "alleles", alleles = list(c("A", "C"))), "'alleles' applies to the count form only"),
    list(list(replace(al, 4, list(c("T", "", "T"))), format = "alleles"),
         "empty label at marker 'y' \\(column 4\\), subject '2' \\(row 2\\)"),
    list(list(replace(al, 2, list(c("A", bytes, "A"))), format = "alleles"),
         "\"bytes\" encoding at marker 'x' \\(column 2\\), subject '2'"),
    list(list(replace(al, 3, list(c(1, 2.5, 3))), format = "alleles"),
         "holds 2.5 at marker 'y' \\(column 3\\), subject '2' .* must be whole"),
    list(list(replace(al, 3, list(c(TRUE, TRUE, NA))), format = "alleles"),
         "column 3 holds TRUE/FALSE.*subject '1'.*colClasses"),
    list(list(replace(al, 1, list(list(1, 2, 3))), format = "alleles"), "column 1 holds list, not allele labels"),
    list(list(replace(al, 3:4, list(NA)), format = "alleles"), "no allele at marker 'y' \\(columns 3 and 4\\)"),
    list(list(as.matrix(al)[, c(1, 2, 1, 2)], format = "alleles"), "repeats marker name 'x' \\(columns 1 and 3\\)")
  )
  for (case in cases) {
    args <- case[[1]]
    before <- args
    expect_error(do.call(read_genotypes, args), case[[2]], class = "tolvane_input_error", label = case[[2]])
    expect_identical(args, before, label = case[[2]])
  }
})

test_that("the first offending value is the first in column-major order", {
  m <- matrix(0, 4, 3, dimnames = list(paste0("s", 1:4), c("p", "q", "r")))
  m[1, 3] <- 7
  m[3, 2] <- 5
  m[4, 2] <- 6
  expect_error(read_genotypes(m), "holds 5 at marker 'q' \\(column 2\\), subject 's3' \\(row 3\\)")
  al <- matrix("A", 3, 4, dimnames = list(NULL, c("a1", "a2", "b1", "b2")))
  al[1, 4] <- ""
  al[3, 3] <- ""
  expect_error(read_genotypes(al, format = "alleles"), "marker 'b' \\(column 3\\), subject '3'")
})

test_that("reading leaves the caller's objects as they were", {
  m <- matrix(c(0L, 1L, NA, 2L), 2, dimnames = list(c("x", "y"), c("rs1", "rs2")))
  al <- data.frame(a.1 = factor(c("C", "A")), a.2 = c("A", NA), stringsAsFactors = FALSE)
  labels <- list(c("A", "G"), c("C", "T"))
  count <- c(2, 3)
  copies <- list(m, al, labels, count)
  read_genotypes(m, alleles = labels, count = count)
  read_genotypes(al, format = "alleles", count = count)
  expect_identical(list(m, al, labels, count), copies)
})
