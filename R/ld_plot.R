# LD heatmap: the upper triangle of the LD matrix turned 45 degrees, each
# pair a diamond below the line of markers. Marker k sits at (k, 0); the
# pair (i, j) is the diamond centred at ((i + j) / 2, -(j - i) / 2), so
# neighbours touch the line of markers and the pair of the first and last
# markers is the bottom corner. The colour key fills the empty corner on
# the lower right.
plot.tolvane_ld <- function(x, y = NULL, measure = "r2", col = NULL, zlim = NULL,
                            labels = NULL, cex_labels = NULL, na_col = "grey85",
                            border = NA, legend = TRUE, main = NULL, ...) {
  measure <- check_ld_measure(measure, c("r2", "Dprime", "D"))
  markers <- attr(x, "markers")
  m <- length(markers)
  zlim <- if (is.null(zlim)) switch(measure, r2 = c(0, 1), Dprime = c(-1, 1), D = c(-0.25, 0.25))
          else check_zlim(zlim)
  if (is.null(col)) {
    col <- if (measure == "r2") grDevices::hcl.colors(64, "Reds 3", rev = TRUE)
           else grDevices::hcl.colors(64, "Blue-Red 3")
  }
  labels <- marker_labels(labels, markers)

  graphics::plot.new()
  frame_ld_plot(m, labels, cex_labels)
  i <- match(x$marker1, markers)
  j <- match(x$marker2, markers)
  value <- x[[measure]]
  fill <- col[findInterval(value, seq(zlim[1L], zlim[2L], length.out = length(col) + 1L),
                           all.inside = TRUE)]
  fill[is.na(value)] <- na_col
  cx <- (i + j) / 2
  cy <- -(j - i) / 2
  # The four corners of each diamond, the diamonds separated by NA.
  graphics::polygon(
    x = c(rbind(cx, cx + 0.5, cx, cx - 0.5, NA)),
    y = c(rbind(cy + 0.5, cy, cy - 0.5, cy, NA)),
    col = fill, border = border
  )
  if (length(labels)) {
    graphics::text(seq_len(m), 0.1, labels, srt = 90, adj = c(0, 0.5),
                   cex = label_size(cex_labels, m), xpd = TRUE)
  }
  if (legend) ld_key(m, col, zlim, measure)
  graphics::title(main = if (is.null(main)) "Linkage disequilibrium" else main, ...)
  invisible(x)
}

check_zlim <- function(zlim) {
  if (!is.numeric(zlim) || length(zlim) != 2L || !all(is.finite(zlim)) || zlim[1L] >= zlim[2L]) {
    input_error("'zlim' must be two finite numbers, the first below the second")
  }
  zlim
}

# Marker names by default for up to 100 markers; FALSE for none, or one
# label per marker.
marker_labels <- function(labels, markers) {
  if (is.null(labels)) return(if (length(markers) <= 100L) markers else character(0))
  if (isFALSE(labels)) return(character(0))
  if (isTRUE(labels)) return(markers)
  if (length(labels) != length(markers)) {
    input_error("'labels' has length %d but there are %d markers", length(labels), length(markers))
  }
  as.character(labels)
}

label_size <- function(cex_labels, m) {
  if (is.null(cex_labels)) min(0.8, 30 / max(m, 1)) else cex_labels
}

# Equal scales on both axes, with room above the triangle for the labels:
# their height depends on the scale, so it is found in two rounds.
frame_ld_plot <- function(m, labels, cex_labels) {
  xlim <- c(0.5, m + 0.5)
  bottom <- -m / 2
  top <- 0
  for (round in 1:2) {
    graphics::plot.window(xlim, c(bottom, top), asp = 1)
    if (!length(labels)) break
    usr <- graphics::par("usr")
    per_inch <- diff(usr[3:4]) / graphics::par("pin")[2L]
    top <- 0.1 + 1.05 * per_inch *
      max(graphics::strwidth(labels, units = "inches", cex = label_size(cex_labels, m)))
  }
}

# A vertical colour bar with its scale in the lower right corner, which the
# triangle leaves empty below the line x - y = m + 0.5.
ld_key <- function(m, col, zlim, measure) {
  width <- 0.03 * m
  height <- 0.3 * m
  left <- 0.86 * m
  bottom <- -m / 2 + 0.02 * m
  steps <- seq(bottom, bottom + height, length.out = length(col) + 1L)
  graphics::rect(left, steps[-length(steps)], left + width, steps[-1L], col = col, border = NA)
  graphics::rect(left, bottom, left + width, bottom + height, border = "grey40")
  ticks <- pretty(zlim, n = 4L)
  ticks <- ticks[ticks >= zlim[1L] & ticks <= zlim[2L]]
  at <- bottom + (ticks - zlim[1L]) / diff(zlim) * height
  graphics::segments(left + width, at, left + 1.3 * width, at, col = "grey40")
  graphics::text(left + 1.5 * width, at, format(ticks), adj = c(0, 0.5), cex = 0.7)
  title <- switch(measure, r2 = expression(r^2), Dprime = "D'", D = "D")
  graphics::text(left + width / 2, bottom + height + 0.02 * m, title, adj = c(0.5, 0), cex = 0.8)
}
