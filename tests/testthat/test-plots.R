# Every plot method draws at a small and a large device size without error
# or warning, and the geometry each computes holds: the LD band's share of
# the device and its shape, axes that reach the largest value, text sized
# to the device, and the colours of the LD schemes.

# Sizes of 480 x 480 and 1200 x 800 pixels at 72 per inch.
plot_sizes <- list(small = c(480, 480) / 72, large = c(1200, 800) / 72)

# Draws expr on a null device of the given size, failing on any warning;
# returns what the plot recorded of its geometry.
drawn_at <- function(expr, size, kind) {
  grDevices::pdf(NULL, width = size[1L], height = size[2L])
  on.exit(grDevices::dev.off())
  expr <- substitute(expr)
  env <- parent.frame()
  utils::capture.output(withCallingHandlers(eval(expr, env), warning = function(w) {
    stop("unexpected warning: ", conditionMessage(w))
  }))
  get(kind, envir = tolvane:::last_plot)
}

# A simulated stretch of m markers in LD blocks: haplotypes copied from
# four founders, switching founder at a tenth of the markers.
simulated_genotypes <- function(m, n = 150L, seed = 1L) {
  set.seed(seed)
  founders <- matrix(rbinom(4L * m, 1L, 0.4), 4L)
  founders[1L, ] <- 1L - founders[2L, ]
  block <- cumsum(runif(m) < 0.1)
  origin <- vapply(unique(block), function(b) sample.int(4L, 2L * n, replace = TRUE), integer(2L * n))
  haps <- founders[cbind(c(origin[, block + 1L]), rep(seq_len(m), each = 2L * n))]
  haps <- matrix(haps, 2L * n)
  g <- haps[seq(1L, 2L * n, 2L), ] + haps[seq(2L, 2L * n, 2L), ]
  dimnames(g) <- list(NULL, sprintf("m%04d", seq_len(m)))
  g
}

cg <- chromosome$genotypes
pos <- chromosome$map$position

test_that("the LD heatmap's band and key take the width, and rows of a thin band fill the height", {
  g <- simulated_genotypes(1000L)
  p <- sort(sample(3e7, 1000L))
  cases <- list(lag = ld(g, max_lag = 10, positions = p), all = ld(g[, 1:200], positions = p[1:200]),
                small = ld(cg, max_lag = 10, positions = pos))
  for (name in names(cases)) {
    x <- cases[[name]]
    m <- length(attr(x, "markers"))
    for (size in plot_sizes) {
      info <- paste(name, size[1L])
      b <- ld_blocks(x, genotypes = if (name == "lag") g else if (name == "all") g[, 1:200] else cg)
      rec <- drawn_at(plot(x, blocks = b), size, "ld")
      lay <- rec$layout
      expect_gte(lay$share, 0.8, label = info)
      # Readable cells: never taller than ld_max_stretch times their width,
      # never squashed.
      expect_lte(lay$stretch, tolvane:::ld_max_stretch + 1e-9, label = info)
      expect_gte(lay$stretch, 1 - 1e-9, label = info)
      # The rows tile the markers in order.
      expect_identical(as.integer(lay$rows$first[1L]), 1L, label = info)
      expect_identical(as.integer(lay$rows$last[nrow(lay$rows)]), m, label = info)
      expect_identical(as.integer(lay$rows$first[-1L]), as.integer(lay$rows$last[-nrow(lay$rows)] + 1L), label = info)
      expect_lte(lay$used, rec$pin[2L] + 1e-9, label = info)
      # Only a thin margin is left blank below, unless the diamonds are at
      # their stretch limit.
      if (lay$stretch < tolvane:::ld_max_stretch - 1e-9) {
        expect_lt(1 - lay$used / rec$pin[2L], 0.12, label = info)
      }
    }
  }
  # A band of 1,000 markers becomes several rows; the whole triangle stays one.
  lay <- drawn_at(plot(cases$lag), plot_sizes$large, "ld")$layout
  expect_gt(nrow(lay$rows), 2L)
  expect_lt(1 - lay$used / drawn_at(plot(cases$lag), plot_sizes$large, "ld")$pin[2L], 0.12)
  expect_identical(nrow(drawn_at(plot(cases$all), plot_sizes$large, "ld")$layout$rows), 1L)
})

