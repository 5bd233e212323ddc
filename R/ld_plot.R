# LD heatmap: the upper triangle of the LD matrix turned 45 degrees, each
# pair a diamond below the line of markers (coordinates in
# ld_plot_coords.R). The vertical scale stretches so that the band of pairs
# drawn fills the height the device has.
plot.tolvane_ld <- function(x, measure = "r2", col = NULL, zlim = NULL,
                            labels = NULL, cex_labels = NULL, na_col = "grey85",
                            border = NA, legend = TRUE, region = NULL, main = NULL, blocks = NULL, ...) {
  measure <- check_ld_measure(measure, c("r2", "Dprime", "D"))
  check_ld_result(x, columns = measure)
  markers <- attr(x, "markers")
  m <- length(markers)
  zlim <- if (is.null(zlim)) switch(measure, r2 = c(0, 1), Dprime = c(-1, 1), D = c(-0.25, 0.25))
          else check_ld_zlim(zlim)
  col <- if (is.null(col)) {
    if (measure == "r2") grDevices::hcl.colors(64, "Reds 3", rev = TRUE) else grDevices::hcl.colors(64, "Blue-Red 3")
  } else check_colours(col, "col")
  na_col <- check_one_colour(na_col, "na_col")
  border <- check_one_colour(border, "border", allow_na = TRUE)
  legend <- check_flag(legend, "legend")
  main <- check_title(main)
  check_plot_dots(list(...), "main", c("sub", "xlab", "ylab", "line", "outer"))
  if (!is.null(cex_labels)) cex_labels <- check_size(cex_labels, "cex_labels")
  labels <- ld_marker_labels(labels, markers)
  positions <- attr(x, "positions")
  region <- ld_region(region, positions, m)
  blocks <- ld_block_ranges(blocks, markers)

  i <- match(x$marker1, markers)
  j <- match(x$marker2, markers)
  if (!length(i)) {
    empty_panel(wrap_text(ld_empty_text(x, m)), if (is.null(main)) "Linkage disequilibrium" else main)
    return(invisible(x))
  }
  depth <- if (length(i)) max(j - i) else 1L

  # Narrow margins: the triangle is wide.
  old <- graphics::par(mar = c(0.5, 0.5, 2.5, 0.5))
  on.exit(graphics::par(old))
  graphics::plot.new()
  edge <- ld_top_edge(labels, cex_labels, markers, positions)
  frame <- frame_ld_plot(m, depth, edge, legend)
  if (length(i)) {
    value <- x[[measure]]
    fill <- col[findInterval(value, seq(zlim[1L], zlim[2L], length.out = length(col) + 1L),
                             all.inside = TRUE)]
    fill[is.na(value)] <- na_col
    diamonds <- ld_diamonds(i, j)
    graphics::polygon(diamonds$x, diamonds$y, col = fill, border = border)
  }
  if (!is.null(region)) ld_mark_region(region, frame$band_bottom)
  if (!is.null(blocks)) ld_draw_blocks(blocks, frame$band_bottom)
  ld_outline_key(!is.null(region), length(blocks$first) > 0L)
  ld_draw_top_edge(edge, frame, m, positions, region)
  if (legend) ld_key(frame$key, col, zlim, measure, frame$per_inch)
  graphics::title(main = if (is.null(main)) "Linkage disequilibrium" else main, ...)
  invisible(x)
}

# Why a result holds no pair to draw.
ld_empty_text <- function(x, m) {
  if (m < 2L) return(sprintf("No pairs to plot: the result has %s", plural(m, "marker")))
  limits <- c(
    if (!is.null(lag <- attr(x, "max_lag"))) sprintf("within %s", plural(lag, "marker")),
    if (!is.null(d <- attr(x, "max_distance"))) {
      sprintf("within distance %s", format(d, scientific = FALSE, big.mark = ","))
    }
  )
  sprintf("No pairs to plot: no two of the %s lie %s", plural(m, "marker"),
          if (length(limits)) paste(limits, collapse = " and ") else "in the result")
}

# What the outlines mean, in the bottom left corner, which the pairs
# leave empty (the band's diamonds start half its depth in from the left).
ld_outline_key <- function(region, blocks) {
  if (!region && !blocks) return(invisible())
  graphics::legend("bottomleft", c("region", "haplotype block")[c(region, blocks)],
                   col = c("navy", "black")[c(region, blocks)], lwd = 2, bty = "n", cex = 0.7,
                   inset = 0.01)
}

check_ld_zlim <- function(zlim) {
  if (!is.numeric(zlim) || length(zlim) != 2L || !all(is.finite(zlim)) || zlim[1L] >= zlim[2L]) {
    input_error("'zlim' must be two finite numbers, the first below the second")
  }
  zlim
}

check_one_colour <- function(col, arg, allow_na = FALSE) {
  if (length(col) != 1L) input_error("'%s' must be one colour, not %s", arg, value_text(col))
  check_colours(col, arg, allow_na)
}

