# Coordinates of the LD heatmap, shared by everything drawn on it. Marker
# k sits at (k, 0) on the top edge; the pair (i, j), i < j, is the diamond
# of half-width 1/2 centred at ((i + j) / 2, -(j - i) / 2), so neighbours
# touch the top edge and the pair of the first and last markers is the
# bottom corner. The plot window may scale y apart from x (see
# frame_ld_plot()), never these coordinates.

ld_pair_xy <- function(i, j) list(x = (i + j) / 2, y = -(j - i) / 2)

# The four corners of each diamond, diamonds separated by NA, for polygon().
ld_diamonds <- function(i, j) {
  centre <- ld_pair_xy(i, j)
  list(x = c(rbind(centre$x, centre$x + 0.5, centre$x, centre$x - 0.5, NA)),
       y = c(rbind(centre$y + 0.5, centre$y, centre$y - 0.5, centre$y, NA)))
}

# The outline of the pairs among markers first..last: the triangle from
# the top edge down to the bottom corner of the pair (first, last), cut off
# at the band's bottom (y = band_bottom) when only a band is drawn.
ld_triangle <- function(first, last, band_bottom = -Inf) {
  a <- first - 0.5
  b <- last + 0.5
  apex <- ld_pair_xy(first, last)$y - 0.5
  if (apex >= band_bottom) return(list(x = c(a, b, (a + b) / 2), y = c(0, 0, apex)))
  list(x = c(a, b, b + band_bottom, a - band_bottom), y = c(0, 0, band_bottom, band_bottom))
}

# Where a position falls on the axis of positions of the row of markers
# first..last, which runs to scale from the first marker's position (at
# x = first - 1/2) to the last's (last + 1/2).
ld_position_x <- function(p, positions, first = 1L, last = length(positions)) {
  lo <- positions[first]
  span <- positions[last] - lo
  if (span <= 0) return(rep((first + last) / 2, length(p)))
  first - 0.5 + (p - lo) / span * (last - first + 1)
}
