# Requests that would take more memory or time than a machine has are
# refused before anything is built, with a classed error that says what
# would fit.

# R's limit on vector memory set to 'mb' while expr runs: a guard that
# fails then meets R's unclassed allocation error within a second instead
# of exhausting the machine.
with_memory_limit <- function(mb, expr) {
  skip_if(getRversion() < "4.2.0", "mem.maxVSize() needs R 4.2")
  old <- mem.maxVSize()
  set <- tryCatch({ mem.maxVSize(mb); TRUE }, error = function(e) FALSE)
  skip_if_not(set, "no limit on vector memory here")
  on.exit(mem.maxVSize(old))
  expr
}

# The option tolvane.max_memory set to 'bytes' while expr runs.
with_max_memory <- function(bytes, expr) {
  old <- options(tolvane.max_memory = bytes)
  on.exit(options(old))
  expr
}

test_that("requests beyond the machine end in a classed error under a memory limit", {
  het <- matrix(1, 20, 27) # one pattern of 2^26 ordered candidates: 33,554,432 pairs
  het[, 1] <- 2
  far <- seq(0, 60e6, length.out = 60)
  wide <- matrix(0L, 20, 20000)
  cases <- list(
    list(quote(estimate_haplotypes(het, method = "exact")),
         "full enumeration .* about [0-9.]+ GB of memory \\(33,554,432 candidate pairs"),
    list(quote(estimate_haplotypes(het, n_starts = 1e9)), "'n_starts' must be at most 1000, not 1e\\+09"),
    list(quote(ld(wide)), "ld\\(\\) would compute 199,990,000 pairs of 20000 markers.*max_lag = [0-9]+ would fit"),
    list(quote(scan_haplotypes(matrix(1, 10, 60), width = 2e6, step = 1, positions = far, by = "distance")),
         "'step' 1 would start 60000001 windows.*use a step of at least"),
    list(quote(scan_haplotypes(het, width = 3, n_starts = 1001)), "'n_starts' must be at most 1000")
  )
  with_memory_limit(3000, for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "tolvane_size_error", label = case[[2]])
  })
})

test_that("the memory of full enumeration is estimated before it is built and bounds what it takes", {
  g <- chromosome$genotypes[, 1:14]
  patterns <- collapse_patterns(read_genotypes(g))
  n_pairs <- count_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles)
  bytes <- exact_fit_bytes(patterns, n_pairs)
  fit <- estimate_haplotypes(g, method = "exact")
  expect_gt(bytes, as.numeric(utils::object.size(fit)))
  expect_lt(bytes, 20 * as.numeric(utils::object.size(fit)))

  # Below the estimate full enumeration is refused, or left for
  # progressive insertion by the automatic choice; at it, it runs.
  with_max_memory(bytes - 1, {
    expect_error(estimate_haplotypes(g, method = "exact"), sprintf("about %s of memory", bytes_text(bytes)),
                 class = "tolvane_size_error")
    expect_identical(estimate_haplotypes(g, max_pairs = 1e6)$method, "progressive")
  })
  with_max_memory(bytes, expect_identical(estimate_haplotypes(g, max_pairs = 1e6)$loglik, fit$loglik))
  with_max_memory("4 GB", expect_error(estimate_haplotypes(g), "option 'tolvane.max_memory' must be a positive number",
                                       class = "tolvane_input_error"))
})

test_that("n_starts is bounded at 1000", {
  expect_identical(check_starts(1000), 1000L)
  for (bad in list(1001, Inf, 2^31)) {
    expect_error(check_starts(bad), "'n_starts' must be at most 1000", class = "tolvane_size_error")
  }
  expect_error(check_starts(2.5), "whole numbers", class = "tolvane_input_error")
})

test_that("a refused ld() names a max_lag and a max_distance that fit, and one more does not", {
  set.seed(3)
  x <- matrix(sample(0:2, 30 * 200, TRUE), 30, 200)
  positions <- cumsum(stats::rexp(200, 1 / 1000))
  allowed <- 1500 # pairs
  with_max_memory(allowed * ld_pair_bytes, {
    message <- tryCatch(ld(x, positions = positions), tolvane_size_error = conditionMessage)
    lag <- as.numeric(sub(".*max_lag = ([0-9]+) would fit.*", "\\1", message))
    distance <- as.numeric(sub(".*max_distance = ([0-9.e+]+)$", "\\1", message))
    expect_lte(nrow(ld(x, max_lag = lag)), allowed)
    expect_error(ld(x, max_lag = lag + 1), "would compute", class = "tolvane_size_error")
    expect_lte(nrow(ld(x, positions = positions, max_distance = distance)), allowed)
    # The distance is rounded down to three digits: a tenth more is too much.
    expect_error(ld(x, positions = positions, max_distance = distance * 1.1), class = "tolvane_size_error")
    # Pairs within the limits given are what counts.
    expect_identical(nrow(ld(x, max_lag = 7)), as.integer(sum(pmin(199:0, 7))))
  })
})

test_that("windows by distance step by the width unless told, and a step that repeats windows is refused", {
  g <- chromosome$genotypes[1:40, 1:30]
  positions <- chromosome$map$position[1:30]
  width <- diff(range(positions)) / 5
  default <- scan_haplotypes(g, width = width, positions = positions, by = "distance")
  given <- scan_haplotypes(g, width = width, step = width, positions = positions, by = "distance")
  expect_identical(default$windows, given$windows)
  expect_identical(nrow(default$windows), length(windows_by_distance(positions, width, width)))

  # Narrow windows side by side stay allowed where the markers are sparse.
  narrow <- windows_by_distance(positions, width / 1e4, width / 1e4)
  expect_identical(narrow, lapply(seq_along(positions)[!duplicated(positions)], identity))
  message <- tryCatch(windows_by_distance(positions, width, width / 1e6), tolvane_size_error = conditionMessage)
  step <- as.numeric(sub(".*use a step of at least ([0-9.e+]+)$", "\\1", message))
  span <- diff(range(positions))
  expect_lte(floor(span / step) + 1, 1e6)
  expect_silent(windows_by_distance(positions, width, step))
  expect_error(windows_by_distance(positions, width, 0.9 * step), class = "tolvane_size_error")
})
