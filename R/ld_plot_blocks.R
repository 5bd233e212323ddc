# Haplotype blocks on the LD heatmap (R/ld_plot.R): block a..b outlines
# the triangle of its pairs, from the left corner of pair (a, a + 1) along
# the line of markers to the right corner of pair (b - 1, b), down to the
# bottom corner of pair (a, b) and back.
ld_draw_blocks <- function(blocks, markers, col = "black", lwd = 2) {
  if (!is.data.frame(blocks)) input_error("'blocks' must be a result of ld_blocks(), not %s", class(blocks)[1L])
  cols <- windows_of_blocks(blocks, markers, "blocks")
  a <- vapply(cols, `[`, 0L, 1L)
  b <- vapply(cols, function(w) w[length(w)], 0L)
  wide <- b > a
  a <- a[wide]
  b <- b[wide]
  if (!length(a)) return(invisible())
  graphics::polygon(
    x = c(rbind(a, a + 0.5, b - 0.5, b, (a + b) / 2, NA)),
    y = c(rbind(-0.5, 0, 0, -0.5, -(b - a) / 2 - 0.5, NA)),
    border = col, lwd = lwd
  )
}
