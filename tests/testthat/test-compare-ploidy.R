# compare_haplotypes() with haploid subjects: the statistic is twice the
# gain of each group's own fit with ploidy over the pooled fit.

compare_ploidy_data <- function(seed = 3) {
  set.seed(seed)
  H <- rbind(c(0, 0, 1, 1), c(1, 0, 0, 1), c(0, 1, 1, 0), c(1, 1, 0, 0))
  n <- 60
  ploidy <- rep(c(2L, 1L, 2L), length.out = n)
  group <- rep(c("a", "b"), each = 30)
  G <- t(vapply(seq_len(n), function(s) {
    draw <- function() H[sample(4, 1, prob = if (group[s] == "a") 4:1 else c(1, 3, 3, 2)), ]
    if (ploidy[s] == 1L) 2 * draw() else draw() + draw()
  }, numeric(4)))
  G[sample(length(G), 10)] <- NA
  dimnames(G) <- list(sprintf("s%02d", seq_len(n)), sprintf("rs%d", 1:4))
  list(G = G, ploidy = ploidy, group = group)
}

test_that("compare_haplotypes() with ploidy is the likelihood ratio of the groups' fits", {
  d <- compare_ploidy_data()
  cmp <- compare_haplotypes(d$G, d$group, ploidy = d$ploidy)
  fits <- lapply(c("a", "b"), function(k) estimate_haplotypes(d$G[d$group == k, ], ploidy = d$ploidy[d$group == k]))
  pooled <- estimate_haplotypes(d$G, ploidy = d$ploidy)
  expect_equal(cmp$loglik[["pooled"]], pooled$loglik, tolerance = 1e-12)
  expect_equal(cmp$groups$loglik, vapply(fits, `[[`, 0, "loglik"), tolerance = 1e-12)
  expect_equal(cmp$test$statistic, 2 * (fits[[1]]$loglik + fits[[2]]$loglik - pooled$loglik), tolerance = 1e-10)
  expect_identical(cmp$test$df, sum(pooled$freq >= 1e-8) - 1L)
  expect_equal(cmp$test$p_value, pchisq(cmp$test$statistic, cmp$test$df, lower.tail = FALSE))
  expect_equal(cmp$haplotypes$a[match(fits[[1]]$haplotypes$label, cmp$haplotypes$label)],
               fits[[1]]$haplotypes$freq, tolerance = 1e-12)
  # Group labels given by name in another order; a subject without a group left out.
  named <- setNames(d$group, rownames(d$G))[60:1]
  named[1] <- NA
  other <- compare_haplotypes(d$G, named, ploidy = d$ploidy)
  expect_identical(other$left_out[["group"]], 1L)
  expect_equal(other$groups$loglik[2], estimate_haplotypes(d$G[31:59, ], ploidy = d$ploidy[31:59])$loglik,
               tolerance = 1e-12)
  # All diploid is the comparison without ploidy.
  expect_identical(compare_haplotypes(d$G, d$group, ploidy = 2)$test, compare_haplotypes(d$G, d$group)$test)
  expect_error(compare_haplotypes(d$G, d$group, ploidy = d$ploidy, n_perm = 10), class = "tolvane_ploidy_error")
})

test_that("compare_haplotypes() of a VCF takes the ploidy of its haploid calls", {
  skip_if_not_installed("vcfppR")
  d <- compare_ploidy_data(seed = 4)
  codes <- t(d$G)
  gt <- matrix(ifelse(is.na(codes), "./.", c("0/0", "0/1", "1/1")[codes + 1]), nrow(codes))
  hap <- matrix(rep(d$ploidy == 1L, each = 4), 4)
  gt[hap] <- ifelse(is.na(codes[hap]), ".", c("0", "?", "1")[codes[hap] + 1])
  vcf <- write_vcf(tempfile(fileext = ".vcf"), d$G, chrom = "X", pos = 1:4 * 1000, ref = rep("A", 4),
                   alt = rep("G", 4), gt = gt)
  from_file <- compare_haplotypes(vcf, d$group)
  from_matrix <- compare_haplotypes(d$G, d$group, ploidy = d$ploidy, alleles = cbind(rep("A", 4), rep("G", 4)))
  expect_equal(from_file$test, from_matrix$test, tolerance = 1e-12)
  expect_equal(from_file$haplotypes, from_matrix$haplotypes, tolerance = 1e-12)
})
