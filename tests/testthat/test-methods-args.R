# Arguments of the methods: every bad one is the package's own error, named,
# and the plots draw, and return their object invisibly, on edge inputs.

g <- chromosome$genotypes[1:80, 1:6]
positions <- chromosome$map$position[1:6]
pairs <- read.csv(system.file("extdata", "example_pairs.csv", package = "tolvane"))
em <- haplotype_em(pairs)
fit <- estimate_haplotypes(g)
pairwise <- ld(g, positions = positions)
scan <- scan_haplotypes(g, width = 3)

quietly <- function(expr) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  utils::capture.output(value <- withVisible(expr))
  value
}

test_that("each display argument of the methods is checked and named", {
  cases <- list(
    list(quote(print(pairwise, n = -1)), "'n' must be a whole number 1 or more"),
    list(quote(print(pairwise, digits = 0)), "'digits' must be a whole number in 1..15, not 0"),
    list(quote(print(em, n = NA)), "'n' .* not NA"),
    list(quote(summary(em, n = -1)), "'n' .* not -1"),
    list(quote(print(em, digits = 16)), "'digits' .* not 16"),
    list(quote(print(summary(em), digits = "a")), "'digits' .* not \"a\""),
    list(quote(print(summary(fit), digits = "a")), "'digits' .* not \"a\""),
    list(quote(print(fit, n = 2.5)), "'n' .* not 2.5"),
    list(quote(summary(fit, n = "all")), "'n'"),
    list(quote(print(scan, n = 0)), "'n'"),
    list(quote(print(summary(scan), digits = NA)), "'digits'"),
    list(quote(print(fit, row.names = TRUE)), "'row.names' is set by this print method"),
    list(quote(print(em, right = FALSE)), "'right' is set by this print method"),
    list(quote(print(pairwise, right = "a")), "'right' must be TRUE or FALSE"),
    list(quote(print(scan, row.names = 3)), "'row.names' must be TRUE or FALSE"),
    list(quote(print(summary(scan), max = -1)), "'max' must lie in 1"),
    list(quote(print(pairwise, max = Inf)), "'max' must hold whole numbers"),
    list(quote(print(pairwise, na = "-")), "'na' is not an argument of this print method .*'na.print'"),
    list(quote(print(fit, print.gap = -1)), "'print.gap' must lie in 0"),
    list(quote(plot(pairwise, legend = NA)), "'legend' must be TRUE or FALSE, not NA"),
    list(quote(plot(pairwise, cex_labels = -1)), "'cex_labels' must be a single positive number, not -1"),
    list(quote(plot(pairwise, col = character(0))), "'col' must be one or more colours"),
    list(quote(plot(pairwise, col = c("red", "nosuchcolour"))), "'col' .* element 2, \"nosuchcolour\""),
    list(quote(plot(pairwise, col = c(1, Inf))), "'col' .* element 2"),
    list(quote(plot(pairwise, na_col = c("red", "blue"))), "'na_col' must be one colour"),
    list(quote(plot(pairwise, border = 2^31)), "'border'"),
    list(quote(plot(pairwise, main = 1)), "'main' must be text"),
    list(quote(plot(pairwise, labels = list(1))), "'labels' must be NULL, TRUE, FALSE or one label"),
    list(quote(plot(pairwise, region = 5)), "'region' must be two finite numbers, from and to \\(positions\\)"),
    list(quote(plot(pairwise, region = c(1, 2))), "'region' holds no marker"),
    list(quote(plot(ld(g), region = c(4, 2))), "'region' .*marker numbers"),
    list(quote(plot(em, n = 0)), "'n'"),
    list(quote(plot(fit, main = list("a"))), "'main'"),
    list(quote(plot(scan, main = 2)), "'main'"),
    list(quote(as.data.frame(fit, row.names = "a")), paste("'row.names' must be NULL or", nrow(fit$haplotypes), "distinct names")),
    list(quote(as.data.frame(em, row.names = rep("a", 83))), "'row.names' must be distinct; element 2"),
    list(quote(as.data.frame(em, row.names = c(NA, 2:83))), "'row.names' is NA at element 1"),
    list(quote(ld(g, foo = 1)), "unknown argument 'foo'"),
    list(quote(ld(g, 1, NULL, NULL, "counts")), "ld\\(\\) takes at most 4 arguments by position"),
    list(quote(ld_matrix(pairwise, foo = 1)), "unknown argument 'foo'"),
    list(quote(scan_haplotypes(g, width = 5, on_interrupt = "return")),
         "a scan does not take 'on_interrupt': an interrupt stops the whole scan")
  )
  for (case in cases) {
    expect_error(quietly(eval(case[[1]])), case[[2]], class = "tolvane_input_error",
                 info = deparse(case[[1]]))
  }
})