test_that("the band fills the height at every max_lag up to the whole triangle, or is at its stretch limit", {
  for (size in plot_sizes) {
    for (lag in c(1, 5, 10, 15, 18, 20, 25, 28:31, 35, 40, 45, 50, 55, 59)) {
      info <- sprintf("max_lag %d at %s", lag, paste(round(72 * size), collapse = "x"))
      rec <- drawn_at(plot(ld(cg, max_lag = lag)), size, "ld")
      lay <- rec$layout
      # Where it does not fill, the band is one row at the stretch limit:
      # a depth more than a row of half the markers holds, on a device too
      # tall for it.
      if (lay$used < rec$pin[2L] - 1e-9) {
        expect_identical(nrow(lay$rows), 1L, label = info)
        expect_equal(lay$stretch, tolvane:::ld_max_stretch, label = info)
        expect_gt(lay$used / rec$pin[2L], 0.9, label = info)
      } else {
        expect_equal(lay$used, rec$pin[2L], label = info)
      }
    }
  }
})

test_that("the classic scheme implies D', and its key stays inside the device", {
  x <- ld(cg, max_lag = 10)
  for (size in plot_sizes) {
    implied <- drawn_at(plot(x, scheme = "classic"), size, "ld")
    explicit <- drawn_at(plot(x, measure = "Dprime", scheme = "classic"), size, "ld")
    expect_identical(implied, explicit)
    expect_lte(implied$key_right, implied$device_width - 0.15)
    gradient <- drawn_at(plot(x, blocks = ld_blocks(x, genotypes = cg)), size, "ld")
    expect_lte(gradient$key_right, gradient$device_width - 0.15)
  }
})

test_that("the layout keeps its invariants over shapes of band and device", {
  above <- function(room) 0.7
  for (m in c(2L, 7L, 60L, 400L, 1000L)) {
    for (depth in unique(pmin(c(1L, 3L, 10L, 50L, m - 1L), m - 1L))) {
      for (pin in list(c(6, 5.5), c(15.5, 9.3), c(3, 10), c(12, 2))) {
        lay <- tolvane:::ld_layout(m, depth, pin, above, key = 1.2)
        info <- sprintf("m %d depth %d pin %s", m, depth, paste(pin, collapse = "x"))
        expect_lte(lay$width + lay$key[["width"]], pin[1L] + 1e-9, label = info)
        expect_lte(lay$stretch, tolvane:::ld_max_stretch + 1e-9, label = info)
        per_row <- lay$rows$last[1L] - lay$rows$first[1L] + 1L
        # Diamonds of a row's markers fill its width exactly.
        expect_equal(lay$x_per_inch * lay$width, per_row, label = info)
        expect_equal(lay$per_inch * lay$band, depth / 2 + 0.5, label = info)
        if (nrow(lay$rows) > 1L) expect_lte(depth, tolvane:::ld_row_depth_share * per_row, label = info)
      }
    }
  }
})

test_that("text grows with the device to 10 points or more on a large one", {
  small <- tolvane:::plot_text_size(plot_sizes$small)
  large <- tolvane:::plot_text_size(plot_sizes$large)
  expect_gte(0.85 * large * 12, 10)
  expect_gte(0.85 * small * 12, 9)
  expect_gt(large, small)
  expect_lte(tolvane:::plot_text_size(c(50, 50)), 1.5)
  fit <- estimate_haplotypes(cg[, 1:6])
  recorded <- c(ld = drawn_at(plot(ld(cg[, 1:20])), plot_sizes$large, "ld")$cex,
                haplotypes = drawn_at(plot(fit), plot_sizes$large, "haplotypes")$cex)
  expect_equal(unname(recorded), rep(large, 2L))
  # The marker names of the shipped 60 markers, at 12 points a line.
  drawn <- drawn_at(plot(ld(cg)), plot_sizes$large, "ld")
  expect_identical(drawn$edge, "labels")
  expect_gte(drawn$label_cex * 12, 10)
  # On the small device they would be under 6 points: an axis instead.
  expect_identical(drawn_at(plot(ld(cg)), plot_sizes$small, "ld")$edge, "index")
})

test_that("frequency axes reach a tick at or past the largest value", {
  for (top in c(0.205, 0.667, 0.018, 0.2, 1, 1e-4, 0.5)) {
    ticks <- tolvane:::frequency_ticks(top, 2L)
    expect_gte(max(ticks), top, label = format(top))
    expect_lt(ticks[length(ticks) - 1L], top, label = format(top))
    expect_gte(tolvane:::frequency_axis(top)[2L], top, label = format(top))
  }
  # The fit's largest frequency in the drawn plot, at both sizes.
  fit <- estimate_haplotypes(cg[, 1:8])
  em <- haplotype_em(subject = c(1, 2, 2, 3, 4, 4), hap1 = c(1, 1, 2, 1, 3, 3), hap2 = c(1, 4, 3, 2, 3, 4))
  for (size in plot_sizes) {
    rec <- drawn_at(plot(fit), size, "haplotypes")
    expect_gte(max(rec$ticks), max(fit$haplotypes$freq))
    expect_gte(rec$usr[2L], max(rec$ticks))
    rec <- drawn_at(plot(em), size, "em")
    expect_equal(rec$top, max(coef(em)))
    expect_gte(rec$usr[2L], max(tolvane:::frequency_ticks(max(coef(em)))))
    expect_equal(rec$cex, tolvane:::plot_text_size(size))
  }
})

