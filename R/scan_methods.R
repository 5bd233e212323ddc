# Methods of a scan along a chromosome ("tolvane_scan").

print.tolvane_scan <- function(x, n = 6L, digits = 4L, ...) {
  n <- check_shown(n)
  digits <- check_digits(digits)
  check_print_dots(list(...))
  w <- x$windows
  cat(sprintf("Haplotype scan: %s over %s on %s (fits kept %s)\n", plural(nrow(w), "window"),
              plural(length(x$markers), "marker"), plural(x$workers, "worker"),
              if (x$keep == "lean") "lean" else "in full"))
  failed <- sum(!is.na(w$error))
  cat(sprintf("%d converged, %d did not, %d failed\n", sum(w$converged), sum(!w$converged) - failed, failed))
  cat("\n")
  if (!is.null(x$association)) {
    a <- x$association
    cat(sprintf("Association with a %s trait (%s effects, %s with the trait): global score test per window%s\n",
                a$family, a$effect, plural(a$n, "subject"),
                if (is.null(a$permutation)) "" else sprintf(", %s; scan-wide p of the smallest p %s",
                                                            plural(a$permutation$n_perm, "permutation"),
                                                            format(a$permutation$p_value, digits = digits))))
  }
  shown <- utils::head(w[setdiff(names(w), c("error", "approximate", "maximum", "n_pass", "diversity_nei",
                                             "test_error"))], n)
  if (nrow(shown)) print(shown, digits = digits, ...)
  if (nrow(w) > n) cat(more_text(nrow(w) - n, "window"))
  invisible(x)
}

summary.tolvane_scan <- function(object, ...) {
  check_no_dots(list(...))
  w <- object$windows
  ok <- is.na(w$error)
  structure(list(
    n_windows = nrow(w), n_failed = sum(!ok), n_unconverged = sum(ok & !w$converged),
    n_approximate = sum(w$approximate),
    statistics = summary(w[ok, c("haplotypes", "common", "top_freq", "diversity")]),
    lowest_diversity = utils::head(w[ok, ][order(w$diversity[ok]), c("first", "last", "diversity")], 3L),
    errors = unique(w$error[!ok]),
    association = object$association,
    strongest = if (!is.null(object$association)) strongest_windows(w)
  ), class = "summary.tolvane_scan")
}

print.summary.tolvane_scan <- function(x, digits = 4L, ...) {
  digits <- check_digits(digits)
  check_print_dots(list(...))
  cat(sprintf("Haplotype scan of %s: %d failed, %d did not converge, %d approximate\n\n",
              plural(x$n_windows, "window"), x$n_failed, x$n_unconverged, x$n_approximate))
  print(x$statistics, digits = digits, ...)
  cat("\nWindows of lowest haplotype diversity:\n")
  print(x$lowest_diversity, row.names = FALSE, digits = digits)
  if (!is.null(x$strongest)) {
    cat(sprintf("\nWindows of strongest association (global score test, %s trait):\n", x$association$family))
    print(x$strongest, row.names = FALSE, digits = digits)
    if (!is.null(x$association$permutation)) {
      cat(sprintf("Scan-wide p-value of the smallest p over %s: %s\n",
                  plural(x$association$permutation$n_perm, "permutation"),
                  format(x$association$permutation$p_value, digits = digits)))
    }
  }
  if (length(x$errors)) cat("\nFailures:\n", paste0("  ", x$errors, "\n"), sep = "")
  invisible(x)
}

