# Marker positions, as scan_haplotypes() and ld() take them: one finite
# number per marker, non-decreasing along the markers. A named vector is
# matched by name, so a map of more markers than the genotypes hold, in any
# order, gives the positions needed; an unnamed one is taken in order and
# must have one element per marker. Returns an unnamed double vector in the
# order of the markers, or NULL for NULL.
marker_positions <- function(positions, markers) {
  if (is.null(positions)) return(NULL)
  if (!is.numeric(positions) || is.object(positions)) {
    input_error("'positions' must be numeric, not %s", class(positions)[1L])
  }
  keys <- names(positions)
  if (!is.null(keys) && !all(is.na(keys) | keys == "")) {
    keys <- enc2utf8(keys)
    at <- match(markers, keys)
    if (anyNA(at)) {
      j <- first_bad(is.na(at))
      input_error("'positions' is named but has no element named '%s' (marker %d)", markers[j], j)
    }
    again <- duplicated(keys) & keys %in% markers
    if (any(again)) input_error("'positions' names marker '%s' twice", keys[first_bad(again)])
    positions <- positions[at]
  } else {
    check_length(positions, "positions", length(markers), sprintf("there are %d markers", length(markers)))
    at <- seq_along(markers)
  }
  # Messages name the element of 'positions' as given, and its marker.
  bad <- !is.finite(positions)
  if (any(bad)) {
    j <- first_bad(bad)
    input_error("'positions' must be finite; element %d (marker '%s') is %s", at[j], markers[j], format(positions[j]))
  }
  back <- diff(positions) < 0
  if (any(back)) {
    j <- first_bad(back) + 1L
    input_error(paste(
      "'positions' must not decrease along the markers; element %d (marker '%s') is %s, below %s",
      "of marker '%s' before it: order the markers by position"
    ), at[j], markers[j], format(positions[j]), format(positions[j - 1L]), markers[j - 1L])
  }
  unname(as.double(positions))
}
