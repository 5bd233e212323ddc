# Plots of the association results: a score test's statistics per
# haplotype beside their frequencies, a comparison's frequencies by group
# with their intervals, and a haplotype GLM's coefficients with their
# confidence intervals. One row per haplotype, labelled on the left, in the
# order the result lists them; sizes follow the device (plot_text_size()).

# Per haplotype: the frequency as a bar on the left, and on the right
# -log10 p of its score statistic (or the statistic z itself) with the
# line of p = 0.05 and the Bonferroni line of 0.05 over the haplotypes
# tested. The global test is in the subtitle.
plot.tolvane_score <- function(x, statistic = "p", main = "Haplotype score tests", ...) {
  if (!is.character(statistic) || length(statistic) != 1L || !statistic %in% c("p", "z")) {
    input_error("'statistic' must be \"p\" (-log10 p-values) or \"z\" (the score statistics), not %s",
                value_text(statistic))
  }
  main <- check_title(main)
  check_plot_dots(list(...), c("xlim", "ylim", "horiz", "axes", "xlab", "ylab"), "sub")
  h <- x$haplotypes
  k <- nrow(h)
  if (!k) {
    empty_panel("No haplotype to plot: none reaches the expected count the test needs", main)
    return(invisible(x))
  }
  cex <- plot_text_size()
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  left <- row_label_margin(h$label, cex)
  graphics::layout(matrix(1:2, 1L), widths = c(left + 0.42 * (graphics::par("din")[1L] - left),
                                                0.58 * (graphics::par("din")[1L] - left)))
  graphics::par(cex = cex, oma = c(1.6 + 1.2 * has_sub(...), 0, 2.6, 0), mgp = c(1.9, 0.5, 0), las = 1)
  rows <- rev(seq_len(k))

  graphics::par(mai = c(0.75 * cex, left, 0.1, 0.15))
  top <- max(h$freq)
  freq_xlim <- frequency_axis(top)
  graphics::plot(NA, xlim = freq_xlim, ylim = c(0.5, k + 0.5), yaxs = "i", xaxs = "i", axes = FALSE,
                 xlab = "frequency", ylab = "")
  graphics::rect(0, rows - 0.38, h$freq, rows + 0.38, col = "grey70", border = NA)
  graphics::axis(1, cex.axis = 0.85)
  graphics::axis(2, rows, h$label, tick = FALSE, cex.axis = 0.85, family = "mono")

  p <- h$p_value
  # Haplotypes whose statistic cannot be formed (NA: their score has no
  # variance left) are marked so, and not counted in the Bonferroni line.
  tested <- max(sum(!is.na(p)), 1L)
  if (statistic == "p") {
    value <- -log10(p)
    lines <- -log10(c(0.05, 0.05 / tested))
    xlim <- c(0, max(c(value, lines), na.rm = TRUE) * 1.08)
    xlab <- expression(-log[10] ~ italic(p))
  } else {
    value <- h$statistic
    lines <- stats::qnorm(c(0.975, 1 - 0.025 / tested))
    wide <- max(c(abs(value), lines), na.rm = TRUE) * 1.08
    xlim <- c(-wide, wide)
    xlab <- "score statistic z"
  }
  graphics::par(mai = c(0.75 * cex, 0.1, 0.1, 0.25))
  graphics::plot(NA, xlim = xlim, ylim = c(0.5, k + 0.5), yaxs = "i", axes = FALSE, xlab = xlab, ylab = "")
  graphics::abline(h = rows, col = "grey92")
  at <- if (statistic == "p") lines else c(-rev(lines), lines)
  graphics::abline(v = at, lty = rep(c(2, 3), length.out = length(at))[if (statistic == "p") 1:2 else c(2, 1, 1, 2)],
                   col = "grey45")
  if (statistic == "z") graphics::abline(v = 0, col = "grey70")
  graphics::segments(0, rows, value, rows, col = "grey55")
  graphics::points(value, rows, pch = 19, col = ifelse(p < 0.05, "firebrick", "grey20"))
  if (anyNA(value)) {
    graphics::text(if (statistic == "p") 0 else xlim[1L], rows[is.na(value)], "no statistic", adj = c(0, 0.5),
                   col = "grey40", cex = 0.8)
  }
  graphics::axis(1, cex.axis = 0.85)
  graphics::box(bty = "l", col = "grey40")
  graphics::mtext(sprintf("dashed: p = 0.05; dotted: 0.05 / %d (Bonferroni)", tested), side = 1, line = 0.3,
                  outer = TRUE, cex = 0.85 * cex, adj = 0.98, col = "grey30")
  g <- x$global
  graphics::mtext(sprintf("global: statistic %.3g on %d df, p = %s", g$statistic, g$df,
                          format.pval(g$p_value, digits = 3)), side = 3, line = 0.3, outer = TRUE,
                  cex = 0.9 * cex)
  graphics::title(main, outer = TRUE, line = 1.3, cex.main = 1.2, ...)
  record_plot("score", cex = cex, xlim = xlim, value = value, freq_xlim = freq_xlim)
  invisible(x)
}

