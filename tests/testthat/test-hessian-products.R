# The Hessian-vector products of the check of maxima on large supports:
# the second library's against the vectorised R transcription, bit for bit,
# and both against a reference written here, subject by subject.

# The check's model of a genotype matrix (every candidate pair of its
# patterns).
product_model <- function(g) {
  ns <- asNamespace("tolvane")
  patterns <- ns$collapse_patterns(tolvane:::read_genotypes(g))
  pairs <- ns$enumerate_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles)
  ns$likelihood_model(list(
    pair_hap1 = pairs$hap1, pair_hap2 = pairs$hap2, pair_subject = pairs$pattern,
    subject_weight = patterns$count, n_subjects = length(patterns$count), n_haps = nrow(pairs$haplotypes)
  ))
}

independent_markers <- function(n, m, seed) {
  withr::with_seed(seed, {
    g <- matrix(rbinom(n * m, 2L, 0.5), n)
    g[runif(length(g)) < 0.05] <- NA
    g
  })
}

# H v from its definition, one subject at a time:
# sum_s w_s [P_s'' v / P_s - P_s' (P_s' . v) / P_s^2], with P_s' and P_s''
# built densely from the subject's pairs.
reference_product <- function(model, p, v) {
  k <- model$n_haps
  out <- numeric(k)
  for (s in seq_len(model$n_subjects)) {
    rows <- which(model$s == s)
    if (!length(rows)) next
    grad <- numeric(k)
    second <- matrix(0, k, k)
    P <- 0
    for (i in rows) {
      a <- model$a[i]
      b <- model$b[i]
      c <- model$c[i]
      P <- P + c * p[a] * p[b]
      grad[a] <- grad[a] + c * p[b]
      grad[b] <- grad[b] + c * p[a]
      second[a, b] <- second[a, b] + c
      second[b, a] <- second[b, a] + c
    }
    out <- out + model$w[s] * (drop(second %*% v) / P - grad * sum(grad * v) / P^2)
  }
  out
}

test_that("the compiled Hessian-vector product has the bits of the R transcription", {
  ns <- asNamespace("tolvane")
  # Pairs of one subject apart from each other (so that the subjects are
  # not in runs), fractional weights, multiplicities other than 1 and 2,
  # and a subject whose pairs all hold a haplotype of frequency 0 (P = 0:
  # infinite and NaN terms).
  scattered <- withr::with_seed(5, {
    n <- 60L
    s <- sample(rep(1:9, length.out = n))
    a <- sample.int(6, n, TRUE)
    b <- pmax(a, sample.int(6, n, TRUE))
    a[s == 9L] <- 6L
    model <- ns$likelihood_model(list(pair_hap1 = a, pair_hap2 = b, pair_subject = s,
                                      subject_weight = runif(9) * 3, n_subjects = 9L, n_haps = 7L))
    model$c[1:5] <- c(3, 0.5, 1 / 3, 0, 2)
    model
  })
  cases <- list(
    small = list(model = product_model(independent_markers(40, 3, 1)), zero = integer()),
    eight_markers = list(model = product_model(independent_markers(400, 8, 2)), zero = integer()),
    scattered = list(model = scattered, zero = 6L)
  )
  for (name in names(cases)) {
    model <- cases[[name]]$model
    k <- model$n_haps
    p <- withr::with_seed(8, { x <- rgamma(k, 1); x / sum(x) })
    p[cases[[name]]$zero] <- 0
    P <- ns$subject_probs(model, p)
    vectors <- withr::with_seed(9, list(rnorm(k), rnorm(k) * 1e-300, replace(numeric(k), 1L, 1),
                                        replace(rnorm(k), 2L, Inf)))
    # The packed products of hessian_operator() where the pairs pack
    # (the genotype tables), the unpacked ones where they do not.
    operator <- ns$hessian_operator(model, p, P)
    for (v in vectors) {
      expected <- ns$hessian_times(model, p, P, v, native = FALSE)
      for (native in list(ns$hessian_times(model, p, P, v), operator(v))) {
        expect_identical(is.nan(native), is.nan(expected), label = name)
        expect_identical(native[!is.nan(native)], expected[!is.nan(expected)], label = name)
      }
    }
    # Where every P_s is positive, both are the product of the definition.
    if (all(P > 0) && all(model$c %in% 1:2)) {
      v <- vectors[[1L]]
      reference <- reference_product(model, p, v)
      expect_equal(ns$hessian_times(model, p, P, v), reference,
                   tolerance = 1e-12 * max(abs(reference)), label = name)
    }
  }
})

