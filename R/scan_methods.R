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
# when known, otherwise in markers). Failed windows leave gaps, marked
# below the axis; a scan none of whose windows was fitted draws one panel
# that says so.
plot.tolvane_scan <- function(x, statistics = c("diversity", "common"), main = NULL, ...) {
  # A scan of a trait draws its association by default.
  if (missing(statistics) && !is.null(x$windows$p_value)) statistics <- "p_value"
  titles <- c(diversity = "haplotype diversity", p_value = "-log10 p (score test)",
              common = sprintf("common haplotypes (freq >= %s%%)", format(100 * common_freq)),
              haplotypes = "haplotypes reported", top_freq = "leading frequency", loglik = "log-likelihood")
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
  if (!is.null(w$start)) {
    middle <- (w$start + w$end) / 2
    scale <- if (max(abs(middle)) >= 1e6) 1e6 else if (max(abs(middle)) >= 1e3) 1e3 else 1
    along <- middle / scale
    label <- sprintf("window middle%s", c("", " (kb)", " (Mb)")[match(scale, c(1, 1e3, 1e6))])
  } else {
    along <- (match(w$first, x$markers) + match(w$last, x$markers)) / 2
    label <- "window middle (marker)"
  }
  failed <- !is.na(w$error)
  old <- graphics::par(mfrow = c(length(statistics), 1L), mar = c(4, 4.5, 1, 1), mgp = c(2.5, 0.8, 0),
                       oma = c(0, 0, if (is.null(main)) 0 else 2, 0))
  on.exit(graphics::par(old))
  if (all(failed)) {
    graphics::par(mfrow = c(1L, 1L))
    empty_panel(wrap_text(sprintf("No window was fitted: all %s failed. The first: %s",
                                  plural(nrow(w), "window"), w$error[1L])))
  } else {
    for (s in statistics) {
      whole <- s %in% c("common", "haplotypes")
      value <- if (s == "p_value") -log10(w$p_value) else w[[s]]
      graphics::plot(along, value, type = "o", pch = 20, cex = 0.6, xlab = label, ylab = titles[[s]],
                     yaxt = if (whole) "n" else "s", ...)
      if (whole) {
        ticks <- pretty(w[[s]][!failed])
        graphics::axis(2, ticks[ticks == round(ticks)])
      }
      if (any(failed)) graphics::rug(along[failed], col = "red", lwd = 2)
    }
    if (any(failed)) {
      graphics::mtext(sprintf("red ticks: %s that failed", plural(sum(failed), "window")), side = 1,
                      line = 3.2, adj = 1, col = "red", cex = 0.7)
    }
  }
  if (!is.null(main)) graphics::title(main, outer = TRUE)
  invisible(x)
}