# The n most frequent haplotypes (pooled), each group's frequency with its
# interval at 'level' (Wald on the logit scale, as confint() of the
# group's fit gives), the groups one under the other within a haplotype's
# row. A haplotype a group's fit does not estimate is drawn at its
# frequency without an interval.
plot.tolvane_comparison <- function(x, n = 10L, level = 0.95, col = NULL, main = "Haplotype frequencies by group",
                                    ...) {
  n <- check_shown(n)
  level <- check_level(level)
  main <- check_title(main)
  check_plot_dots(list(...), c("xlim", "ylim", "axes", "xlab", "ylab"), "sub")
  groups <- names(x$group_fits)
  g <- length(groups)
  col <- if (is.null(col)) group_colours(g) else check_colours(col, "col")
  if (length(col) < g) input_error("'col' gives %s for %d groups", plural(length(col), "colour"), g)
  h <- utils::head(x$haplotypes, n)
  k <- nrow(h)
  if (!k) {
    empty_panel("No haplotype to plot", main)
    return(invisible(x))
  }
  bounds <- comparison_intervals(x, h$label, level)
  cex <- plot_text_size()
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  left <- row_label_margin(h$label, cex)
  graphics::par(cex = cex, mai = c((0.8 + 0.3 * has_sub(...)) * cex, left, 0.95 * cex, 0.25), mgp = c(1.9, 0.5, 0),
                las = 1)
  top <- max(c(bounds$upper, bounds$freq), na.rm = TRUE)
  rows <- rev(seq_len(k))
  offset <- if (g > 1L) ((g + 1) / 2 - seq_len(g)) * min(0.25, 0.7 / g) else 0
  graphics::plot(NA, xlim = frequency_axis(top), ylim = c(0.5, k + 0.5), xaxs = "i", yaxs = "i", axes = FALSE,
                 xlab = "frequency", ylab = "")
  graphics::abline(h = rows[-1L] + 0.5, col = "grey90")
  for (s in seq_len(g)) {
    y <- rows + offset[s]
    ok <- !is.na(bounds$lower[, s])
    graphics::segments(bounds$lower[ok, s], y[ok], bounds$upper[ok, s], y[ok], col = col[s], lwd = 2)
    graphics::points(bounds$freq[, s], y, pch = 19, col = col[s], cex = 0.9)
  }
  graphics::axis(1, cex.axis = 0.85)
  graphics::axis(2, rows, h$label, tick = FALSE, cex.axis = 0.85, family = "mono")
  graphics::box(bty = "l", col = "grey40")
  graphics::legend("bottomright", groups, col = col[seq_len(g)], pch = 19, lwd = 2, bty = "n", cex = 0.85,
                   inset = 0.01)
  t <- x$test
  graphics::mtext(sprintf("%g%% intervals; equal frequencies: statistic %.3g on %d df, p = %s", 100 * level,
                          t$statistic, t$df, format.pval(t$p_value, digits = 3)), side = 3, line = 0.3,
                  cex = 0.85 * cex)
  graphics::title(main, line = 1.6, cex.main = 1.2, ...)
  record_plot("comparison", cex = cex, usr = graphics::par("usr"), bounds = bounds)
  invisible(x)
}

# Each group's frequency of each haplotype and its interval, matrices of
# haplotypes by groups; NA bounds where the group's fit does not estimate
# the haplotype (or its covariance cannot be had).
comparison_intervals <- function(x, labels, level) {
  fits <- x$group_fits
  shape <- matrix(NA_real_, length(labels), length(fits), dimnames = list(labels, names(fits)))
  lower <- upper <- freq <- shape
  for (s in seq_along(fits)) {
    f <- fits[[s]]
    p <- f$freq[labels]
    freq[, s] <- ifelse(is.na(p), 0, p)
    ci <- tryCatch(suppressWarnings(stats::confint(f, level = level)), error = function(e) NULL)
    if (is.null(ci)) next
    at <- match(labels, rownames(ci))
    lower[, s] <- ci[at, 1L]
    upper[, s] <- ci[at, 2L]
  }
  list(freq = freq, lower = lower, upper = upper)
}