# NULL for the marker names where they fit (see ld_top_edge()), FALSE for
# none (an axis instead), TRUE for the names, or one label per marker.
ld_marker_labels <- function(labels, markers) {
  if (is.null(labels)) return(NULL)
  if (isFALSE(labels)) return(character(0))
  if (isTRUE(labels)) return(markers)
  if (!(is.character(labels) || is.numeric(labels) || is.factor(labels))) {
    input_error("'labels' must be NULL, TRUE, FALSE or one label per marker, not %s", value_text(labels))
  }
  if (length(labels) != length(markers)) {
    input_error("'labels' has length %d but there are %d markers", length(labels), length(markers))
  }
  as.character(labels)
}

# The region to mark, as its first and last marker: 'region' is a range of
# positions when the result has them, otherwise of marker numbers.
ld_region <- function(region, positions, m) {
  if (is.null(region)) return(NULL)
  unit <- if (is.null(positions)) "marker numbers" else "positions"
  if (!is.numeric(region) || length(region) != 2L || !all(is.finite(region)) || region[1L] > region[2L]) {
    input_error("'region' must be two finite numbers, from and to (%s), not %s", unit, value_text(region))
  }
  along <- if (is.null(positions)) seq_len(m) else positions
  inside <- which(along >= region[1L] & along <= region[2L])
  if (!length(inside)) {
    input_error("'region' holds no marker: no marker's %s lies in %s..%s", sub("s$", "", unit),
                format(region[1L]), format(region[2L]))
  }
  range(inside)
}

# What runs along the top edge: the marker labels when they are readable
# in the room each marker has (at 100 markers or fewer, by default), or
# else an axis of positions (or of marker numbers, without positions).
# Heights are in inches; the labels' size follows the room per marker,
# which the frame settles.
ld_top_edge <- function(labels, cex_labels, markers, positions) {
  m <- length(markers)
  if (is.null(labels)) {
    room <- graphics::par("pin")[1L] / max(m, 1)
    fits <- m <= 100L && (!is.null(cex_labels) || ld_label_size(NULL, room) >= 0.5)
    labels <- if (fits) markers else character(0)
  }
  if (!length(labels)) {
    if (!is.null(positions) && diff(range(positions)) > 0) {
      return(list(kind = "positions", inches = function(room) 0.85))
    }
    return(list(kind = "index", inches = function(room) 0.5))
  }
  list(kind = "labels", labels = labels, cex = cex_labels,
       inches = function(room) {
         0.04 + 1.05 * max(graphics::strwidth(labels, units = "inches", cex = ld_label_size(cex_labels, room)))
       })
}

# Labels no taller than the room each marker has across the plot (inches).
ld_label_size <- function(cex_labels, room) {
  if (!is.null(cex_labels)) return(cex_labels)
  min(0.8, 0.85 * room / graphics::par("csi"))
}

# The plot window. The band of pairs, depth / 2 + 0.5 units deep, gets
# the height the device has beside the top edge and the colour key, so
# that the whole triangle and a band limited by max_lag or max_distance
# fill it alike, up to a stretch of the diamonds to max_stretch times as
# tall as wide (beyond that they read as streaks; a band of a few
# neighbours on a wide device leaves the rest of the height blank). The
# width is the device's, unless the band is too deep, when both scales are
# equal and the width shrinks. Text sizes are in inches and the key's
# place depends on the scale, so the frame is found in a few rounds.
max_stretch <- 8

frame_ld_plot <- function(m, depth, edge, legend) {
  stretch <- max_stretch
  pin <- graphics::par("pin")
  band_bottom <- -depth / 2 - 0.5
  below <- 0
  x_per_inch <- m / pin[1L]
  key <- NULL
  for (round in 1:4) {
    above <- edge$inches(1 / x_per_inch)
    room <- max(pin[2L] - above - below, 0.3 * pin[2L])
    x_per_inch <- max(m / pin[1L], -band_bottom / room)
    per_inch <- max(-band_bottom / room, x_per_inch / stretch)
    if (legend) {
      key <- ld_key_box(m, band_bottom, per_inch, x_per_inch)
      below <- max(0, band_bottom - key[["bottom"]]) / per_inch
    }
  }
  half <- pin[1L] * x_per_inch / 2
  # Height the band cannot use, when the stretch is at its limit, is left
  # below it.
  ylim <- above * per_inch - c(pin[2L] * per_inch, 0)
  graphics::plot.window(c((m + 1) / 2 - half, (m + 1) / 2 + half), ylim, xaxs = "i", yaxs = "i")
  list(key = key, per_inch = per_inch, x_per_inch = x_per_inch, band_bottom = band_bottom)
}

# Where the colour key goes: a horizontal bar, at most 2.5 inches long, on
# the right, with its title above and its scale below. The diamonds fill the band
# y >= band_bottom left of the line x - y = m + 0.5, so the key goes in the
# bottom right corner, its foot on the band's bottom, if it fits right of
# that line there, else below the band.
ld_key_box <- function(m, band_bottom, per_inch, x_per_inch) {
  right <- 0.95 * m + 0.5
  left <- right - min(0.35 * m, 2.5 * x_per_inch)
  title <- 0.22 * per_inch
  bar <- 0.12 * per_inch
  scale <- 0.22 * per_inch
  top <- band_bottom + title + bar + scale
  if (left < m + 0.5 + top + 0.05 * x_per_inch) top <- band_bottom - 0.05 * per_inch
  c(left = left, right = right, bar_top = top - title, bar_bottom = top - title - bar,
    bottom = top - title - bar - scale)
}

