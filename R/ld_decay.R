# The decay of linkage disequilibrium with distance: each pair's r^2
# against the distance between its markers, summarised in bins, and the
# expectation of Hill and Weir (1988) under drift and recombination fitted
# to the pairs by least squares. With C = rho d (rho = 4 N c, the
# population recombination parameter per unit of distance) and n the
# subjects of the pair,
#   E[r^2] = (10 + C) / ((2 + C) (11 + C)) *
#            (1 + (3 + C) (12 + 12 C + C^2) / (n (2 + C) (11 + C))).
# The expectation falls with C from its value at C = 0 towards 1 / n.
ld_decay <- function(x, breaks = 20L, probs = c(0.25, 0.5, 0.75)) {
  if (!inherits(x, "tolvane_ld")) input_error("'x' must be a result of ld(), not %s", class(x)[1L])
  positions <- attr(x, "positions")
  if (is.null(positions)) {
    input_error("'x' has no marker positions, so no distances: compute it with ld(genotypes, positions = )")
  }
  probs <- check_decay_probs(probs)
  markers <- attr(x, "markers")
  distance <- abs(positions[match(x$marker2, markers)] - positions[match(x$marker1, markers)])
  # A pair across chromosomes (all pairs of a set of several) has no distance.
  chrom <- attr(x, "chromosomes")
  if (!is.null(chrom)) distance[chrom[match(x$marker1, markers)] != chrom[match(x$marker2, markers)]] <- NA
  pairs <- data.frame(marker1 = x$marker1, marker2 = x$marker2, distance = as.double(distance),
                      r2 = as.double(x$r2), n = as.double(x$n), stringsAsFactors = FALSE)
  # Pairs without an r^2 (a monomorphic marker) or with too few subjects
  # for the expectation carry nothing.
  pairs <- pairs[is.finite(pairs$r2) & is.finite(pairs$n) & pairs$n >= 1 & is.finite(pairs$distance), , drop = FALSE]
  rownames(pairs) <- NULL
  if (!nrow(pairs)) input_error("'x' has no pair with an r2, a subject and a distance to fit the decay to")
  breaks <- decay_breaks(breaks, pairs$distance)
  fit <- fit_decay(pairs$distance, pairs$r2, pairs$n)
  pairs$fitted <- hill_weir_r2(fit$rho * pairs$distance, pairs$n)
  structure(list(bins = decay_bins(pairs, breaks, probs, fit), pairs = pairs, rho = fit$rho,
                 half_distance = fit$half_distance, n = fit$n, rss = fit$rss, boundary = fit$boundary,
                 breaks = breaks, probs = probs),
            class = "tolvane_ld_decay")
}

# Hill and Weir's expectation of r^2 at C = rho d with n subjects.
hill_weir_r2 <- function(C, n) {
  (10 + C) / ((2 + C) * (11 + C)) * (1 + (3 + C) * (12 + 12 * C + C^2) / (n * (2 + C) * (11 + C)))
}

check_decay_probs <- function(probs) {
  if (!is.numeric(probs) || anyNA(probs) || any(probs < 0 | probs > 1)) {
    input_error("'probs' must be probabilities in [0, 1], not %s", value_text(probs))
  }
  if (anyDuplicated(probs)) input_error("'probs' must be distinct; element %d repeats an earlier one", anyDuplicated(probs))
  as.double(probs)
}

# The bins' edges: a number of bins of equal width from 0 to the largest
# distance, or the edges themselves, increasing.
decay_breaks <- function(breaks, distance) {
  if (!is.numeric(breaks) || !length(breaks) || anyNA(breaks) || any(!is.finite(breaks))) {
    input_error("'breaks' must be a number of bins or increasing finite distances, not %s", value_text(breaks))
  }
  if (length(breaks) == 1L) {
    k <- check_whole(breaks, "breaks", lower = 1, upper = 1e6)
    top <- max(distance)
    return(if (top > 0) seq(0, top, length.out = k + 1L) else c(0, 1))
  }
  if (any(diff(breaks) <= 0)) {
    input_error("'breaks' must increase; element %d is not above the one before", first_bad(diff(breaks) <= 0) + 1L)
  }
  if (breaks[1L] < 0) input_error("'breaks' are distances, 0 or more; element 1 is %s", format(breaks[1L]))
  as.double(breaks)
}

