# LD heatmap: the upper triangle of the LD matrix turned 45 degrees, each
# pair a diamond below the line of markers (coordinates in
# ld_plot_coords.R, layout in ld_plot_layout.R): the whole triangle with
# equal scales, a band limited by max_lag or max_distance cut into rows
# that fill the device. The keys go in a column on the right.
plot.tolvane_ld <- function(x, measure = "r2", col = NULL, zlim = NULL,
                            labels = NULL, cex_labels = NULL, na_col = "grey85",
                            border = NA, legend = TRUE, region = NULL, main = NULL, blocks = NULL,
                            scheme = "gradient", signed = FALSE, ...) {
  # The classic scheme colours D' by its LOD score: it implies measure = "Dprime".
  if (missing(measure) && identical(scheme, "classic")) measure <- "Dprime"
  measure <- check_ld_measure(measure, c("r2", "Dprime", "D"))
  check_ld_result(x, columns = measure)
  scheme <- check_ld_scheme(scheme, measure)
  signed <- check_flag(signed, "signed")
  if (signed && measure == "r2") input_error("'signed' applies to \"Dprime\" and \"D\"; r2 has no sign")
  markers <- attr(x, "markers")
  m <- length(markers)
  if (!is.null(zlim)) zlim <- check_ld_zlim(zlim)
  if (!is.null(col)) col <- check_colours(col, "col")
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
  title <- if (is.null(main)) "Linkage disequilibrium" else main

  i <- match(x$marker1, markers)
  j <- match(x$marker2, markers)
  if (!length(i)) {
    empty_panel(wrap_text(ld_empty_text(x, m)), title)
    return(invisible(x))
  }
  colours <- ld_colours(x, measure, scheme, signed, col, zlim, na_col)
  depth <- max(j - i)
  cex <- plot_text_size()

  old <- graphics::par(mar = c(0.3, 1.5, 2.2 * cex, 0.3), xpd = FALSE)
  on.exit(graphics::par(old))
  graphics::plot.new()
  outlines <- c(region = !is.null(region), blocks = length(blocks$first) > 0L)
  key_width <- if (legend || any(outlines)) ld_key_width(colours, outlines, cex) else 0
  edge <- ld_top_edge(labels, cex_labels, markers, positions, cex)
  # Blocks get a track of their own under the top edge.
  edge$base <- if (outlines[["blocks"]]) ld_track_inches else 0
  lay <- ld_layout(m, depth, graphics::par("pin"), function(room) edge$inches(room) + edge$base, key_width)
  plt <- graphics::par("plt")
  diamonds <- ld_diamonds(i, j)
  centre <- (i + j) / 2
  top <- graphics::par("pin")[2L]
  for (r in seq_len(nrow(lay$rows))) {
    a <- lay$rows$first[r]
    b <- lay$rows$last[r]
    row_top <- top - (r - 1L) * (lay$edge + lay$band + lay$gap)
    ld_row_window(lay, a, row_top, plt)
    # The diamonds whose centre lies within half a marker of the row.
    drawn <- centre >= a - 1 & centre <= b + 1
    keep <- rep(drawn, each = 5L)
    graphics::polygon(diamonds$x[keep], diamonds$y[keep], col = colours$fill[drawn], border = border)
    if (!is.null(region)) ld_mark_region(region, lay$band_bottom)
    if (!is.null(blocks)) ld_draw_blocks(blocks, lay, a, b, positions, cex)
    ld_draw_top_edge(edge, lay, a, b, positions, region, cex)
  }
  graphics::par(plt = plt)
  graphics::plot.window(c(0, 1), c(0, 1))
  keys <- if (legend || any(outlines)) ld_draw_keys(lay, colours, outlines, legend, cex, plt, top)
  graphics::par(plt = plt)
  graphics::title(main = title, cex.main = 1.2 * cex, line = 0.6 * cex, ...)
  record_plot("ld", layout = lay, pin = graphics::par("pin"), cex = cex, edge = edge$kind,
              key_right = keys$right, device_width = graphics::par("fin")[1L],
              label_cex = if (edge$kind == "labels") ld_label_size(edge$cex_labels, 1 / lay$x_per_inch, cex))
  invisible(x)
}

check_ld_scheme <- function(scheme, measure) {
  if (!is.character(scheme) || length(scheme) != 1L || !scheme %in% c("gradient", "classic")) {
    input_error("'scheme' must be \"gradient\" or \"classic\", not %s", value_text(scheme))
  }
  if (scheme == "classic" && measure != "Dprime") {
    input_error("'scheme' \"classic\" colours D' by its LOD score: give measure = \"Dprime\", not \"%s\"", measure)
  }
  scheme
}

