# Haplotype blocks on the LD heatmap (R/ld_plot.R): each block of two
# markers or more outlines the triangle of its pairs (ld_triangle()),
# numbered as in the result of ld_blocks(), with its span in kb when the
# positions are known.

# The first and last marker and the number of each block, checked before
# anything is drawn.
ld_block_ranges <- function(blocks, markers) {
  if (is.null(blocks)) return(NULL)
  if (!is.data.frame(blocks)) input_error("'blocks' must be a result of ld_blocks(), not %s", class(blocks)[1L])
  cols <- windows_of_blocks(blocks, markers, "blocks")
  a <- vapply(cols, `[`, 0L, 1L)
  b <- vapply(cols, function(w) w[length(w)], 0L)
  list(first = a[b > a], last = b[b > a], number = seq_along(a)[b > a])
}

# Height of the track of blocks above the pairs (inches): each block a
# bar over its markers, dark and light in turn, visible however small the
# markers' cells.
ld_track_inches <- 0.09

ld_draw_block_track <- function(ranges, lay, a, b) {
  k <- which(ranges$first <= b & ranges$last >= a)
  if (!length(k)) return(invisible())
  u <- lay$per_inch
  fill <- c("grey15", "grey60")[(ranges$number[k] %% 2L) + 1L]
  graphics::rect(ranges$first[k] - 0.5, 0.012 * u, ranges$last[k] + 0.5, (ld_track_inches - 0.012) * u,
                 col = fill, border = NA)
}

# Outline width (lwd) by the width of a marker's cell in inches: thin
# where cells are small, so that neighbouring outlines stay apart.
ld_block_lwd <- function(cell) min(2, max(0.7, 25 * cell))

# The blocks in the row of markers a..b: a white line under a black one,
# legible on any colour of the cells; then their labels, placed left to
# right below each apex where they do not overlap the label before.
ld_draw_blocks <- function(ranges, lay, a, b, positions, cex) {
  k <- which(ranges$first <= b & ranges$last >= a)
  if (!length(k)) return(invisible())
  ld_draw_block_track(ranges, lay, a, b)
  lwd <- ld_block_lwd(1 / lay$x_per_inch)
  shapes <- lapply(k, function(q) ld_triangle(ranges$first[q], ranges$last[q], lay$band_bottom))
  x <- unlist(lapply(shapes, function(t) c(t$x, NA)))
  y <- unlist(lapply(shapes, function(t) c(t$y, NA)))
  graphics::polygon(x, y, border = "white", lwd = lwd + 1.5)
  graphics::polygon(x, y, border = "black", lwd = lwd)
  labels <- ld_block_labels(ranges, k, positions)
  place <- ld_block_label_places(ranges, k, labels, lay, a, b, 0.75 * cex)
  if (!any(place$shown)) return(invisible())
  s <- place$shown
  graphics::rect(place$x[s] - place$w[s] / 2, place$y[s] - place$h[s], place$x[s] + place$w[s] / 2, place$y[s],
                 col = grDevices::adjustcolor("white", 0.8), border = NA)
  graphics::text(place$x[s], place$y[s] - place$h[s] / 2, labels[s], cex = 0.75 * cex)
}

# "3" or, with positions, "3\n12.5 kb": the block's number and the
# distance from its first marker to its last.
ld_block_labels <- function(ranges, k, positions) {
  number <- as.character(ranges$number[k])
  if (is.null(positions)) return(number)
  kb <- (positions[ranges$last[k]] - positions[ranges$first[k]]) / 1e3
  paste0(number, "\n", format(signif(kb, 3), trim = TRUE, scientific = FALSE, drop0trailing = TRUE), " kb")
}

# Where each label goes (user coordinates of its top centre, width and
# height) and whether it is shown: below the block's apex, or inside the
# bottom of the band when the apex lies beyond it, centred on a marker of
# the row, and not over the label shown before it.
ld_block_label_places <- function(ranges, k, labels, lay, a, b, cex) {
  w <- graphics::strwidth(labels, "inches", cex = cex) * lay$x_per_inch + 0.1 * lay$x_per_inch
  h <- graphics::strheight(labels, "inches", cex = cex) * lay$per_inch + 0.06 * lay$per_inch
  x <- (ranges$first[k] + ranges$last[k]) / 2
  apex <- -(ranges$last[k] - ranges$first[k]) / 2 - 0.5
  y <- apex - 0.03 * lay$per_inch
  low <- y - h < lay$band_bottom
  y[low] <- lay$band_bottom + h[low] + 0.02 * lay$per_inch
  shown <- x - w / 2 >= a - 0.5 & x + w / 2 <= b + 0.5 & y <= 0
  right <- -Inf
  for (q in seq_along(k)) {
    if (!shown[q]) next
    if (x[q] - w[q] / 2 < right) {
      shown[q] <- FALSE
    } else {
      right <- x[q] + w[q] / 2
    }
  }
  list(x = x, y = y, w = w, h = h, shown = shown)
}

# The blocks drawn on the heatmap of the pairs they were found from (kept
# with them), outlined and numbered: plot(blocks) is plot(pairs, blocks =
# blocks), and takes that method's arguments.
plot.tolvane_ld_blocks <- function(x, ...) {
  pairs <- attr(x, "pairs")
  if (!inherits(pairs, "tolvane_ld")) {
    input_error("'x' has lost the pairs of ld() it was found from (a subset of its columns?); plot the pairs with plot(ld_result, blocks = x)")
  }
  if ("blocks" %in% names(list(...))) input_error("'blocks' is set by this plot method and cannot be given")
  plot(pairs, blocks = x, ...)
  invisible(x)
}
