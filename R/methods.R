# Methods of a haplotype_em fit: the accessors R users expect of a model.

coef.haplotype_em <- function(object, ...) {
  check_no_dots(list(...))
  object$freq
}

nobs.haplotype_em <- function(object, ...) {
  check_no_dots(list(...))
  sum(object$count)
}

# A log-likelihood in the sense of logLik(): its degrees of freedom are the
# haplotypes estimated (estimated_haplotypes(): EM leaves those whose
# maximum is 0 at tiny positive frequencies) less one (the frequencies add
# up to 1).
logLik.haplotype_em <- function(object, ...) {
  check_no_dots(list(...))
  if (!object$weights_are_counts) {
    warning(warningCondition(paste(
      "the fit's weights are not counts: its log-likelihood is weighted by 'subject_weight'",
      "while EM's frequencies follow the row weights, so the value supports no AIC or",
      "likelihood-ratio test"
    ), class = "tolvane_weights_warning"))
  }
  structure(object$loglik, df = sum(estimated_haplotypes(object)) - 1L, nobs = nobs(object), class = "logLik")
}

# One row per candidate pair, in the order of the input.
as.data.frame.haplotype_em <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_no_dots(list(...))
  row.names <- check_row_names(row.names, length(x$posterior))
  haps <- names(x$freq)
  data.frame(
    subject = x$subject_labels[x$pairs$subject],
    hap1 = haps[x$pairs$hap1], hap2 = haps[x$pairs$hap2],
    posterior = x$posterior, row.names = row.names, stringsAsFactors = FALSE
  )
}

# The candidate pairs are the fit's own rows.
expand_pairs.haplotype_em <- function(x, ...) {
  check_no_dots(list(...))
  as.data.frame(x)
}

# The largest frequencies as bars, each with a tick at its end and its
# value, so that frequencies far below the largest still show; the left
# margin is as wide as the longest label.
plot.haplotype_em <- function(x, n = 10L, main = "Haplotype frequencies", col = "grey70", ...) {
  n <- check_shown(n)
  main <- check_title(main)
  col <- check_colours(col, "col")
  check_plot_dots(list(...), c("horiz", "las", "border", "cex.names", "add", "axes"), barplot_arguments)
  shown <- rev(sort(x$freq, decreasing = TRUE, method = "radix")[seq_len(min(n, length(x$freq)))])
  old <- graphics::par(mar = c(4, 1, 3, 1), mgp = graphics::par("mgp"), cex = graphics::par("cex"))
  on.exit(graphics::par(old))
  # Text, and the margins with it, sized to the device.
  graphics::par(cex = plot_text_size())
  graphics::plot.new()
  left <- max(graphics::strwidth(names(shown), "inches", cex = 0.85)) / graphics::par("csi") + 1.2
  graphics::par(mar = c(4, left, 3, 1), mgp = c(2.2, 0.7, 0))
  # The bars go into this window (barplot()'s own for bars of width 1
  # and spaces of 0.2), on the page the labels were measured on; its axis
  # runs to a tick at or past the largest bar, with room for the values.
  graphics::plot.window(c(0, 1.2 * max(frequency_ticks(max(shown, 0)))), c(0.2, 1.2 * length(shown)), xaxs = "i")
  at <- graphics::barplot(shown, horiz = TRUE, las = 1, col = col, border = "white", cex.names = 0.85,
                          add = TRUE, ...)
  # barplot() draws no titles when it adds to a plot.
  graphics::title(main = main, xlab = "frequency")
  graphics::segments(shown, at - 0.4, shown, at + 0.4, lwd = 2, col = "grey25")
  graphics::text(shown, at, format_freq(shown, 3L), pos = 4, cex = 0.75, xpd = TRUE)
  record_plot("em", cex = graphics::par("cex"), usr = graphics::par("usr"), top = max(shown, 0))
  invisible(x)
}