# |D'| counted as 1: estimates at the boundary (a two-marker haplotype
# absent) come out as 1 up to rounding.
dprime_one <- 1 - 1e-9

# The colour of each pair, with what the key shows. The gradient colours
# the measure (|D'| and |D| unless 'signed': their sign follows which
# allele is counted) on 'col' over 'zlim'. The classic scheme colours D'
# by the pair's LOD score, lrt / (2 ln 10): |D'| = 1 with LOD >= 2 bright
# red, |D'| < 1 with LOD >= 2 pink to red by |D'|, LOD < 2 white, and
# |D'| = 1 with LOD < 2 light blue.
ld_colours <- function(x, measure, scheme, signed, col, zlim, na_col) {
  if (scheme == "classic") {
    d <- abs(x$Dprime)
    lod <- x$lrt / (2 * log(10))
    shade <- 0.12 + 0.76 * (1 - pmin(d, 1))
    # Pairs of a monomorphic marker have no D': na_col below.
    shade[is.na(shade)] <- 1
    fill <- ifelse(lod >= 2, ifelse(d >= dprime_one, "#FF0000",
                                    grDevices::rgb(1, shade, shade)),
                   ifelse(d >= dprime_one, "#C0D8F0", "#FFFFFF"))
    fill[is.na(d) | is.na(lod)] <- na_col
    return(list(fill = fill, scheme = "classic",
                labels = expression("|D'| = 1, LOD" >= 2, "|D'| < 1, LOD" >= 2, "LOD < 2", "|D'| = 1, LOD < 2"),
                swatches = list("#FF0000", grDevices::rgb(1, c(0.88, 0.5, 0.12), c(0.88, 0.5, 0.12)),
                                "#FFFFFF", "#C0D8F0")))
  }
  value <- x[[measure]]
  if (!signed) value <- abs(value)
  if (is.null(zlim)) {
    zlim <- switch(measure, r2 = c(0, 1), Dprime = c(0, 1), D = c(0, 0.25))
    if (signed) zlim <- c(-zlim[2L], zlim[2L])
  }
  if (is.null(col)) {
    col <- if (signed) grDevices::hcl.colors(64, "Blue-Red 3") else grDevices::hcl.colors(64, "Reds 3", rev = TRUE)
  }
  fill <- col[findInterval(value, seq(zlim[1L], zlim[2L], length.out = length(col) + 1L), all.inside = TRUE)]
  fill[is.na(value)] <- na_col
  title <- switch(measure, r2 = expression(r^2), Dprime = if (signed) "D'" else "|D'|", D = if (signed) "D" else "|D|")
  list(fill = fill, scheme = "gradient", col = col, zlim = zlim, title = title)
}

# Width of the key column (inches): the wider of the colour key and the
# key of outlines, with room on both sides.
ld_key_width <- function(colours, outlines, cex) {
  text <- c(if (colours$scheme == "classic") colours$labels
            else format(pretty(colours$zlim, n = 4L)),
            c("region", "haplotype block")[outlines])
  # Text starts 0.2 + 0.33 inches into the column (ld_draw_keys()); a
  # symbol of plotmath (>=) may render wider than its measured width, so
  # the text is given a tenth more and a margin before the device's edge.
  title <- if (colours$scheme == "classic") "D' (LOD)" else colours$title
  wide <- max(1.1 * graphics::strwidth(text, "inches", cex = 0.85 * cex),
              graphics::strwidth(title, "inches", cex = cex) - 0.33)
  0.2 + 0.33 + wide + 0.3
}

# Sets the plot region to one row of the band: its top edge and band, the
# markers from 'first' on at the layout's scale.
ld_row_window <- function(lay, first, row_top, plt) {
  pin <- graphics::par("pin")
  fin <- graphics::par("fin")
  mai <- graphics::par("mai")
  left <- fin[1L] * plt[1L]
  bottom <- fin[2L] * plt[3L]
  height <- lay$edge + lay$band
  lower <- row_top - height
  graphics::par(plt = c(left / fin[1L], (left + lay$width) / fin[1L],
                        (bottom + lower) / fin[2L], (bottom + row_top) / fin[2L]))
  graphics::plot.window(first - 0.5 + c(0, lay$width * lay$x_per_inch),
                        c(lay$band_bottom, lay$edge * lay$per_inch), xaxs = "i", yaxs = "i")
  invisible(mai)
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

