# Methods of a genotype fit ("tolvane_haplotypes").

print.tolvane_haplotypes <- function(x, n = 10L, digits = 4L, ...) {
  n <- check_shown(n)
  digits <- check_digits(digits)
  check_print_dots(list(...), "row.names")
  cat(sprintf("Haplotypes of %s: %s (tolerance %s per subject)\n", plural(length(x$markers), "marker"),
              stop_text(x), format(x$settings$tolerance)))
  left_out <- left_out_rows(x)
  left_out <- if (length(left_out)) sprintf("%s left out", paste(left_out, collapse = ", "))
  rows <- x$n_subjects - x$n_uninformative
  subjects <- if (x$n_counted != rows) {
    sprintf("%s counting %s", plural(x$n_subjects, "row"), plural(x$n_counted, "subject"))
  } else {
    plural(x$n_subjects, "subject")
  }
  # One parenthesis holds both notes: how many are haploid, and which rows
  # the fit leaves out.
  notes <- c(if (!is.null(x$ploidy)) sprintf("%d haploid", sum(x$ploidy == 1L)), left_out)
  notes <- if (length(notes)) sprintf(" (%s)", paste(notes, collapse = "; ")) else ""
  if (identical(x$phase, "known")) subjects <- sprintf("%s of known phase", subjects)
  cat(sprintf("%s%s, %s, %s; log-likelihood %s\n", subjects, notes,
              plural(x$n_patterns, "distinct genotype"), plural(x$n_pairs, "candidate pair"),
              format(x$loglik, digits = 7L)))
  cat(maximum_text(x), "\n", sep = "")
  if (x$approximate) cat(approximation_text(x), "\n", sep = "")
  shown <- utils::head(x$haplotypes[c("label", "freq")], n)
  cat(sprintf("\n%s of frequency %s or more%s:\n", plural(nrow(x$haplotypes), "haplotype"),
              format(x$settings$report_freq),
              if (nrow(shown) < nrow(x$haplotypes)) sprintf(", the largest %d", nrow(shown)) else ""))
  shown$freq <- format_freq(shown$freq, digits)
  if (nrow(shown)) print(shown, row.names = FALSE, ...)
  invisible(x)
}

# The rows a fit leaves out, by why: missing at every marker, or of count
# 0 (whatever their genotypes).
left_out_rows <- function(x) {
  zero <- x$n_zero_count %||% 0
  missing <- x$n_uninformative - zero
  n <- function(k) format(k, big.mark = ",", scientific = FALSE)
  c(if (missing) sprintf("%s without genotypes", n(missing)), if (zero) sprintf("%s of count 0", n(zero)))
}

# Whether the estimate is a maximum of the likelihood, as the second-order
# check at convergence found (maxima.R).
maximum_text <- function(x) {
  if (x$maximum == "verified") {
    escaped <- if (x$escapes) sprintf(", reached after escaping %s", plural(x$escapes, "stationary point")) else ""
    sprintf("A local maximum of the likelihood, verified to second order%s", escaped)
  } else {
    sprintf("Not verified as a maximum of the likelihood: %s", x$maximum_note)
  }
}

# What progressive insertion may have lost: the posterior mass its pruning
# dropped and, after refinement, the largest relative score of a haplotype
# outside its table (above 1, one would raise the likelihood: the fit is
# short of the maximum). Its log-likelihood is the genotypes' (every table
# is closed over its haplotypes).
approximation_text <- function(x) {
  head <- sprintf(paste0("Approximate (progressive insertion, blocks of %d markers, min_freq %s): pruning dropped\n",
                         "%.3g of the posterior mass; the log-likelihood is the genotypes' over every candidate pair;"),
                  x$settings$block_size, format(x$settings$min_freq), x$dropped_mass)
  rounds <- x$refined$rounds
  score <- x$refined$score
  outside <- if (x$interrupted) {
    sprintf("interrupted after %s of refinement: haplotypes outside the table unchecked", plural(rounds, "round"))
  } else if (!rounds) {
    "not refined (the table of complements too large): haplotypes outside the table unchecked"
  } else if (is.na(score)) {
    sprintf("refined in %s; haplotypes outside the table too many to check", plural(rounds, "round"))
  } else if (score > 1 + 1e-6) {
    sprintf("refined in %s, yet a haplotype outside the table would raise the likelihood\n(relative score %.4g > 1): short of the maximum",
            plural(rounds, "round"), score)
  } else {
    sprintf("refined in %s, after which no haplotype outside the table would raise\nthe likelihood (largest relative score %.3g)",
            plural(rounds, "round"), score)
  }
  paste0(head, "\n", outside)
}