test_that("the haplotype plot numbers the markers where their names would be unreadable", {
  g <- simulated_genotypes(93L, n = 60L)
  many <- estimate_haplotypes(g, method = "progressive")
  few <- estimate_haplotypes(cg[, 1:8])
  expect_false(drawn_at(plot(many), plot_sizes$small, "haplotypes")$marker_names)
  expect_true(drawn_at(plot(few), plot_sizes$small, "haplotypes")$marker_names)
})

test_that("the D' colours do not depend on which allele is counted, unless signed", {
  g <- cg[, 1:12]
  flipped <- g
  flipped[, c(2, 5, 9)] <- 2L - flipped[, c(2, 5, 9)]
  colour <- function(x, ...) tolvane:::ld_colours(x, "Dprime", ..., col = NULL, zlim = NULL, na_col = "grey")$fill
  a <- ld(g)
  b <- ld(flipped)
  expect_identical(colour(a, "gradient", FALSE), colour(b, "gradient", FALSE))
  expect_identical(colour(a, "classic", FALSE), colour(b, "classic", FALSE))
  expect_false(identical(colour(a, "gradient", TRUE), colour(b, "gradient", TRUE)))
})

test_that("the classic scheme colours pairs by |D'| and LOD", {
  lod2 <- 2 * 2 * log(10)
  x <- data.frame(Dprime = c(1, -1, 0.5, -0.5, 0.2, 1, -1, 0.5, NA, 1, 0.95),
                  lrt = c(10, 10, 10, 10, 10, 1, lod2 - 1e-9, lod2, 5, NA, 10))
  fill <- tolvane:::ld_colours(x, "Dprime", "classic", FALSE, NULL, NULL, "grey85")$fill
  rgb <- grDevices::col2rgb(fill)
  expect_identical(fill[1:2], c("#FF0000", "#FF0000"))
  expect_identical(fill[6:7], c("#C0D8F0", "#C0D8F0"))
  expect_identical(fill[9:10], c("grey85", "grey85"))
  # |D'| < 1 with LOD >= 2: pink to red, darker for larger |D'|, the same
  # for either sign; LOD exactly 2 counts as 2.
  expect_identical(fill[3], fill[4])
  expect_true(all(rgb["red", c(3, 5, 8, 11)] == 255))
  expect_lt(rgb["green", 11], rgb["green", 3])
  expect_lt(rgb["green", 3], rgb["green", 5])
  expect_identical(fill[8], fill[3])
  x$Dprime[3] <- 0.5
  x$lrt[3] <- 1
  expect_identical(tolvane:::ld_colours(x, "Dprime", "classic", FALSE, NULL, NULL, "grey85")$fill[3], "#FFFFFF")
})

test_that("the labels of blocks shown in a row neither overlap nor leave it", {
  x <- ld(cg, positions = pos)
  b <- ld_blocks(x, genotypes = cg)
  ranges <- tolvane:::ld_block_ranges(b, colnames(cg))
  for (size in plot_sizes) {
    lay <- drawn_at(plot(x, blocks = b), size, "ld")$layout
    grDevices::pdf(NULL, width = size[1L], height = size[2L])
    graphics::plot.new()
    k <- seq_along(ranges$first)
    labels <- tolvane:::ld_block_labels(ranges, k, pos)
    place <- tolvane:::ld_block_label_places(ranges, k, labels, lay, 1L, ncol(cg), 1)
    grDevices::dev.off()
    s <- which(place$shown)
    expect_gt(length(s), 0L)
    left <- place$x[s] - place$w[s] / 2
    right <- place$x[s] + place$w[s] / 2
    expect_true(all(left >= 0.5 & right <= ncol(cg) + 0.5))
    expect_true(all(left[-1L] >= right[-length(s)]))
    # Each label lies within the band, at or below its block's apex.
    apex <- -(ranges$last[s] - ranges$first[s]) / 2 - 0.5
    expect_true(all(place$y[s] - place$h[s] >= lay$band_bottom & place$y[s] <= pmax(apex, lay$band_bottom + place$h[s] + 0.1 * lay$per_inch)))
  }
})