test_that("the compiled product refuses codes and vectors that do not fit", {
  ns <- asNamespace("tolvane")
  model <- product_model(independent_markers(30, 3, 3))
  k <- model$n_haps
  p <- rep(1 / k, k)
  P <- ns$subject_probs(model, p)
  broken <- list(
    list(field = "a", value = function(x) replace(x, 4L, k + 1L), error = "must lie in"),
    list(field = "b", value = function(x) replace(x, length(x), NA_integer_), error = "must lie in"),
    list(field = "b", value = function(x) replace(x, 1L, 0L), error = "must lie in"),
    list(field = "s", value = function(x) replace(x, 2L, model$n_subjects + 1L), error = "must lie in"),
    list(field = "s", value = function(x) replace(x, 3L, -.Machine$integer.max), error = "must lie in"),
    list(field = "a", value = function(x) as.double(x), error = "must have one length"),
    list(field = "c", value = function(x) x[-1L], error = "must have one length"),
    list(field = "w", value = function(x) x[-1L], error = "'w' and 'P'")
  )
  for (case in broken) {
    bad <- model
    bad[[case$field]] <- case$value(model[[case$field]])
    expect_error(ns$hessian_times(bad, p, P, p), case$error, label = case$field)
  }
  expect_error(ns$hessian_times(model, p, P, p[-1L]), "'p' and 'v'")

  # Packing: the genotype table packs into one run per subject; pairs of a
  # subject apart, or a multiplicity that is not that of its codes, do
  # not pack.
  pack <- function(model) {
    .Call(ns$C_tolvane_fast_pack_pairs$address, model$a, model$b, model$s, model$c,
          as.integer(model$n_haps), as.integer(model$n_subjects))
  }
  packed <- pack(model)
  expect_identical(length(packed$codes), 4L * length(model$a))
  expect_identical(packed$runs[c(TRUE, FALSE)], unique(model$s))
  expect_identical(packed$runs[c(FALSE, TRUE)], cumsum(tabulate(model$s, model$n_subjects))[unique(model$s)])
  apart <- model
  apart$s[c(1L, length(apart$s))] <- apart$s[c(length(apart$s), 1L)]
  expect_null(pack(apart))
  doubled <- model
  doubled$c[doubled$a == doubled$b][1L] <- 2
  expect_null(pack(doubled))
  # Packed vectors that do not fit the frequencies or the subjects are
  # refused, never read beyond.
  packed_times <- function(codes, runs, v = p) {
    .Call(ns$C_tolvane_fast_packed_hessian_times$address, codes, runs, model$w, p, P, v)
  }
  expect_identical(packed_times(packed$codes, packed$runs), ns$hessian_times(model, p, P, p))
  big_code <- packed$codes
  big_code[1:2] <- as.raw(255)
  runs_past <- packed$runs
  runs_past[length(runs_past)] <- runs_past[length(runs_past)] + 1L
  runs_back <- replace(packed$runs, 4L, packed$runs[2L])
  bad_subject <- replace(packed$runs, 1L, model$n_subjects + 1L)
  for (bad in list(list(big_code, packed$runs), list(packed$codes, runs_past), list(packed$codes, runs_back),
                   list(packed$codes, bad_subject), list(packed$codes[-1L], packed$runs))) {
    expect_error(packed_times(bad[[1L]], bad[[2L]]), class = "error")
  }
  # No pairs at all: a product of zeros.
  empty <- ns$likelihood_model(list(pair_hap1 = integer(), pair_hap2 = integer(), pair_subject = integer(),
                                    subject_weight = 1, n_subjects = 1L, n_haps = 2L))
  expect_identical(ns$hessian_times(empty, c(0.5, 0.5), 1, c(1, -1)), c(0, 0))
})

# Runs `code` with the check's products made by the R transcription, and
# with the Hessian as a matrix limited to `size` haplotypes (so that small
# fits take the iterative path of large ones).
with_check_path <- function(size, native, code) {
  ns <- asNamespace("tolvane")
  swap <- function(name, value) {
    old <- get(name, envir = ns)
    unlockBinding(name, ns)
    assign(name, value, envir = ns)
    lockBinding(name, ns)
    old
  }
  products <- ns$hessian_times
  old_size <- swap("max_hessian_size", size)
  old_products <- if (!native) swap("hessian_times", function(model, p, P, v, native = TRUE) {
    products(model, p, P, v, native = FALSE)
  })
  on.exit({
    swap("max_hessian_size", old_size)
    if (!native) swap("hessian_times", old_products)
  })
  force(code)
}

test_that("the check on large supports reaches the same points with either product", {
  ns <- asNamespace("tolvane")
  # The end points of EM from the uniform start on small data, saddle
  # points among them (double heterozygotes alone keep the symmetry),
  # checked on the iterative path: the same verdicts and points with both
  # products.
  drawn <- lapply(1:8, function(seed) withr::with_seed(seed, {
    m <- sample(2:4, 1L)
    founders <- matrix(rbinom(4 * m, 1L, 0.5), 4)
    g <- founders[sample.int(4, 20, TRUE), , drop = FALSE] + founders[sample.int(4, 20, TRUE), , drop = FALSE]
    g[runif(length(g)) < 0.2] <- NA
    g
  }))
  sets <- c(list(matrix(1, 1, 2), matrix(1, 3, 3), rbind(c(1, 1, 1), c(2, 2, 0), c(1, 1, NA))), drawn)
  verdicts <- character()
  for (g in sets) {
    model <- product_model(g)
    table <- list(
      n_pairs = length(model$a), pair_weight = model$w[model$s],
      pair_post = 1 / tabulate(model$s, model$n_subjects)[model$s], pair_hap1 = model$a,
      pair_hap2 = model$b, pair_subject = model$s, subject_weight = model$w,
      subject_npairs = tabulate(model$s, model$n_subjects), n_subjects = model$n_subjects,
      n_haps = model$n_haps
    )
    model$escape_gain <- 1e-9 * sum(model$w)
    p <- ns$run_em(table, 1e-10 * sum(model$w), 5000L)$hap_freq
    native <- with_check_path(1L, TRUE, ns$second_order_check(model, p))
    expected <- with_check_path(1L, FALSE, ns$second_order_check(model, p))
    expect_identical(native, expected)
    verdicts <- c(verdicts, native$verified)
  }
  expect_setequal(verdicts, c(TRUE, FALSE))
  # A whole fit of eight markers on the iterative path.
  skip_on_valgrind()
  g <- independent_markers(300, 8, 4)
  drop_times <- function(fit) fit[setdiff(names(fit), c("seconds", "call"))]
  native <- with_check_path(2L, TRUE, drop_times(estimate_haplotypes(g)))
  expected <- with_check_path(2L, FALSE, drop_times(estimate_haplotypes(g)))
  expect_identical(native, expected)
  expect_identical(native$maximum, "verified")
})