coef.tolvane_haplotypes <- function(object, ...) {
  check_no_dots(list(...))
  stats::setNames(object$haplotypes$freq, object$haplotypes$label)
}

nobs.tolvane_haplotypes <- function(object, ...) {
  check_no_dots(list(...))
  object$n_counted
}

# df: the haplotypes estimated (estimated_haplotypes(), whatever is
# reported), less one, since the frequencies add up to 1.
logLik.tolvane_haplotypes <- function(object, ...) {
  check_no_dots(list(...))
  structure(object$loglik, df = sum(estimated_haplotypes(object)) - 1L, nobs = nobs(object), class = "logLik")
}

# The haplotypes as character strings, as in the haplotype table.
most_likely_pairs.tolvane_haplotypes <- function(x, ...) {
  check_no_dots(list(...))
  pairs <- x$subjects
  pairs$hap1 <- as.character(pairs$hap1)
  pairs$hap2 <- as.character(pairs$hap2)
  pairs
}

summary.tolvane_haplotypes <- function(object, n = 10L, ...) {
  check_no_dots(list(...))
  n <- check_shown(n)
  s <- object$subjects[!is.na(object$subjects$pattern), ]
  # Per pattern (every row of a pattern has its posterior), weighted by the
  # subjects it counts.
  first <- !duplicated(s$pattern)
  structure(list(
    fit = object, leading = utils::head(object$haplotypes, n),
    phase = phase_certainty(s$posterior[first], as.double(object$patterns$count[s$pattern[first]]))
  ), class = "summary.tolvane_haplotypes")
}

# The share of counted subjects whose most likely pair has posterior 0.95
# or more, and the median and lowest posterior, as over every counted
# subject (each value repeated `count` times) without repeating any.
phase_certainty <- function(post, count) {
  ord <- order(post)
  post <- post[ord]
  upto <- cumsum(count[ord])
  total <- upto[length(upto)]
  at <- function(k) post[findInterval(k - 1, upto) + 1L]
  median <- if (total %% 2 == 1) at((total + 1) / 2) else (at(total / 2) + at(total / 2 + 1)) / 2
  c(at_least_0.95 = sum(count[ord][post >= 0.95]) / total, median = median, lowest = post[1L])
}

print.summary.tolvane_haplotypes <- function(x, digits = 4L, ...) {
  digits <- check_digits(digits)
  check_print_dots(list(...), "row.names")
  fit <- x$fit
  cat(sprintf("Haplotypes of %s: %s (tolerance %s per subject)\n", plural(length(fit$markers), "marker"),
              stop_text(fit), format(fit$settings$tolerance)))
  cat(maximum_text(fit), "\n", sep = "")
  zero <- fit$n_zero_count %||% 0
  cat(sprintf("%s with genotypes (counted %s), %s without%s; %s, %s\n",
              plural(fit$n_subjects - fit$n_uninformative, "subject"),
              format(fit$n_counted, big.mark = ",", scientific = FALSE),
              format(fit$n_uninformative - zero, big.mark = ",", scientific = FALSE),
              if (zero) sprintf(", %s of count 0", format(zero, big.mark = ",", scientific = FALSE)) else "",
              plural(fit$n_patterns, "distinct genotype"), plural(fit$n_pairs, "candidate pair")))
  cat(sprintf("Log-likelihood %s", format(fit$loglik, digits = 7L)))
  if (length(fit$starts) > 1L) {
    cat(sprintf("; best of %d starts, whose log-likelihoods were %s", length(fit$starts),
                paste(format(fit$starts, digits = 7L), collapse = ", ")))
  }
  cat("\n")
  if (fit$approximate) cat(approximation_text(fit), "\n", sep = "")
  cat(sprintf("\nLeading %s (frequencies below %s add up to %.3g):\n", plural(nrow(x$leading), "haplotype"),
              format(fit$settings$report_freq), fit$freq_below))
  leading <- x$leading
  leading$freq <- format_freq(leading$freq, digits)
  if (nrow(leading)) print(leading, row.names = FALSE, ...)
  cat(sprintf(paste0("\nPhase: the most likely pair has posterior 0.95 or more for %.1f%% of the subjects",
                     " with genotypes;\nmedian posterior %s, lowest %s\n"),
              100 * x$phase[["at_least_0.95"]], format(x$phase[["median"]], digits = digits),
              format(x$phase[["lowest"]], digits = digits)))
  invisible(x)
}

