# Layout of the LD heatmap (R/ld_plot.R), in inches of the plot region,
# worked out without drawing so that it can be checked on its own.
#
# The pairs are drawn in a band that takes the plot region's width less a
# column on the right for the colour key and the key of outlines. The band
# of a result limited by max_lag or max_distance is shallow: drawn in one
# row across a device it would fill a sliver of the height. It is then cut
# into rows of consecutive markers stacked one under the other, as many as
# fill the height at the markers' natural shape, so that the cells widen
# with the rows; each row repeats the top edge (labels or axis) of its own
# markers, and a diamond that the cut between two rows crosses is drawn,
# cut, in both. Diamonds are stretched downwards to fill what is left of the
# height, up to ld_max_stretch times as tall as wide: beyond that they read
# as spikes. A band too deep to be cut (one row) fills the height at that
# stretch wherever the device is no more than about 4 times as tall as the
# band's natural height, which holds for any depth on devices of common
# shapes; the layout records the stretch and the height used, so that
# where it cannot fill it is seen. The whole triangle, one row, shrinks in
# width when the device is not tall enough for it at equal scales.

ld_max_stretch <- 4
# A band is cut into rows only while its depth is at most this share of
# the markers of a row: at 1 the cut ends of a row meet at its bottom, so
# a row stays more band than cut ends.
ld_row_depth_share <- 1
ld_max_rows <- 12L

# m markers, pairs up to 'depth' markers apart; 'pin' the plot region's
# width and height (inches); 'above' the height of the top edge, a
# function of the room per marker (inches); 'key' the width of the key
# column; 'gap' the space under each row. Returns the rows (first and
# last marker), the width of the band, its height per row, the scales
# (markers and y units per inch), the key column's place and the share of
# the width the band and key take.
ld_layout <- function(m, depth, pin, above, key = 0, gap = 0.1) {
  units <- depth / 2 + 0.5
  width <- max(pin[1L] - key, 0.5 * pin[1L])
  row_height <- function(rows) {
    per_row <- ceiling(m / rows)
    edge <- above(width / per_row)
    c(edge = edge, band = units * width / per_row)
  }
  rows <- 1L
  if (depth <= ld_row_depth_share * m) {
    for (r in seq_len(ld_max_rows)[-1L]) {
      per_row <- ceiling(m / r)
      h <- row_height(r)
      if (depth > ld_row_depth_share * per_row || r * (sum(h) + gap) > pin[2L]) break
      rows <- r
    }
  }
  per_row <- ceiling(m / rows)
  h <- row_height(rows)
  room <- pin[2L] / rows - h[["edge"]] - gap
  if (rows == 1L && room < h[["band"]]) {
    # Too deep for the height: equal scales, narrower.
    room <- max(room, 0.3 * pin[2L])
    width <- min(width, room * per_row / units)
    h <- row_height(1L)
    band <- min(room, h[["band"]])
  } else {
    band <- min(room, ld_max_stretch * h[["band"]])
  }
  first <- seq.int(1L, m, by = per_row)
  list(rows = data.frame(first = first, last = pmin(first + per_row - 1L, m)),
       width = width, band = band, edge = h[["edge"]], gap = gap,
       x_per_inch = per_row / width, per_inch = units / band,
       band_bottom = -units, stretch = (band / units) / (width / per_row),
       key = c(left = width, width = key),
       share = (width + key) / pin[1L],
       used = rows * (h[["edge"]] + band + gap))
}