test_that("blocks keep their numbers and are labelled with their span in kb", {
  blocks <- data.frame(first = c("snp03", "snp07", "snp09"), last = c("snp03", "snp08", "snp12"))
  ranges <- tolvane:::ld_block_ranges(blocks, colnames(cg))
  expect_identical(ranges$number, 2:3)
  labels <- tolvane:::ld_block_labels(ranges, 1:2, pos)
  kb <- signif((pos[c(8, 12)] - pos[c(7, 9)]) / 1e3, 3)
  expect_identical(labels, paste0(2:3, "\n", format(kb, trim = TRUE, scientific = FALSE, drop0trailing = TRUE), " kb"))
  expect_identical(tolvane:::ld_block_labels(ranges, 1:2, NULL), c("2", "3"))
  expect_lte(tolvane:::ld_block_lwd(0.001), tolvane:::ld_block_lwd(0.1))
})

set.seed(11)
g6 <- cg[, 1:6]
base_fit <- estimate_haplotypes(g6)
pairs <- most_likely_pairs(base_fit)
risk <- names(base_fit$freq)[2L]
copies <- (pairs$hap1 == risk) + (pairs$hap2 == risk)
age <- rnorm(nrow(g6), 50, 10)
case <- rbinom(nrow(g6), 1L, stats::plogis(-1 + 0.9 * copies))
study <- data.frame(case = case, age = age, y = rnorm(nrow(g6)) + copies, k = rpois(nrow(g6), exp(0.3 * copies)))

test_that("every plot method draws at both sizes without error or warning", {
  scan <- scan_haplotypes(cg[, 1:20], width = 4, positions = pos[1:20])
  by_distance <- scan_haplotypes(cg[, 1:20], width = 60000, positions = pos[1:20], by = "distance")
  x <- ld(cg, positions = pos)
  b <- ld_blocks(x, genotypes = cg)
  em <- haplotype_em(subject = c(1, 1, 2), hap1 = c("a", "b", "a"), hap2 = c("b", "b", "a"))
  score <- haplotype_score(g6, case, covariates = age, family = "binomial")
  comparison <- compare_haplotypes(g6, ifelse(case == 1, "case", "control"))
  model <- haplotype_glm(case ~ age, data = study, genotypes = g6, family = binomial, min_freq = 0.05)
  gaussian_model <- haplotype_glm(y ~ age, data = study, genotypes = g6)
  calls <- list(
    ld = quote(plot(x, blocks = b)), dprime = quote(plot(x, "Dprime", signed = TRUE)),
    classic = quote(plot(x, "Dprime", scheme = "classic", region = c(31.4e6, 31.6e6))),
    band = quote(plot(ld(cg, max_lag = 5), blocks = b, labels = FALSE)),
    haplotypes = quote(plot(base_fit)), em = quote(plot(em)),
    scan = quote(plot(scan, statistics = c("diversity", "common", "haplotypes", "top_freq", "loglik"))),
    distance = quote(plot(by_distance)), score = quote(plot(score)), z = quote(plot(score, statistic = "z")),
    comparison = quote(plot(comparison)), glm = quote(plot(model, terms = "all")),
    gaussian = quote(plot(gaussian_model))
  )
  for (name in names(calls)) {
    for (size in plot_sizes) {
      grDevices::pdf(NULL, width = size[1L], height = size[2L])
      value <- tryCatch(withCallingHandlers(eval(calls[[name]]), warning = function(w) {
        stop("unexpected warning: ", conditionMessage(w))
      }), finally = grDevices::dev.off())
      expect_true(inherits(value, "list") || is.list(value), label = name)
    }
  }
  expect_identical(drawn_at(plot(by_distance), plot_sizes$small, "scan")$key$label,
                   as.character(sort(unique(match(by_distance$windows$last, by_distance$markers) -
                                              match(by_distance$windows$first, by_distance$markers) + 1L))))
  expect_null(drawn_at(plot(scan), plot_sizes$small, "scan")$key)
})

