# Arguments the methods do not use are refused with the package's error,
# and what the plots pass on to base graphics is checked first.

g <- chromosome$genotypes[1:120, 1:4]
fit <- estimate_haplotypes(g)
em <- haplotype_em(subject = c(1, 1, 2), hap1 = c("a", "b", "a"), hap2 = c("b", "b", "a"))
scan <- scan_haplotypes(chromosome$genotypes[1:80, 1:6], width = 3)
pairwise <- ld(g)
set.seed(5)
y <- rnorm(nrow(g))
model <- haplotype_glm(y ~ 1, data = data.frame(y = y), genotypes = g, min_freq = 0.05)
score <- haplotype_score(g, y)

# Runs expr on a null device with output dropped; any warning is a failure.
drawn <- function(expr) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  utils::capture.output(value <- withCallingHandlers(withVisible(expr), warning = function(w) {
    stop("unexpected warning: ", conditionMessage(w))
  }))
  value
}

test_that("a method given an argument it does not use says so", {
  calls <- alist(
    print(fit, foo = 1), summary(fit, foo = 1), coef(fit, foo = 1), vcov(fit, foo = 1),
    as.data.frame(fit, foo = 1), logLik(fit, foo = 1), nobs(fit, foo = 1),
    most_likely_pairs(fit, foo = 1), expand_pairs(fit, foo = 1), print(summary(fit), foo = 1),
    print(em, foo = 1), summary(em, foo = 1), coef(em, foo = 1), logLik(em, foo = 1), nobs(em, foo = 1),
    as.data.frame(em, foo = 1), most_likely_pairs(em, foo = 1), expand_pairs(em, foo = 1),
    print(scan, foo = 1), summary(scan, foo = 1), print(summary(scan), foo = 1),
    print(pairwise, foo = 1), print(score, foo = 1),
    print(model, foo = 1), summary(model, foo = 1), vcov(model, foo = 1), coef(model, foo = 1),
    logLik(model, foo = 1), nobs(model, foo = 1), print(summary(model), foo = 1)
  )
  for (call in calls) {
    expect_error(drawn(eval(call)), "unknown argument 'foo'", class = "tolvane_input_error", info = deparse(call))
  }
  # Unnamed extras are refused too, and print()'s own arguments still pass.
  expect_error(drawn(print(fit, 5, 3, TRUE)), "by position", class = "tolvane_input_error")
  expect_error(drawn(coef(em, 2)), "by position", class = "tolvane_input_error")
  expect_identical(drawn(print(pairwise, digits = 3, right = FALSE))$visible, FALSE)
})

test_that("the digits of a haplotype GLM's print are checked as every print's", {
  for (call in alist(print(model, digits = 0), print(summary(model), digits = 16))) {
    expect_error(drawn(eval(call)), "'digits' must be a whole number in 1..15", class = "tolvane_input_error",
                 info = deparse(call))
  }
  expect_identical(drawn(print(summary(model), digits = 3))$visible, FALSE)
})

test_that("what a plot passes on to base graphics is checked first", {
  cases <- list(
    list(quote(plot(fit, border = "red")), "'border' is set by this plot method"),
    list(quote(plot(em, horiz = FALSE)), "'horiz' is set by this plot method"),
    list(quote(plot(em, col = "nocol")), "'col' must hold colours; element 1, \"nocol\""),
    list(quote(plot(fit, col = "red")), "'col' gives 1 colour, but the grid needs 2"),
    list(quote(plot(fit, col = c("red", "nocol"))), "'col' .* element 2"),
    list(quote(plot(fit, 5, "a", "red", 1)), "by position"),
    list(quote(plot(scan, col = "nocol")), "'col' must hold colours; element 1, \"nocol\""),
    list(quote(plot(scan, n = -1)), "'n' is neither an argument of this plot method nor a graphical parameter"),
    list(quote(plot(scan, pch = 3)), "'pch' is set by this plot method"),
    list(quote(plot(scan, bg = "nocol")), "'bg' must hold colours"),
    list(quote(plot(pairwise, foo = 1)), "'foo' is neither an argument of this plot method nor a graphical parameter"),
    list(quote(plot(pairwise, col.main = "nocol")), "'col.main' must hold colours")
  )
  for (case in cases) {
    expect_error(drawn(eval(case[[1]])), case[[2]], class = "tolvane_input_error", info = deparse(case[[1]]))
  }
  # Colours and graphical parameters that are right draw, without a warning.
  for (call in alist(plot(fit, col = c("gold", "navy")), plot(fit, col = 2:3, density = 20),
                     plot(em, col = "red", density = 10), plot(scan, col = "blue", lwd = 2),
                     plot(pairwise, sub = "six markers", col.main = "navy"))) {
    expect_identical(drawn(eval(call))$visible, FALSE, info = deparse(call))
  }
})

test_that("haplotype_em() of no rows says so, without base warnings", {
  for (call in alist(haplotype_em(subject = character(0), hap1 = character(0), hap2 = character(0)),
                     haplotype_em(data.frame(subject = integer(0), hap1 = character(0), hap2 = character(0))))) {
    expect_error(drawn(eval(call)), "'subject' has no rows", class = "tolvane_input_error", info = deparse(call))
  }
})

test_that("the LD heatmap fills the height of the device", {
  # The share of the plot region's height left blank below the rows of
  # pairs, as the layout the plot drew has it, unless the diamonds are
  # stretched to their limit.
  blank_below <- function(x, width, height) {
    grDevices::pdf(NULL, width = width, height = height)
    on.exit(grDevices::dev.off())
    plot(x)
    drawn <- get("ld", envir = tolvane:::last_plot)
    lay <- drawn$layout
    if (abs(lay$stretch - tolvane:::ld_max_stretch) < 1e-9) 0 else 1 - lay$used / drawn$pin[2L]
  }
  cg <- chromosome$genotypes
  pos <- chromosome$map$position
  results <- list(lag = ld(cg, max_lag = 10, positions = pos), all = ld(cg, positions = pos),
                  distance = ld(cg, max_distance = 5e4, positions = pos))
  for (name in names(results)) {
    for (size in list(c(6.67, 6.67), c(16.7, 11.1))) {
      expect_lt(blank_below(results[[name]], size[1L], size[2L]), 0.12, label = paste(name, size[1L]))
    }
  }
})

test_that("an LD plot with no pair says why", {
  cg <- chromosome$genotypes
  pos <- chromosome$map$position
  none <- ld(cg[, 1:5], max_distance = 1, positions = pos[1:5])
  expect_identical(drawn(plot(none))$visible, FALSE)
  expect_identical(tolvane:::ld_empty_text(none, 5L), "No pairs to plot: no two of the 5 markers lie within distance 1")
  lagged <- ld(cg[, 1:3], max_lag = 1)
  expect_match(tolvane:::ld_empty_text(lagged[0, ], 3L), "within 1 marker$")
})