test_that("the pair methods say what they take", {
  lean <- scan$fits[[1]]
  for (fn in c("expand_pairs", "most_likely_pairs")) {
    for (x in list(NULL, list(1), data.frame(a = 1), 1:3)) {
      expect_error(get(fn)(x), sprintf("^%s\\(\\) takes a fit from estimate_haplotypes\\(\\) or haplotype_em\\(\\), not", fn),
                   class = "tolvane_input_error")
    }
    expect_error(get(fn)(lean), "a window's fit of a scan kept lean.*keep = \"all\"", class = "tolvane_input_error")
  }
  # A full window's fit works as any fit.
  full <- scan_haplotypes(g, width = 3, keep = "all")
  expect_identical(most_likely_pairs(full$fits[[2]]), most_likely_pairs(estimate_haplotypes(g[, 2:4])))
})

test_that("what used to fail in base R now works", {
  # digits reached print.data.frame twice.
  out <- capture.output(print(scan, digits = 2))
  expect_true(any(grepl(sprintf(" %s ", format(scan$windows$diversity[1], digits = 2)), out, fixed = TRUE)))
  expect_false(any(grepl(format(scan$windows$diversity[1], digits = 4), out, fixed = TRUE)))
  # A lag beyond an integer printed through ngettext().
  expect_output(print(ld(g, max_lag = 2^31)), "within 2,147,483,648 markers")
  # Inf shows everything.
  expect_length(capture.output(print(pairwise, n = Inf)), nrow(pairwise) + 2L)
  rows <- as.data.frame(em, row.names = paste0("r", seq_along(em$posterior)))
  expect_identical(rownames(rows)[c(1, 83)], c("r1", "r83"))
})

test_that("printed frequencies show every positive frequency", {
  tiny <- haplotype_em(subject = 1:4, hap1 = c("a", "a", "a", "b"), hap2 = c("a", "a", "a", "c"),
                       count = c(1, 1, 1e7, 1))
  for (digits in c(1L, 4L)) {
    out <- capture.output(print(tiny, digits = digits))
    values <- as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
    names(values) <- strsplit(trimws(out[length(out) - 1L]), " +")[[1]]
    freq <- tiny$freq[names(values)]
    expect_true(all(values > 0))
    # Each within half a unit of its last shown digit.
    step <- ifelse(freq >= 0.5 * 10^-digits, 10^-digits, 10^(floor(log10(freq)) - 1))
    expect_true(all(abs(values - freq) <= step / 2 * (1 + 1e-9)), info = paste(out, collapse = "\n"))
  }
})