test_that("the association plots draw what the results hold", {
  model <- haplotype_glm(case ~ age, data = study, genotypes = g6, family = binomial, min_freq = 0.05)
  values <- tolvane:::glm_plot_values(model, "haplotypes", 0.9)
  haplotype_terms <- colnames(model$design$x)
  expect_identical(names(values$estimate), haplotype_terms)
  expect_equal(unname(values$estimate), unname(exp(coef(model)[haplotype_terms])))
  expect_equal(unname(values$lower), unname(exp(confint(model, level = 0.9)[haplotype_terms, 1L])))
  expect_identical(values$null, 1)
  expect_true(values$ratio)
  expect_true(all(values$xlim[1L] <= c(values$lower, 1) & values$xlim[2L] >= c(values$upper, 1)))
  rec <- drawn_at(plot(model, level = 0.9), plot_sizes$large, "glm")
  expect_true(all(10^rec$usr[1L] <= values$lower & 10^rec$usr[2L] >= values$upper))
  everything <- tolvane:::glm_plot_values(model, "all", 0.95)
  expect_identical(names(everything$estimate), setdiff(names(coef(model)), "(Intercept)"))
  linear <- tolvane:::glm_plot_values(haplotype_glm(y ~ age, data = study, genotypes = g6), "haplotypes", 0.95)
  expect_false(linear$ratio)
  expect_identical(linear$null, 0)
  poisson_model <- haplotype_glm(k ~ age, data = study, genotypes = g6, family = poisson)
  expect_match(tolvane:::glm_plot_values(poisson_model, "haplotypes", 0.95)$xlab, "rate ratio")

  comparison <- compare_haplotypes(g6, ifelse(case == 1, "case", "control"))
  labels <- comparison$haplotypes$label[1:6]
  bounds <- tolvane:::comparison_intervals(comparison, labels, 0.95)
  for (group in names(comparison$group_fits)) {
    f <- comparison$group_fits[[group]]
    expect_equal(unname(bounds$freq[, group]), unname(f$freq[labels]))
    expect_equal(unname(bounds$lower[, group]), unname(confint(f)[labels, 1L]))
  }
  expect_true(all(bounds$lower <= bounds$freq & bounds$freq <= bounds$upper, na.rm = TRUE))
  rec <- drawn_at(plot(comparison), plot_sizes$small, "comparison")
  expect_gte(rec$usr[2L], max(bounds$upper, na.rm = TRUE))

  score <- haplotype_score(g6, case, covariates = age, family = "binomial")
  rec <- drawn_at(plot(score), plot_sizes$small, "score")
  expect_equal(rec$value, -log10(score$haplotypes$p_value))
  expect_gte(rec$xlim[2L], max(rec$value))
  expect_gte(rec$freq_xlim[2L], max(score$haplotypes$freq))
  rec <- drawn_at(plot(score, statistic = "z"), plot_sizes$small, "score")
  expect_equal(rec$value, score$haplotypes$statistic)
})

test_that("plot arguments out of place give the package's error", {
  x <- ld(cg[, 1:5])
  score <- haplotype_score(g6, case)
  model <- haplotype_glm(case ~ age, data = study, genotypes = g6, family = binomial, min_freq = 0.05)
  cases <- list(
    list(quote(plot(x, "r2", scheme = "classic")), "'scheme' \"classic\" colours D'"),
    list(quote(plot(x, "Dprime", scheme = "rainbow")), "'scheme' must be"),
    list(quote(plot(x, signed = TRUE)), "'signed' applies to"),
    list(quote(plot(x, "D", signed = NA)), "'signed' must be TRUE or FALSE"),
    list(quote(plot(score, statistic = "q")), "'statistic' must be"),
    list(quote(plot(model, terms = "intercept")), "'terms' must be"),
    list(quote(plot(model, level = 2)), "'level'"),
    list(quote(plot(model, xlim = c(0, 1))), "'xlim' is set by this plot method")
  )
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (case in cases) {
    expect_error(eval(case[[1L]]), case[[2L]], class = "tolvane_input_error", info = deparse(case[[1L]]))
  }
})

test_that("blocks and pruned sets plot what they hold, without warnings", {
  x <- ld(cg, positions = pos)
  b <- ld_blocks(x, genotypes = cg)
  for (size in plot_sizes) {
    expect_identical(drawn_at(plot(b), size, "ld"), drawn_at(plot(x, blocks = b), size, "ld"))
    kept <- ld_prune(cg, r2 = 0.2)
    rec <- drawn_at(plot(kept), size, "pruned")
    expect_identical(rec$x, seq_len(60))
    expect_identical(rec$kept, colnames(cg) %in% kept)
    rec <- drawn_at(plot(ld_prune(cg, r2 = 0.2, positions = pos)), size, "pruned")
    expect_identical(rec$x, as.double(pos))
    rec <- drawn_at(plot(ld_prune(cg, r2 = 0.2, positions = pos, chromosome = rep(1:2, each = 30))), size, "pruned")
    expect_identical(rec$xlab, "marker")
  }
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_error(plot(b, blocks = b), "'blocks' is set", class = "tolvane_input_error")
  expect_error(plot(kept, ylim = c(0, 2)), "'ylim' is set", class = "tolvane_input_error")
})
