# The top edge of each row of the LD heatmap (R/ld_plot.R): the marker
# labels, an axis of marker numbers, or an axis of positions drawn to
# scale with a line from each marker's position to its place on the edge.

# What runs along the top edge: the marker labels when they are readable
# in the room each marker has (at 100 markers or fewer, by default), or
# else an axis of positions (or of marker numbers, without positions).
# Heights are in inches, functions of the room per marker (inches), which
# the layout settles; 'cex' the plot's text size.
ld_top_edge <- function(labels, cex_labels, markers, positions, cex = 1) {
  m <- length(markers)
  if (is.null(labels)) {
    room <- graphics::par("pin")[1L] / max(m, 1)
    fits <- m <= 100L && (!is.null(cex_labels) || ld_label_size(NULL, room, cex) >= 0.5)
    labels <- if (fits) markers else character(0)
  }
  if (!length(labels)) {
    if (!is.null(positions) && diff(range(positions)) > 0) {
      return(list(kind = "positions", cex = cex, inches = function(room) 0.3 + 0.55 * cex))
    }
    return(list(kind = "index", cex = cex, inches = function(room) 0.1 + 0.4 * cex))
  }
  list(kind = "labels", labels = labels, cex_labels = cex_labels, cex = cex,
       inches = function(room) {
         0.06 + 1.05 * max(graphics::strwidth(labels, units = "inches", cex = ld_label_size(cex_labels, room, cex)))
       })
}

# Labels no taller than the room each marker has across the plot (inches).
ld_label_size <- function(cex_labels, room, cex = 1) {
  if (!is.null(cex_labels)) return(cex_labels)
  min(0.85 * cex, 0.85 * room / graphics::par("csi"))
}

# The top edge of the row of markers a..b.
ld_draw_top_edge <- function(edge, lay, a, b, positions, region, cex) {
  u <- lay$per_inch
  base <- edge$base * u
  small <- 0.85 * cex
  inside <- if (is.null(region)) integer(0) else intersect(a:b, region[1L]:region[2L])
  if (edge$kind == "labels") {
    graphics::text(a:b, base + 0.04 * u, edge$labels[a:b], srt = 90, adj = c(0, 0.5),
                   cex = ld_label_size(edge$cex_labels, 1 / lay$x_per_inch, cex), xpd = NA)
    return(invisible())
  }
  ticks_wanted <- max(3L, round(lay$width))
  if (edge$kind == "index") {
    y <- base + 0.03 * u
    ticks <- pretty(c(a, b), n = ticks_wanted)
    ticks <- ticks[ticks >= a & ticks <= b & ticks == round(ticks)]
    graphics::segments(a, y, b, y)
    if (length(inside)) graphics::segments(min(inside), y, max(inside), y, col = "navy", lwd = 4, lend = 1)
    graphics::axis(3, at = ticks, pos = y, cex.axis = small, mgp = c(3, 0.3 * cex, 0), tcl = -0.25, xpd = NA)
    if (a == 1L) graphics::text(a - 0.5, y + (0.05 + 0.3 * cex) * u, "marker", adj = c(0, 0), cex = small, xpd = NA)
    return(invisible())
  }
  line <- base + 0.22 * u
  x <- ld_position_x(positions[a:b], positions, a, b)
  graphics::segments(x, line, a:b, base, col = "grey55", lwd = 0.5)
  graphics::segments(a - 0.5, line, b + 0.5, line)
  if (length(inside)) {
    xi <- ld_position_x(positions[inside], positions, a, b)
    graphics::segments(xi, line, inside, base, col = "navy", lwd = 1)
    graphics::segments(min(xi), line, max(xi), line, col = "navy", lwd = 4, lend = 1)
  }
  scale <- position_scale(positions)
  ticks <- pretty(positions[c(a, b)] / scale, n = ticks_wanted)
  ticks <- ticks[ticks * scale >= positions[a] & ticks * scale <= positions[b]]
  graphics::axis(3, at = ld_position_x(ticks * scale, positions, a, b), labels = format(ticks), pos = line,
                 cex.axis = small, mgp = c(3, 0.3 * cex, 0), tcl = -0.25, xpd = NA)
  if (a == 1L) {
    graphics::text(a - 0.5, line + (0.05 + 0.3 * cex) * u, sprintf("position%s", position_unit(scale)),
                   adj = c(0, 0), cex = small, xpd = NA)
  }
}

# Positions in bp, kb or Mb, by the largest.
position_scale <- function(positions) {
  top <- max(abs(positions))
  if (top >= 1e6) 1e6 else if (top >= 1e3) 1e3 else 1
}

position_unit <- function(scale) c("", " (kb)", " (Mb)")[match(scale, c(1, 1e3, 1e6))]

# The region's pairs outlined, and its markers underlined on the top edge.
ld_mark_region <- function(region, band_bottom) {
  outline <- ld_triangle(region[1L], region[2L], band_bottom)
  graphics::polygon(outline$x, outline$y, border = "navy", lwd = 2)
  graphics::segments(region[1L] - 0.5, 0, region[2L] + 0.5, 0, col = "navy", lwd = 4, lend = 1)
}