# One row per bin (lower, upper]: the first bin takes its lower edge too.
# Pairs outside the edges are in no bin, but fitted all the same.
decay_bins <- function(pairs, breaks, probs, fit) {
  k <- length(breaks) - 1L
  bin <- findInterval(pairs$distance, breaks, left.open = TRUE, rightmost.closed = FALSE)
  bin[pairs$distance == breaks[1L]] <- 1L
  bin[bin < 1L | bin > k] <- NA_integer_
  groups <- split(seq_len(nrow(pairs)), factor(bin, levels = seq_len(k)))
  quantiles <- t(vapply(groups, function(i) {
    if (length(i)) stats::quantile(pairs$r2[i], probs, names = FALSE, type = 7) else rep(NA_real_, length(probs))
  }, numeric(length(probs))))
  quantiles <- matrix(quantiles, k)
  colnames(quantiles) <- paste0("q", format(100 * probs, trim = TRUE, drop0trailing = TRUE))
  mean_distance <- vapply(groups, function(i) if (length(i)) mean(pairs$distance[i]) else NA_real_, 0)
  out <- data.frame(lower = breaks[-(k + 1L)], upper = breaks[-1L], pairs = lengths(groups, use.names = FALSE),
                    distance = unname(mean_distance),
                    mean_r2 = unname(vapply(groups, function(i) if (length(i)) mean(pairs$r2[i]) else NA_real_, 0)))
  out <- cbind(out, as.data.frame(quantiles, optional = TRUE))
  # The fitted expectation at the bin's mean distance, for the pairs' median n.
  out$fitted <- hill_weir_r2(fit$rho * out$distance, fit$n)
  rownames(out) <- NULL
  out
}

# Least squares in rho: a grid over log(rho), from where the largest
# distance has C = 1e-3 to where the smallest positive one has C = 1e4
# (beyond these the curve is flat over the pairs), then optimize() between
# the neighbours of the best grid point. The sum of squares need not be
# unimodal, which the grid guards against. A minimum at an end of the range
# is reported with a warning: the pairs do not show the decay.
fit_decay <- function(d, r2, n) {
  positive <- d[d > 0]
  if (length(unique(positive)) < 2L) {
    fit_error("the decay needs pairs at two distinct positive distances at least; 'x' has %d", length(unique(positive)))
  }
  rss <- function(log_rho) sum((r2 - hill_weir_r2(exp(log_rho) * d, n))^2)
  range <- c(log(1e-3 / max(positive)), log(1e4 / min(positive)))
  grid <- seq(range[1L], range[2L], length.out = 201L)
  values <- vapply(grid, rss, 0)
  if (!any(is.finite(values))) fit_error("the sum of squares of the decay is not finite anywhere")
  best <- which.min(values)
  boundary <- best == 1L || best == length(grid)
  lower <- grid[max(1L, best - 1L)]
  upper <- grid[min(length(grid), best + 1L)]
  opt <- stats::optimize(rss, c(lower, upper), tol = 1e-10)
  log_rho <- if (opt$objective <= values[best]) opt$minimum else grid[best]
  rho <- exp(log_rho)
  if (boundary) {
    fit_warning(paste(
      "the least-squares fit of the decay lies at the end of the range searched (rho = %s per unit of",
      "distance): the pairs show %s; see 'boundary'"
    ), format(rho, digits = 3), if (best == 1L) "no decay over their distances" else "no LD left at their distances")
  }
  n_curve <- stats::median(n)
  list(rho = rho, rss = rss(log_rho), n = n_curve, boundary = boundary,
       half_distance = half_decay_distance(rho, n_curve))
}