test_that("random arguments to the methods end in the package's errors or work", {
  set.seed(2016)
  trait <- data.frame(y = stats::rnorm(nrow(g)), age = stats::runif(nrow(g), 20, 70))
  model <- haplotype_glm(y ~ age, data = trait, genotypes = fit)
  # Found by the sweep: effects of haplotypes no subject is likely to carry
  # (EM's vanishing ones) get no column, whatever min_freq.
  every <- haplotype_glm(y ~ age, data = trait, genotypes = fit, min_freq = 0)
  expect_true(all(setdiff(names(coef(every)), c("(Intercept)", "age", "rare")) %in%
                    names(fit$freq)[fit$freq >= 1e-6]))
  pool <- list(NULL, NA, -1, 0, 1, 2.5, Inf, NaN, 2^31, "a", "red", character(0), TRUE, list(1),
               c(3, 1), factor("a"), matrix(1:4, 2), data.frame(a = 1), expression(x), 1i)
  targets <- list(
    list(print, list(x = pairwise), c("n", "digits", "right", "row.names", "max")),
    list(plot, list(x = pairwise), c("measure", "col", "zlim", "labels", "cex_labels", "na_col", "border",
                                     "legend", "region", "main", "blocks")),
    list(ld_matrix, list(x = pairwise), "measure"),
    list(ld, list(genotypes = g), c("max_lag", "positions", "max_distance", "format", "alleles", "count")),
    list(print, list(x = em), c("n", "digits", "right", "quote", "max")),
    list(summary, list(object = em), "n"),
    list(plot, list(x = em), c("n", "main")),
    list(as.data.frame, list(x = em), c("row.names", "optional")),
    list(print, list(x = fit), c("n", "digits", "right", "row.names")),
    list(summary, list(object = fit), "n"),
    list(plot, list(x = fit), c("n", "main")),
    list(as.data.frame, list(x = fit), c("row.names", "optional")),
    list(print, list(x = summary(fit)), c("digits", "right", "row.names")),
    list(print, list(x = summary(em)), c("digits", "right")),
    list(print, list(x = scan), c("n", "digits", "right", "row.names")),
    list(print, list(x = summary(scan)), c("digits", "right", "quote")),
    list(plot, list(x = scan), c("statistics", "main")),
    list(expand_pairs, list(), "x"),
    list(most_likely_pairs, list(), "x"),
    list(confint, list(object = fit), c("parm", "level")),
    list(print, list(x = model), "digits"),
    list(print, list(x = summary(model)), "digits"),
    list(confint, list(object = model), c("parm", "level")),
    list(predict, list(object = model), c("newdata", "type")),
    list(haplotype_glm, list(formula = y ~ age, data = trait, genotypes = fit), c("data", "genotypes", "min_freq")),
    list(print, list(x = haplotype_score(fit, trait$y)), c("digits", "n", "right", "row.names", "na.print")),
    list(print, list(x = compare_haplotypes(fit, rep(c("a", "b"), 40))), c("digits", "n", "right", "row.names")),
    list(ld_blocks, list(x = pairwise, genotypes = g), c("method", "strong_lower", "strong_upper", "min_strong")),
    list(print, list(x = ld_blocks(pairwise, genotypes = g)), c("n", "digits", "right"))
  )
  outcome <- character()
  for (target in targets) {
    for (draw in 1:25) {
      args <- target[[2]]
      given <- target[[3]][sample(length(target[[3]]), min(length(target[[3]]), sample(3, 1)))]
      for (a in given) args[a] <- list(pool[[sample(length(pool), 1)]])
      outcome[length(outcome) + 1L] <- tryCatch({
        quietly(suppressWarnings(do.call(target[[1]], args)))
        "works"
      }, tolvane_input_error = function(e) "input error", error = function(e) {
        paste(paste(names(args), vapply(args, function(v) deparse(v)[1L], ""), collapse = ", "), "->",
              conditionMessage(e))
      })
    }
  }
  expect_identical(setdiff(outcome, c("works", "input error")), character(0))
  # The draws reach both outcomes.
  expect_true(all(c("works", "input error") %in% outcome))
})

test_that("plots draw edge inputs and return their object invisibly", {
  none <- estimate_haplotypes(g, report_freq = 1)
  expect_identical(nrow(none$haplotypes), 0L)
  failed <- suppressWarnings(scan_haplotypes(replace(g, TRUE, NA), width = 3))
  expect_true(all(!is.na(failed$windows$error)))
  one_marker <- ld(g[, 1, drop = FALSE])
  cases <- list(
    list(none, list()), list(failed, list()), list(failed, list(statistics = "loglik", main = "all failed")),
    list(scan, list(statistics = c("diversity", "common", "haplotypes", "top_freq", "loglik"), main = "Scan")),
    list(one_marker, list()), list(one_marker, list(labels = FALSE)),
    list(pairwise, list(labels = FALSE, region = positions[c(2, 4)])),
    # Positions named by marker, more of them and in another order.
    list(ld(g[, 2:5], positions = rev(stats::setNames(positions, colnames(g)))),
         list(labels = FALSE, region = positions[c(3, 4)])),
    list(ld(g, max_lag = 2), list(region = c(2, 3), legend = FALSE, border = "white")),
    list(ld(g), list(labels = FALSE, measure = "D", col = c("blue", "white", "#FF0000"))),
    list(ld(g, positions = positions, max_distance = 1), list()),
    list(fit, list(n = Inf, main = NULL)), list(em, list(n = 1)),
    list(estimate_haplotypes(chromosome$genotypes[1:60, 1:40]), list(n = 20))
  )
  for (case in cases) {
    shown <- quietly(do.call(graphics::plot, c(list(case[[1]]), case[[2]])))
    expect_false(shown$visible)
    expect_identical(shown$value, case[[1]])
  }
})

test_that("the plots leave the caller's graphical parameters as they were", {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  graphics::par(mar = c(1, 2, 3, 4), mgp = c(2, 0.5, 0), yaxs = "i")
  before <- graphics::par(c("mar", "mgp", "yaxs", "mfrow", "oma"))
  for (x in list(fit, em, pairwise, scan)) {
    graphics::plot(x)
    graphics::plot.new()
    graphics::plot.window(0:1, 0:1)
    after <- graphics::par(c("mar", "mgp", "yaxs", "mfrow", "oma"))
    expect_identical(after, before[names(after)])
  }
})