# The window statistics along the chromosome: haplotype diversity and the
# number of common haplotypes, at the middle of each window (in positions
# when known, otherwise in markers), one panel each, titled inside its top
# left corner, the x axis titled once under the last. Windows of unequal
# numbers of markers (windows by distance, or blocks) are shaded by their
# count, with a key. Failed windows leave gaps, marked below the axis; a
# scan none of whose windows was fitted draws one panel that says so.
plot.tolvane_scan <- function(x, statistics = c("diversity", "common"), main = NULL, ...) {
  # A scan of a trait draws its association by default.
  if (missing(statistics) && !is.null(x$windows$p_value)) statistics <- "p_value"
  titles <- list(diversity = "haplotype diversity", p_value = "-log10 p (score test)",
              common = as.expression(bquote("common haplotypes (frequency" >= .(format(100 * common_freq)) * "%)")),
              haplotypes = "haplotypes reported", top_freq = "leading haplotype's frequency",
              loglik = "log-likelihood")
  if (!is.character(statistics) || !length(statistics) || !all(statistics %in% names(titles))) {
    input_error("'statistics' must name one or more of %s", paste0("\"", names(titles), "\"", collapse = ", "))
  }
  if ("p_value" %in% statistics && is.null(x$windows$p_value)) {
    input_error("'statistics' = \"p_value\" needs a scan with a 'trait'")
  }
  main <- check_title(main)
  check_plot_dots(list(...), c("type", "pch", "cex", "xlab", "ylab", "yaxt"),
                  c("xlim", "ylim", "log", "sub", "axes", "frame.plot", "panel.first", "panel.last", "asp"))
  w <- x$windows
  along <- scan_plot_along(w, x$markers)
  failed <- !is.na(w$error)
  size <- match(w$last, x$markers) - match(w$first, x$markers) + 1L
  shades <- scan_size_shades(size)
  cex <- plot_text_size()
  old <- graphics::par(mfrow = c(length(statistics), 1L), mar = c(1.7, 4, 0.4, 1), mgp = c(2.5, 0.5, 0),
                       oma = c(2.4, 0, if (is.null(main)) 0.3 else 2, 0), las = 1, tcl = -0.3)
  on.exit(graphics::par(old))
  graphics::par(cex = cex)
  if (all(failed)) {
    graphics::par(mfrow = c(1L, 1L))
    empty_panel(wrap_text(sprintf("No window was fitted: all %s failed. The first: %s",
                                  plural(nrow(w), "window"), w$error[1L])))
  } else {
    for (s in seq_along(statistics)) {
      stat <- statistics[s]
      whole <- stat %in% c("common", "haplotypes")
      y <- if (stat == "p_value") -log10(w$p_value) else w[[stat]]
      ylim <- range(y[!failed], finite = TRUE)
      # Room at the top for the panel's title.
      ylim[2L] <- ylim[2L] + 0.32 * max(diff(ylim), abs(ylim[2L]) * 0.01, 1e-8)
      # What the caller gives (a colour, limits) takes the place of the defaults.
      do.call(graphics::plot, utils::modifyList(list(along$x, y, type = "l", col = "grey50", xlab = "", ylab = "",
                                                     ylim = ylim, yaxt = "n", cex.axis = 0.85), list(...)))
      graphics::points(along$x, y, pch = 21, cex = 1, bg = shades$fill, col = "grey25")
      ticks <- pretty(ylim[1L] + c(0, diff(ylim) / 1.32), n = 3L)
      if (whole) ticks <- ticks[ticks == round(ticks)]
      graphics::axis(2, ticks, cex.axis = 0.85)
      graphics::mtext(titles[[stat]], side = 3, line = -1.1, adj = 0.01, cex = 0.85 * cex)
      if (any(failed)) graphics::rug(along$x[failed], col = "red", lwd = 2)
      if (s == 1L && !is.null(shades$key)) {
        graphics::legend("topright", legend = shades$key$label, pt.bg = shades$key$fill, pch = 21,
                         col = "grey25", horiz = TRUE, bty = "n", cex = 0.8, pt.cex = 1.3,
                         title = "markers per window", text.width = NA, inset = c(0.005, 0))
      }
    }
    graphics::mtext(along$label, side = 1, line = 1.1, outer = TRUE, cex = 0.9 * cex)
    if (any(failed)) {
      graphics::mtext(sprintf("red ticks: %s that failed", plural(sum(failed), "window")), side = 1,
                      line = 1.1, adj = 1, col = "red", cex = 0.8 * cex, outer = TRUE)
    }
  }
  if (!is.null(main)) graphics::title(main, outer = TRUE, cex.main = 1.2 * cex)
  record_plot("scan", cex = cex, key = shades$key)
  invisible(x)
}

# Where each window is drawn, its middle, and the axis title.
scan_plot_along <- function(w, markers) {
  if (!is.null(w$start)) {
    middle <- (w$start + w$end) / 2
    scale <- position_scale(middle)
    return(list(x = middle / scale, label = sprintf("window middle%s", position_unit(scale))))
  }
  list(x = (match(w$first, markers) + match(w$last, markers)) / 2, label = "window middle (marker)")
}

# Fill of each window's point: white when every window has as many
# markers, else a shade from light to dark by the count, with a key of
# at most six counts.
scan_size_shades <- function(size) {
  sizes <- sort(unique(size))
  if (length(sizes) < 2L) return(list(fill = rep("white", length(size)), key = NULL))
  palette <- grDevices::hcl.colors(length(sizes) + 1L, "Blues 3", rev = TRUE)[-1L]
  shown <- if (length(sizes) <= 6L) sizes else unique(round(stats::quantile(sizes, seq(0, 1, length.out = 6L), type = 1L)))
  list(fill = palette[match(size, sizes)],
       key = list(label = as.character(shown), fill = palette[match(shown, sizes)]))
}
