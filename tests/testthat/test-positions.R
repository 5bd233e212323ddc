# Marker positions are read the same way by scan_haplotypes() and ld(): in
# marker order, or matched by name from a map that may hold more markers in
# any order.

set.seed(11)
pos_genotypes <- matrix(rbinom(50 * 6, 2, 0.4), 50, dimnames = list(NULL, paste0("m", 1:6)))
pos_in_order <- c(10, 20, 35, 50, 51, 80)

# Both readers of positions, by what they keep of them.
pos_readers <- list(
  ld = function(positions) {
    attr(ld(pos_genotypes, positions = positions, max_distance = 20), "positions")
  },
  scan = function(positions) {
    scan_haplotypes(pos_genotypes, width = 30, step = 10, positions = positions, by = "distance")$positions
  }
)

test_that("a named map longer than the markers and in any order is matched by name, in both", {
  map <- stats::setNames(c(pos_in_order, 5, 99), c(paste0("m", 1:6), "m0", "m7"))
  given <- list(
    "in order, unnamed" = pos_in_order,
    "named in order" = map[1:6],
    "named, shuffled" = map[c(4, 2, 6, 1, 5, 3)],
    "a longer map, shuffled" = map[c(8, 3, 7, 1, 6, 2, 5, 4)],
    "integer" = as.integer(pos_in_order)
  )
  for (reader in names(pos_readers)) {
    ref <- pos_readers[[reader]](pos_in_order)
    expect_identical(ref, pos_in_order, label = reader)
    for (what in names(given)) {
      expect_identical(pos_readers[[reader]](given[[what]]), ref, label = paste(reader, what))
    }
  }
  # The pairs and windows themselves follow the matched positions.
  shuffled <- given[["a longer map, shuffled"]]
  expect_identical(as.data.frame(ld(pos_genotypes, positions = shuffled, max_distance = 20)),
                   as.data.frame(ld(pos_genotypes, positions = pos_in_order, max_distance = 20)))
  a <- scan_haplotypes(pos_genotypes, width = 30, step = 10, positions = shuffled, by = "distance")
  b <- scan_haplotypes(pos_genotypes, width = 30, step = 10, positions = pos_in_order, by = "distance")
  expect_identical(a$windows, b$windows)
})

test_that("bad positions stop with the same message from both", {
  named <- stats::setNames(pos_in_order, paste0("m", 1:6))
  cases <- list(
    list(named[-3], "named but has no element named 'm3' \\(marker 3\\)"),
    list(c(named, m2 = 7), "names marker 'm2' twice"),
    list(pos_in_order[-1], "'positions' has length 5 but there are 6 markers"),
    list(c(pos_in_order, 90), "'positions' has length 7 but there are 6 markers"),
    list(replace(named, "m5", 40)[c(5, 1:4, 6)],
         "element 1 \\(marker 'm5'\\) is 40, below 50 of marker 'm4'.*order the markers by position"),
    list(replace(pos_in_order, 2, NA), "must be finite; element 2 \\(marker 'm2'\\) is NA"),
    list(as.character(pos_in_order), "'positions' must be numeric, not character"),
    list(factor(pos_in_order), "'positions' must be numeric, not factor")
  )
  for (case in cases) {
    for (reader in names(pos_readers)) {
      expect_error(pos_readers[[reader]](case[[1]]), case[[2]], class = "tolvane_input_error", label = reader)
    }
  }
})
