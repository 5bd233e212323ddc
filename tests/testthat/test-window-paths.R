# The lean paths of small fits (all markers enumerated at once, the result's
# table put together directly) give the bits of the plain ones.

# Runs `code` with enumeration forced block by block.
blockwise <- function(code) {
  ns <- asNamespace("tolvane")
  old <- get("direct_completions", envir = ns)
  unlockBinding("direct_completions", ns)
  assign("direct_completions", 0, envir = ns)
  on.exit({
    assign("direct_completions", old, envir = ns)
    lockBinding("direct_completions", ns)
  })
  code
}

# A fit's numbers, without its timings and call.
fit_bits <- function(fit) fit[setdiff(names(fit), c("seconds", "call"))]

# The result's haplotype table as it was built before: as.data.frame()
# of the marker columns, then label and freq assigned with `$<-`.
plain_allele_columns <- function(haplotypes, g, label, freq) {
  columns <- lapply(seq_along(g$markers), function(j) {
    if (g$format == "counts") haplotypes[, j] - 1L else g$alleles[[j]][haplotypes[, j]]
  })
  names(columns) <- g$markers
  table <- as.data.frame(columns, optional = TRUE, stringsAsFactors = FALSE)
  table$label <- label
  table$freq <- freq
  rownames(table) <- NULL
  table
}

test_that("fits through the lean paths equal fits block by block, bit for bit", {
  counts <- draw_genotypes(all_haplotypes(4), c(0.4, 0.3, 0.2, 0.1, rep(0, 12)), n = 150, missing = 0.1, seed = 21)
  monomorphic <- counts
  monomorphic[, 2] <- 0 # every subject homozygous for the first allele
  alleles <- random_alleles(120, c(3, 2, 4), missing = 0.1, seed = 22)
  allele_matrix <- cbind(alleles$allele1, alleles$allele2)[, c(1, 4, 2, 5, 3, 6)]
  colnames(allele_matrix) <- paste0("m", rep(1:3, each = 2), c("a", "b"))
  cases <- list(
    "counts, missing" = list(counts),
    "monomorphic" = list(monomorphic),
    "allele form, multi-allelic" = list(allele_matrix, format = "alleles"),
    "count weights" = list(counts, count = rep(c(1L, 3L, 0L), length.out = nrow(counts))),
    "random starts" = list(counts, n_starts = 3)
  )
  expect_identical(blockwise(tolvane:::direct_completions), 0)
  for (what in names(cases)) {
    args <- cases[[what]]
    set.seed(23)
    lean <- suppressWarnings(do.call(estimate_haplotypes, args))
    set.seed(23)
    plain <- blockwise(suppressWarnings(do.call(estimate_haplotypes, args)))
    expect_identical(fit_bits(lean), fit_bits(plain), label = what)
  }
  # A scan's windows too.
  scan <- scan_haplotypes(counts, width = 2)
  plain <- blockwise(scan_haplotypes(counts, width = 2))
  expect_identical(scan$windows, plain$windows)
})

test_that("the haplotype table is the data frame as.data.frame() builds", {
  haps <- rbind(c(1L, 2L, 1L), c(2L, 1L, 2L), c(2L, 2L, 1L))
  g <- list(format = "counts", markers = c("a", "b", "c"), alleles = list(c("0", "1"), c("0", "1"), c("0", "1")))
  more <- list(label = c("010", "101", "110"), freq = c(0.5, 0.3, 0.2))
  cases <- list(
    "counts" = list(g, haps),
    "alleles" = list(modifyList(g, list(format = "alleles", alleles = list(c("A", "G"), c("C", "T"), c("del", "ins")))), haps),
    "a marker named freq" = list(modifyList(g, list(markers = c("a", "freq", "label"))), haps),
    "no haplotypes" = list(g, haps[0, , drop = FALSE])
  )
  for (what in names(cases)) {
    g <- cases[[what]][[1]]
    h <- cases[[what]][[2]]
    extra <- lapply(more, `[`, seq_len(nrow(h)))
    expect_identical(tolvane:::allele_columns(h, g, extra),
                     plain_allele_columns(h, g, extra$label, extra$freq), label = what)
  }
})

test_that("patterns from a scan's precomputed states are those from the genotypes", {
  alleles <- random_alleles(90, c(3, 1, 2, 4), missing = 0.3, seed = 24) # some rows missing throughout
  counted <- tolvane:::read_genotypes(draw_genotypes(all_haplotypes(3), rep(1 / 8, 8), n = 60, missing = 0.2, seed = 25),
                                      count = rep(c(2L, 0L, 1L), 20))
  for (g in list(alleles, counted)) {
    with_states <- g
    with_states$states <- tolvane:::genotype_states(g)
    expect_identical(tolvane:::collapse_patterns(with_states), tolvane:::collapse_patterns(g))
    window <- tolvane:::genotype_columns(with_states, c(3L, 1L))
    plain <- tolvane:::genotype_columns(g, c(3L, 1L))
    expect_identical(tolvane:::collapse_patterns(window), tolvane:::collapse_patterns(plain))
  }
  expect_gt(tolvane:::collapse_patterns(alleles)$n_uninformative, 0)
})