# The most frequent haplotypes as bars, beside a grid of their alleles
# marker by marker, coloured by allele (with a key) and written in where
# the cells have room. Sizes are worked out in inches from the device:
# the margins from the widths of the labels, the text from the size of a
# cell.
plot.tolvane_haplotypes <- function(x, n = 10L, main = "Leading haplotypes", col = NULL, ...) {
  n <- check_shown(n)
  main <- check_title(main)
  if (!is.null(col)) col <- check_colours(col, "col")
  check_plot_dots(list(...), c("horiz", "space", "ylim", "xlim", "col", "border", "axes"), barplot_arguments)
  shown <- utils::head(x$haplotypes, n)
  k <- nrow(shown)
  if (!k) {
    why <- sprintf("No haplotype to plot: none of the fit's %s reaches the reporting threshold, report_freq = %s",
                   plural(x$n_haps, "haplotype"), format(x$settings$report_freq))
    empty_panel(wrap_text(why), main)
    return(invisible(x))
  }
  m <- length(x$markers)
  values <- as.matrix(shown[x$markers])
  index <- matrix(vapply(seq_len(m), function(j) {
    if (x$format == "counts") as.integer(values[, j]) + 1L else match(values[, j], x$alleles[[j]])
  }, integer(k)), k)
  labels <- matrix(vapply(seq_len(m), function(j) x$alleles[[j]][index[, j]], character(k)), k)
  colours <- max(2L, max(index))
  if (!is.null(col) && length(col) < colours) {
    input_error("'col' gives %s, but the grid needs %d, one per allele number of a marker (see the key)",
                plural(length(col), "colour"), colours)
  }
  palette <- if (is.null(col)) grDevices::hcl.colors(colours, "Set 2") else col[seq_len(colours)]
  key <- if (x$format == "counts") c("other allele", "counted allele")
         else c(paste("allele", seq_len(max(index) - 1L)), sprintf("allele %d of the marker", max(index)))

  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  cex <- plot_text_size()
  graphics::layout(matrix(1:2, 1L), widths = haplotype_plot_widths(m, shown$label))
  graphics::par(oma = c(0, 0, 4 * cex, 0), mar = c(0, 0, 0.5, 0))
  graphics::plot.new()
  geometry <- haplotype_plot_geometry(x$markers, shown$label, k, cex)
  graphics::par(mar = c(geometry$bottom, geometry$left, 0.5, 0))
  graphics::plot.window(c(0.5, m + 0.5), c(0.5, k + 0.5), xaxs = "i", yaxs = "i")
  graphics::image(seq_len(m), seq_len(k), t(index[k:1, , drop = FALSE]), col = palette,
                  breaks = seq_len(length(palette) + 1L) - 0.5, add = TRUE)
  graphics::abline(v = seq_len(m - 1L) + 0.5, h = seq_len(k - 1L) + 0.5, col = "white", lwd = 0.5)
  if (geometry$marker_names) {
    graphics::axis(1, seq_len(m), x$markers, las = 2, cex.axis = geometry$cex_markers, tick = FALSE,
                   line = -0.5)
  } else {
    ticks <- pretty(c(1, m))
    ticks <- ticks[ticks >= 1 & ticks <= m & ticks == round(ticks)]
    graphics::axis(1, ticks, cex.axis = 0.85 * cex, mgp = c(3, 0.4 * cex, 0), tcl = -0.3)
    graphics::title(xlab = "marker", line = 1.5 + 0.9 * cex, cex.lab = 0.85 * cex)
  }
  graphics::axis(2, seq_len(k), rev(geometry$row_labels), las = 1, cex.axis = geometry$cex_rows,
                 tick = FALSE, line = -0.5)
  cell_cex <- haplotype_cell_size(labels, m, k, cex)
  if (cell_cex >= 0.35) graphics::text(col(labels), k + 1 - row(labels), labels, cex = cell_cex)
  # The key is centred on the device and shrunk to its width, so that no
  # label is cut off at the left however wide the row labels' margin.
  centre <- graphics::grconvertX(0.5, "ndc", "user")
  key_cex <- 0.85 * cex
  wide <- graphics::legend(centre, graphics::par("usr")[4L], key, fill = palette[seq_along(key)], horiz = TRUE,
                           bty = "n", xjust = 0.5, yjust = 0, cex = key_cex, text.width = NA, plot = FALSE)$rect$w
  room <- diff(graphics::grconvertX(c(0.02, 0.98), "ndc", "user"))
  if (wide > room) key_cex <- key_cex * room / wide
  graphics::legend(centre, graphics::par("usr")[4L], key, fill = palette[seq_along(key)],
                   horiz = TRUE, bty = "n", xjust = 0.5, yjust = 0, xpd = NA, cex = key_cex, text.width = NA,
                   border = "grey40")

  graphics::par(mar = c(geometry$bottom, 1.5, 0.5, 1.5), yaxs = "i", mgp = c(2, 0.6, 0) * cex)
  top <- max(shown$freq)
  # Few ticks, the panel being narrow, the last at or past the largest
  # bar; room beyond it for the bars' values.
  ticks <- frequency_ticks(top, 2L)
  at <- graphics::barplot(rev(shown$freq), horiz = TRUE, space = 0, ylim = c(0, k),
                          xlim = c(0, 1.3 * max(ticks)), col = "grey70", border = "white", axes = FALSE, ...)
  tick_labels <- format(ticks, drop0trailing = TRUE)
  # axis() leaves out labels that would overlap: keep the ends instead.
  if (1.6 * sum(graphics::strwidth(tick_labels, cex = 0.85 * cex)) > diff(graphics::par("usr")[1:2])) {
    keep <- c(1L, length(ticks))
    ticks <- ticks[keep]
    tick_labels <- tick_labels[keep]
  }
  graphics::axis(1, ticks, tick_labels, cex.axis = 0.85 * cex)
  graphics::title(xlab = "frequency", line = 2 * cex, cex.lab = cex)
  # A tick at the end of every bar, so that frequencies far below the
  # largest still show.
  graphics::segments(rev(shown$freq), at - 0.3, rev(shown$freq), at + 0.3, lwd = 2, col = "grey25")
  graphics::text(rev(shown$freq), at, format_freq(rev(shown$freq), 3L), pos = 4,
                 cex = min(0.85 * cex, geometry$cex_rows), xpd = TRUE)
  graphics::title(main, outer = TRUE, line = 2.5 * cex, cex.main = 1.2 * cex)
  record_plot("haplotypes", cex = cex, ticks = ticks, usr = graphics::par("usr"), top = top,
              marker_names = geometry$marker_names)
  invisible(x)
}

