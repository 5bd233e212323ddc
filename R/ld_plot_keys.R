# The keys of the LD heatmap (R/ld_plot.R), in the column on the right of
# the band: the colour key at the top, beside the first row, and below it
# what the outlines mean. Drawn in a window whose units are inches.

ld_draw_keys <- function(lay, colours, outlines, legend, cex, plt, top) {
  fin <- graphics::par("fin")
  left <- fin[1L] * plt[1L] + lay$key[["left"]] + 0.2
  width <- lay$key[["width"]] - 0.2
  bottom <- fin[2L] * plt[3L]
  graphics::par(plt = c(left / fin[1L], (left + width) / fin[1L], plt[3L], plt[4L]))
  graphics::plot.window(c(0, width), c(0, top), xaxs = "i", yaxs = "i")
  small <- 0.85 * cex
  line <- graphics::strheight("M", "inches", cex = small) * 1.9
  y <- top - lay$edge
  # The right end of the widest text drawn, in inches from the device's left.
  right <- left
  reach <- function(x, text, size) right <<- max(right, left + x + max(graphics::strwidth(text, "inches", cex = size)))
  if (legend) {
    if (colours$scheme == "classic") {
      graphics::text(0, y, "D' (LOD)", adj = c(0, 1), cex = cex, font = 2, xpd = NA)
      reach(0, "D' (LOD)", cex)
      reach(0.33, colours$labels, small)
      y <- y - 1.4 * line
      for (s in seq_along(colours$labels)) {
        fill <- colours$swatches[[s]]
        steps <- seq(0, 0.25, length.out = length(fill) + 1L)
        graphics::rect(steps[-length(steps)], y - 0.7 * line, steps[-1L], y, col = fill, border = NA)
        graphics::rect(0, y - 0.7 * line, 0.25, y, border = "grey40")
        graphics::text(0.33, y - 0.35 * line, colours$labels[s], adj = c(0, 0.5), cex = small, xpd = NA)
        y <- y - line
      }
    } else {
      # Bottom-aligned below the top: an expression's height (r^2) is its own.
      high <- max(graphics::strheight(colours$title, "inches", cex = cex), 0.7 * line)
      graphics::text(0, y - high, colours$title, adj = c(0, 0), cex = cex, font = 2, xpd = NA)
      reach(0, colours$title, cex)
      y <- y - high - 0.5 * line
      bar <- min(2.2, max(0.8, 0.45 * top))
      steps <- seq(y - bar, y, length.out = length(colours$col) + 1L)
      graphics::rect(0, steps[-length(steps)], 0.22, steps[-1L], col = colours$col, border = NA)
      graphics::rect(0, y - bar, 0.22, y, border = "grey40")
      zlim <- colours$zlim
      ticks <- pretty(zlim, n = 4L)
      ticks <- ticks[ticks >= zlim[1L] & ticks <= zlim[2L]]
      at <- y - bar + (ticks - zlim[1L]) / diff(zlim) * bar
      graphics::segments(0.22, at, 0.27, at, col = "grey40")
      graphics::text(0.31, at, format(ticks), adj = c(0, 0.5), cex = small, xpd = NA)
      reach(0.31, format(ticks), small)
      y <- y - bar - 0.5 * line
    }
    y <- y - 0.6 * line
  }
  if (any(outlines)) {
    what <- c("region", "haplotype block")[outlines]
    reach(0.33, what, small)
    colour <- c("navy", "black")[outlines]
    for (s in seq_along(what)) {
      graphics::segments(0, y - 0.35 * line, 0.25, y - 0.35 * line, col = colour[s], lwd = 2)
      graphics::text(0.33, y - 0.35 * line, what[s], adj = c(0, 0.5), cex = small, xpd = NA)
      y <- y - line
    }
  }
  invisible(list(y = y, right = right))
}