# The coefficients of the haplotypes (and of the covariates with
# terms = "all"; never the intercept) with their confidence intervals: odds
# ratios on a log scale for a logit link, rate ratios for a log link, the
# coefficients themselves otherwise, against the line of no effect.
plot.tolvane_glm <- function(x, terms = "haplotypes", level = 0.95, main = NULL, ...) {
  if (!is.character(terms) || length(terms) != 1L || !terms %in% c("haplotypes", "all")) {
    input_error("'terms' must be \"haplotypes\" or \"all\", not %s", value_text(terms))
  }
  level <- check_level(level)
  main <- check_title(main)
  check_plot_dots(list(...), c("xlim", "ylim", "axes", "xlab", "ylab", "log"), "sub")
  geometry <- glm_plot_values(x, terms, level)
  k <- length(geometry$estimate)
  title <- if (!is.null(main)) main else if (terms == "all") "Haplotype and covariate effects" else "Haplotype effects"
  if (!k) {
    empty_panel("No coefficient to plot: the model has no haplotype effect", title)
    return(invisible(x))
  }
  cex <- plot_text_size()
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  labels <- names(geometry$estimate)
  left <- row_label_margin(labels, cex)
  graphics::par(cex = cex, mai = c((0.8 + 0.3 * has_sub(...)) * cex, left, 0.95 * cex, 0.25), mgp = c(1.9, 0.5, 0),
                las = 1)
  rows <- rev(seq_len(k))
  graphics::plot(NA, xlim = geometry$xlim, ylim = c(0.5, k + 0.5), yaxs = "i", axes = FALSE,
                 xlab = geometry$xlab, ylab = "", log = if (geometry$ratio) "x" else "")
  graphics::abline(h = rows, col = "grey92")
  graphics::abline(v = geometry$null, col = "grey45", lty = 2)
  ok <- is.finite(geometry$lower) & is.finite(geometry$upper)
  graphics::segments(geometry$lower[ok], rows[ok], geometry$upper[ok], rows[ok], lwd = 2, col = "grey35")
  graphics::points(geometry$estimate, rows, pch = 15, col = "black")
  if (geometry$ratio) {
    ticks <- graphics::axTicks(1)
    graphics::axis(1, ticks, format(ticks, drop0trailing = TRUE), cex.axis = 0.85)
  } else {
    graphics::axis(1, cex.axis = 0.85)
  }
  graphics::axis(2, rows, labels, tick = FALSE, cex.axis = 0.85, family = "mono")
  graphics::box(bty = "l", col = "grey40")
  graphics::mtext(sprintf("%g%% confidence intervals; against base haplotype %s", 100 * level, x$design$base),
                  side = 3, line = 0.3, cex = 0.85 * cex)
  graphics::title(title, line = 1.6, cex.main = 1.2, ...)
  record_plot("glm", cex = cex, usr = graphics::par("usr"), values = geometry)
  invisible(x)
}

# What plot.tolvane_glm() draws: estimates and bounds on the plotted scale
# (exp() of them for a ratio), the x range holding every finite bound and
# the line of no effect, and the axis title.
glm_plot_values <- function(x, terms, level) {
  est <- x$coefficients
  keep <- if (terms == "haplotypes") names(est) %in% colnames(x$design$x) else names(est) != "(Intercept)"
  ci <- stats::confint(x, level = level)
  est <- est[keep]
  lower <- ci[keep, 1L]
  upper <- ci[keep, 2L]
  link <- x$family$link
  ratio <- link %in% c("logit", "log")
  if (ratio) {
    est <- exp(est)
    lower <- exp(lower)
    upper <- exp(upper)
  }
  null <- if (ratio) 1 else 0
  finite <- c(est, lower, upper, null)
  finite <- finite[is.finite(finite) & (!ratio | finite > 0)]
  xlim <- range(finite)
  if (ratio) {
    xlim <- exp(log(xlim) + c(-1, 1) * 0.04 * max(diff(log(xlim)), 0.1))
  } else {
    xlim <- xlim + c(-1, 1) * 0.04 * max(diff(xlim), 1e-8)
  }
  xlab <- if (link == "logit") "odds ratio (log scale)" else if (link == "log") "rate ratio (log scale)"
          else sprintf("coefficient (%s link)", link)
  list(estimate = est, lower = lower, upper = upper, ratio = ratio, null = null, xlim = xlim, xlab = xlab)
}

# A frequency axis from 0 past the largest value: the next tick of
# pretty() at or above it, so that the axis never stops short of a bar.
frequency_axis <- function(top) {
  top <- max(top, 1e-8)
  ticks <- pretty(c(0, top))
  end <- min(ticks[ticks >= top])
  c(0, min(1, max(end, top * 1.04)))
}

# Ticks of a frequency axis from 0, about n of them, the last at or past
# the largest frequency.
frequency_ticks <- function(top, n = 5L) {
  top <- max(top, 1e-8)
  ticks <- pretty(c(0, top), n = n)
  ticks[seq_len(which(ticks >= top)[1L])]
}

# Whether a subtitle is given, which needs a line more below the plot.
has_sub <- function(...) !is.null(list(...)$sub)

# Left margin (inches) for labels of rows in a monospaced font, whose
# characters are 0.6 of the text's height wide, in the plot's text size.
row_label_margin <- function(labels, cex) {
  0.3 + 0.6 * graphics::par("cin")[2L] * 0.85 * cex * max(nchar(labels), 1L)
}

# Distinct colours for groups, readable on white.
group_colours <- function(g) {
  if (g <= 8L) c("#1B6CA8", "#C0392B", "#2E8B57", "#8E44AD", "#D68910", "#17A589", "#7F8C8D", "#34495E")[seq_len(g)]
  else grDevices::hcl.colors(g, "Dark 3")
}