# The shares of the device's width of the grid (with its labels) and of
# the bars: the grid takes more of it for more markers. The labels' width
# is estimated here from their length; the margin is measured once the
# panel exists.
haplotype_plot_widths <- function(m, haplotype_labels) {
  din <- graphics::par("din")
  left <- min(din[1L] / 5, 0.6 * graphics::par("cin")[1L] * max(nchar(haplotype_labels))) + 0.3
  grid <- min(0.7, max(0.45, m / (m + 8))) * (din[1L] - left)
  c(left + grid, din[1L] - left - grid)
}

# The haplotype plot's sizes in lines of text, measured in the current
# panel: text for the marker names no taller than a cell is wide, a
# bottom margin as deep as the longest name, and a left margin as wide as
# the longest row label (the haplotype's label, or its rank when the
# labels would take more than a fifth of the device's width).
haplotype_plot_geometry <- function(markers, haplotype_labels, k, cex = 1) {
  din <- graphics::par("din")
  csi <- graphics::par("csi")
  m <- length(markers)
  cex_rows <- max(0.45, min(0.85 * cex, 0.9 * (graphics::par("pin")[2L] * 0.8 / k) / csi))
  row_labels <- haplotype_labels
  if (max(graphics::strwidth(row_labels, "inches", cex = cex_rows)) > din[1L] / 5) {
    row_labels <- as.character(seq_len(k))
  }
  left <- max(graphics::strwidth(row_labels, "inches", cex = cex_rows)) / csi + 1
  cell_width <- (graphics::par("fin")[1L] - left * csi) / m
  cex_markers <- min(0.85 * cex, 0.9 * cell_width / csi)
  # Names too small to read give way to an axis of marker numbers.
  marker_names <- cex_markers >= 0.6
  bottom <- if (marker_names) max(3.2, max(graphics::strwidth(markers, "inches", cex = cex_markers)) / csi + 1)
            else 2.2 + 1.2 * cex
  list(bottom = bottom, left = left, cex_markers = cex_markers, cex_rows = cex_rows,
       row_labels = row_labels, marker_names = marker_names)
}

# Allele labels as large as the cells of the current panel allow.
haplotype_cell_size <- function(labels, m, k, cex = 1) {
  pin <- graphics::par("pin")
  wide <- max(graphics::strwidth(labels, "inches", cex = 1))
  tall <- graphics::strheight("M", "inches", cex = 1)
  min(0.9 * cex, 0.55 * (pin[1L] / m) / wide, 0.5 * (pin[2L] / k) / tall)
}
