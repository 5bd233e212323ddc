# Haplotype blocks on the LD heatmap (R/ld_plot.R): each block of two
# markers or more outlines the triangle of its pairs (ld_triangle()).

# The first and last marker of each block, checked before anything is drawn.
ld_block_ranges <- function(blocks, markers) {
  if (is.null(blocks)) return(NULL)
  if (!is.data.frame(blocks)) input_error("'blocks' must be a result of ld_blocks(), not %s", class(blocks)[1L])
  cols <- windows_of_blocks(blocks, markers, "blocks")
  a <- vapply(cols, `[`, 0L, 1L)
  b <- vapply(cols, function(w) w[length(w)], 0L)
  list(first = a[b > a], last = b[b > a])
}

ld_draw_blocks <- function(ranges, band_bottom, col = "black", lwd = 2) {
  for (k in seq_along(ranges$first)) {
    t <- ld_triangle(ranges$first[k], ranges$last[k], band_bottom)
    graphics::polygon(t$x, t$y, border = col, lwd = lwd)
  }
}