ld_key <- function(key, col, zlim, measure, per_inch) {
  steps <- seq(key[["left"]], key[["right"]], length.out = length(col) + 1L)
  graphics::rect(steps[-length(steps)], key[["bar_bottom"]], steps[-1L], key[["bar_top"]],
                 col = col, border = NA)
  graphics::rect(key[["left"]], key[["bar_bottom"]], key[["right"]], key[["bar_top"]],
                 border = "grey40")
  ticks <- pretty(zlim, n = 4L)
  ticks <- ticks[ticks >= zlim[1L] & ticks <= zlim[2L]]
  at <- key[["left"]] + (ticks - zlim[1L]) / diff(zlim) * (key[["right"]] - key[["left"]])
  tick <- 0.04 * per_inch
  graphics::segments(at, key[["bar_bottom"]], at, key[["bar_bottom"]] - tick, col = "grey40")
  graphics::text(at, key[["bar_bottom"]] - 1.5 * tick, format(ticks), adj = c(0.5, 1), cex = 0.7)
  title <- switch(measure, r2 = expression(r^2), Dprime = "D'", D = "D")
  graphics::text((key[["left"]] + key[["right"]]) / 2, key[["bar_top"]] + tick, title,
                 adj = c(0.5, 0), cex = 0.8)
}

# The region's pairs outlined, and its markers underlined on the top edge.
ld_mark_region <- function(region, band_bottom) {
  outline <- ld_triangle(region[1L], region[2L], band_bottom)
  graphics::polygon(outline$x, outline$y, border = "navy", lwd = 2)
  graphics::segments(region[1L] - 0.5, 0, region[2L] + 0.5, 0, col = "navy", lwd = 4, lend = 1)
}

# Along the top edge: the labels, or an axis of marker numbers, or an
# axis of positions drawn to scale with a line from each marker's
# position to its place on the edge.
ld_draw_top_edge <- function(edge, frame, m, positions, region) {
  u <- frame$per_inch
  if (edge$kind == "labels") {
    if (length(edge$labels)) {
      graphics::text(seq_len(m), 0.04 * u, edge$labels, srt = 90, adj = c(0, 0.5),
                     cex = ld_label_size(edge$cex, 1 / frame$x_per_inch), xpd = TRUE)
    }
    return(invisible())
  }
  if (edge$kind == "index") {
    ticks <- pretty(c(1, m), n = ld_tick_count(frame, m))
    ticks <- ticks[ticks >= 1 & ticks <= m & ticks == round(ticks)]
    graphics::segments(1, 0.02 * u, m, 0.02 * u)
    if (!is.null(region)) {
      graphics::segments(region[1L], 0.02 * u, region[2L], 0.02 * u, col = "navy", lwd = 4, lend = 1)
    }
    graphics::axis(3, at = ticks, pos = 0.02 * u, cex.axis = 0.7, mgp = c(3, 0.4, 0), tcl = -0.3)
    graphics::text(0.5, 0.38 * u, "marker", adj = c(0, 0), cex = 0.7, xpd = TRUE)
    return(invisible())
  }
  line <- 0.3 * u
  graphics::segments(ld_position_x(positions, positions), line, seq_len(m), 0, col = "grey55", lwd = 0.5)
  graphics::segments(0.5, line, m + 0.5, line)
  if (!is.null(region)) {
    inside <- region[1L]:region[2L]
    graphics::segments(ld_position_x(positions[inside], positions), line, inside, 0, col = "navy", lwd = 1)
    graphics::segments(ld_position_x(positions[region[1L]], positions), line,
                       ld_position_x(positions[region[2L]], positions), line, col = "navy", lwd = 4, lend = 1)
  }
  scale <- if (max(abs(positions)) >= 1e6) 1e6 else if (max(abs(positions)) >= 1e3) 1e3 else 1
  ticks <- pretty(positions / scale, n = ld_tick_count(frame, m))
  ticks <- ticks[ticks * scale >= positions[1L] & ticks * scale <= positions[m]]
  graphics::axis(3, at = ld_position_x(ticks * scale, positions), labels = format(ticks), pos = line, cex.axis = 0.7,
                 mgp = c(3, 0.4, 0), tcl = -0.3)
  graphics::text(0.5, line + 0.38 * u, sprintf("position%s", c("", " (kb)", " (Mb)")[match(scale, c(1, 1e3, 1e6))]),
                 adj = c(0, 0), cex = 0.7, xpd = TRUE)
}

# About one tick per inch of the band's width.
ld_tick_count <- function(frame, m) {
  max(3L, round(m / frame$x_per_inch))
}
