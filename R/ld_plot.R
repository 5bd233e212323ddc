# LD heatmap: the upper triangle of the LD matrix turned 45 degrees, each
# pair a diamond below the line of markers. Marker k sits at (k, 0); the
# pair (i, j) is the diamond centred at ((i + j) / 2, -(j - i) / 2), so
# neighbours touch the line of markers and the pair of the first and last
# markers is the bottom corner.
plot.tolvane_ld <- function(x, measure = "r2", col = NULL, zlim = NULL,
                            labels = NULL, cex_labels = NULL, na_col = "grey85",
                            border = NA, legend = TRUE, main = NULL, blocks = NULL, ...) {
  measure <- check_ld_measure(measure, c("r2", "Dprime", "D"))
  markers <- attr(x, "markers")
  m <- length(markers)
  zlim <- if (is.null(zlim)) switch(measure, r2 = c(0, 1), Dprime = c(-1, 1), D = c(-0.25, 0.25))
          else check_ld_zlim(zlim)
  if (is.null(col)) {
    col <- if (measure == "r2") grDevices::hcl.colors(64, "Reds 3", rev = TRUE)
           else grDevices::hcl.colors(64, "Blue-Red 3")
  }
  labels <- ld_marker_labels(labels, markers)

  i <- match(x$marker1, markers)
  j <- match(x$marker2, markers)
  depth <- if (length(i)) max(j - i) else 1L

  # Narrow margins: the triangle is wide, and equal scales leave it only
  # the width of the device.
  old <- graphics::par(mar = c(0.5, 0.5, 2.5, 0.5))
  on.exit(graphics::par(old))
  graphics::plot.new()
  if (is.null(cex_labels)) cex_labels <- ld_label_size(NULL, m)
  key <- frame_ld_plot(m, depth, labels, cex_labels, legend)
  if (length(i)) {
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
  }
  if (!is.null(blocks)) ld_draw_blocks(blocks, markers)
  if (length(labels)) {
    graphics::text(seq_len(m), 0.1, labels, srt = 90, adj = c(0, 0.5),
                   cex = ld_label_size(cex_labels, m), xpd = TRUE)
  }
  if (legend) ld_key(key, col, zlim, measure)
  graphics::title(main = if (is.null(main)) "Linkage disequilibrium" else main, ...)
  invisible(x)
}

check_ld_zlim <- function(zlim) {
  if (!is.numeric(zlim) || length(zlim) != 2L || !all(is.finite(zlim)) || zlim[1L] >= zlim[2L]) {
    input_error("'zlim' must be two finite numbers, the first below the second")
  }
  zlim
}

# Marker names by default for up to 100 markers; FALSE for none, or one
# label per marker.
ld_marker_labels <- function(labels, markers) {
  if (is.null(labels)) return(if (length(markers) <= 100L) markers else character(0))
  if (isFALSE(labels)) return(character(0))
  if (isTRUE(labels)) return(markers)
  if (length(labels) != length(markers)) {
    input_error("'labels' has length %d but there are %d markers", length(labels), length(markers))
  }
  as.character(labels)
}

# Labels no taller than the room each marker has across the plot.
ld_label_size <- function(cex_labels, m) {
  if (!is.null(cex_labels)) return(cex_labels)
  room <- graphics::par("pin")[1L] / max(m, 1) / graphics::par("csi")
  min(0.8, 0.85 * room)
}

# Equal scales on both axes, with room above the triangle for the labels
# and, where the triangle leaves none, below it for the colour key. Sizes
# of text are in inches, so the frame is found in a few rounds.
frame_ld_plot <- function(m, depth, labels, cex_labels, legend) {
  xlim <- c(0.5, m + 0.5)
  band_bottom <- -depth / 2 - 0.5
  ylim <- c(band_bottom, 0)
  key <- NULL
  for (round in 1:3) {
    graphics::plot.window(xlim, ylim, asp = 1)
    per_inch <- diff(graphics::par("usr")[3:4]) / graphics::par("pin")[2L]
    if (length(labels)) {
      ylim[2L] <- 0.1 + 1.05 * per_inch *
        max(graphics::strwidth(labels, units = "inches", cex = ld_label_size(cex_labels, m)))
    }
    if (legend) {
      key <- ld_key_box(m, band_bottom, per_inch)
      ylim[1L] <- min(band_bottom, key[["bottom"]])
    }
  }
  key
}

# Where the colour key goes: a horizontal bar under the right half, with
# its title above and its scale below. The diamonds fill the band
# y >= band_bottom left of the line x - y = m + 0.5, so the key goes in the
# corner right of that line if it fits there, else below the band.
ld_key_box <- function(m, band_bottom, per_inch) {
  left <- 0.6 * m + 0.5
  right <- 0.95 * m + 0.5
  title <- 0.22 * per_inch
  bar <- 0.12 * per_inch
  scale <- 0.22 * per_inch
  top <- max(left - m - 0.5 - 0.05 * per_inch, band_bottom - 0.05 * per_inch)
  c(left = left, right = right, bar_top = top - title, bar_bottom = top - title - bar,
    bottom = top - title - bar - scale)
}

ld_key <- function(key, col, zlim, measure) {
  steps <- seq(key[["left"]], key[["right"]], length.out = length(col) + 1L)
  graphics::rect(steps[-length(steps)], key[["bar_bottom"]], steps[-1L], key[["bar_top"]],
                 col = col, border = NA)
  graphics::rect(key[["left"]], key[["bar_bottom"]], key[["right"]], key[["bar_top"]],
                 border = "grey40")
  ticks <- pretty(zlim, n = 4L)
  ticks <- ticks[ticks >= zlim[1L] & ticks <= zlim[2L]]
  at <- key[["left"]] + (ticks - zlim[1L]) / diff(zlim) * (key[["right"]] - key[["left"]])
  tick <- 0.3 * (key[["bar_top"]] - key[["bar_bottom"]])
  graphics::segments(at, key[["bar_bottom"]], at, key[["bar_bottom"]] - tick, col = "grey40")
  graphics::text(at, key[["bar_bottom"]] - 1.5 * tick, format(ticks), adj = c(0.5, 1), cex = 0.7)
  title <- switch(measure, r2 = expression(r^2), Dprime = "D'", D = "D")
  graphics::text((key[["left"]] + key[["right"]]) / 2, key[["bar_top"]] + tick, title,
                 adj = c(0.5, 0), cex = 0.8)
}