# The distance at which the expectation for n subjects falls to half its
# value at distance 0; NA where it never does, since it falls only to 1/n.
half_decay_distance <- function(rho, n) {
  half <- hill_weir_r2(0, n) / 2
  if (!(1 / n < half)) return(NA_real_)
  upper <- 1
  while (hill_weir_r2(upper, n) > half) upper <- 2 * upper
  C <- stats::uniroot(function(C) hill_weir_r2(C, n) - half, c(0, upper), tol = 1e-12)$root
  C / rho
}

fit_warning <- function(...) {
  warning(warningCondition(sprintf(...), class = "tolvane_fit_warning", call = NULL))
}

# Distances shown in bp, kb or Mb by their largest value.
distance_unit <- function(unit, largest) {
  if (unit == "auto") unit <- if (largest >= 1e6) "Mb" else if (largest >= 1e3) "kb" else "bp"
  list(name = unit, scale = c(bp = 1, kb = 1e3, Mb = 1e6)[[unit]])
}

print.tolvane_ld_decay <- function(x, digits = 4L, ...) {
  digits <- check_digits(digits)
  check_print_dots(list(...))
  unit <- distance_unit("auto", max(x$pairs$distance))
  cat(sprintf("LD decay over %s in %s\n", plural(nrow(x$pairs), "pair"), plural(nrow(x$bins), "bin")))
  cat(sprintf("Hill and Weir's expectation fitted by least squares: rho = %s per bp (%s per %s)%s\n",
              format(x$rho, digits = digits), format(x$rho * unit$scale, digits = digits), unit$name,
              if (x$boundary) ", at the end of the range searched" else ""))
  start <- hill_weir_r2(0, x$n)
  cat(sprintf("At n = %s, r2 falls from %s to half of it %s\n\n", format(x$n), format(start, digits = digits),
              if (is.na(x$half_distance)) "at no distance (the expectation falls only to 1/n)"
              else sprintf("at %s %s", format(x$half_distance / unit$scale, digits = digits), unit$name)))
  print(x$bins, digits = digits, ...)
  invisible(x)
}

as.data.frame.tolvane_ld_decay <- function(x, row.names = NULL, optional = FALSE, which = c("bins", "pairs"), ...) {
  check_no_dots(list(...))
  which <- match_choice(which, "which", c("bins", "pairs"))
  out <- x[[which]]
  row.names <- check_row_names(row.names, nrow(out))
  if (!is.null(row.names)) rownames(out) <- row.names
  out
}

# Each pair's r^2 against its distance, the bins' means and the fitted
# expectation (at the pairs' median n).
plot.tolvane_ld_decay <- function(x, unit = c("auto", "bp", "kb", "Mb"), main = NULL, ...) {
  unit <- distance_unit(match_choice(unit, "unit", c("auto", "bp", "kb", "Mb")), max(x$pairs$distance))
  main <- check_title(main)
  check_plot_dots(list(...), c("type", "xlab", "ylab"), c("xlim", "ylim", "sub", "axes", "frame.plot"))
  d <- x$pairs$distance / unit$scale
  graphics::plot(d, x$pairs$r2, pch = 20, cex = 0.5, col = grDevices::adjustcolor("grey40", 0.4),
                 xlab = sprintf("distance (%s)", unit$name), ylab = expression(r^2), main = main, ...)
  ok <- x$bins$pairs > 0
  graphics::points(x$bins$distance[ok] / unit$scale, x$bins$mean_r2[ok], pch = 19, col = "black")
  along <- seq(0, max(x$pairs$distance), length.out = 400L)
  graphics::lines(along / unit$scale, hill_weir_r2(x$rho * along, x$n), col = "red", lwd = 2)
  if (!is.na(x$half_distance)) graphics::abline(v = x$half_distance / unit$scale, lty = 2, col = "red")
  graphics::legend("topright", c("pairs", "bin means", "fitted expectation"), pch = c(20, 19, NA),
                   lty = c(NA, NA, 1), col = c("grey40", "black", "red"), bty = "n", cex = 0.8)
  invisible(x)
}