most_likely_pairs <- function(x, ...) UseMethod("most_likely_pairs")

most_likely_pairs.default <- function(x, ...) not_a_fit(x, "most_likely_pairs")

# What the pair methods take, said to a caller who gave something else; a
# window's fit from a lean scan is recognised by the fields it keeps.
not_a_fit <- function(x, fn) {
  if (is.list(x) && !is.object(x) && all(c("haplotypes", "n_patterns") %in% names(x)) && is.null(x$pairs)) {
    input_error(paste0(
      "%s() takes a fit from estimate_haplotypes() or haplotype_em(); 'x' is a window's fit of a scan",
      " kept lean, which holds no pairs: scan with keep = \"all\", or fit the window's markers with",
      " estimate_haplotypes()"), fn)
  }
  input_error("%s() takes a fit from estimate_haplotypes() or haplotype_em(), not %s", fn,
              if (is.null(x)) "NULL" else sprintf("an object of class %s", class(x)[1L]))
}

# Each subject's pair of highest posterior; of pairs that tie exactly, the
# first in the order of the input.
most_likely_pairs.haplotype_em <- function(x, ...) {
  check_no_dots(list(...))
  rows <- best_rows(x$pairs$subject, x$posterior)
  haps <- names(x$freq)
  data.frame(
    subject = x$subject_labels, hap1 = haps[x$pairs$hap1[rows]], hap2 = haps[x$pairs$hap2[rows]],
    posterior = x$posterior[rows], stringsAsFactors = FALSE
  )
}

# The row of highest posterior of each group 1..n (every group has a row),
# ties to the first row.
best_rows <- function(group, posterior) {
  ord <- order(group, -posterior, seq_along(group), method = "radix")
  ord[!duplicated(group[ord])]
}

summary.haplotype_em <- function(object, n = 10L, ...) {
  check_no_dots(list(...))
  n <- check_shown(n)
  best <- object$posterior[best_rows(object$pairs$subject, object$posterior)]
  top <- order(object$freq, decreasing = TRUE, method = "radix")[seq_len(min(n, length(object$freq)))]
  structure(list(
    stop = stop_text(object), tolerance = object$tolerance, loglik = object$loglik,
    n_subjects = object$n_subjects, n_counted = nobs(object), n_pairs = object$n_pairs,
    n_haps = length(object$freq), n_positive = sum(object$freq > 0),
    leading = object$freq[top],
    phase = c(certain = mean(best == 1), at_least_0.95 = mean(best >= 0.95),
              median = stats::median(best), lowest = min(best))
  ), class = "summary.haplotype_em")
}

print.summary.haplotype_em <- function(x, digits = 4L, ...) {
  digits <- check_digits(digits)
  check_print_dots(list(...), "right")
  cat(sprintf("EM haplotype frequencies: %s (tolerance %s)\n", x$stop, format(x$tolerance)))
  counted <- if (x$n_counted != x$n_subjects) sprintf(" standing for %s", plural(x$n_counted, "subject")) else ""
  cat(sprintf("%s%s, %s\n", plural(x$n_subjects, "subject"), counted, plural(x$n_pairs, "candidate pair")))
  cat(sprintf("%s, %d of positive frequency; log-likelihood %s\n",
              plural(x$n_haps, "haplotype"), x$n_positive, format(x$loglik, digits = 7L)))
  cat(sprintf("\nLeading %s:\n", plural(length(x$leading), "haplotype")))
  print(noquote(format_freq(x$leading, digits)), right = TRUE, ...)
  cat(sprintf(paste0(
    "\nPhase: each subject's most likely pair has posterior 1 for %.1f%% of subjects,\n",
    "at least 0.95 for %.1f%%; median %s, lowest %s\n"
  ), 100 * x$phase[["certain"]], 100 * x$phase[["at_least_0.95"]],
  format(x$phase[["median"]], digits = digits), format(x$phase[["lowest"]], digits = digits)))
  invisible(x)
}
