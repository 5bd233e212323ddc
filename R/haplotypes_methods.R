# Methods of a genotype fit ("tolvane_haplotypes").

print.tolvane_haplotypes <- function(x, n = 10L, digits = 4L, ...) {
  n <- check_count(n, "n", lower = 1)
  cat(sprintf("Haplotypes of %s: %s (tolerance %s per subject)\n", plural(length(x$markers), "marker"),
              stop_text(x), format(x$settings$tolerance)))
  left_out <- if (x$n_uninformative) {
    sprintf(" (%s without genotypes left out)", format(x$n_uninformative, big.mark = ",", scientific = FALSE))
  } else ""
  rows <- x$n_subjects - x$n_uninformative
  subjects <- if (x$n_counted != rows) {
    sprintf("%s counting %s", plural(x$n_subjects, "row"), plural(x$n_counted, "subject"))
  } else {
    plural(x$n_subjects, "subject")
  }
  cat(maximum_text(x), "\n", sep = "")
  cat(sprintf("%s%s, %s, %s; log-likelihood %s\n", subjects, left_out,
              plural(x$n_patterns, "distinct genotype"), plural(x$n_pairs, "candidate pair"),
              format(x$loglik, digits = 7L)))
  if (x$approximate) cat(approximation_text(x), "\n", sep = "")
  shown <- utils::head(x$haplotypes[c("label", "freq")], n)
  cat(sprintf("\n%s of frequency %s or more%s:\n", plural(nrow(x$haplotypes), "haplotype"),
              format(x$settings$report_freq),
              if (nrow(shown) < nrow(x$haplotypes)) sprintf(", the largest %d", nrow(shown)) else ""))
  shown$freq <- round(shown$freq, digits)
  print(shown, row.names = FALSE, ...)
  invisible(x)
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

approximation_text <- function(x) {
  sprintf(paste0("Approximate (progressive insertion, blocks of %d markers, min_freq %s): pruning dropped",
                 " %.3g of the posterior mass;\nthe log-likelihood covers the retained pairs only (a lower bound)"),
          x$settings$block_size, format(x$settings$min_freq), x$dropped_mass)
}

coef.tolvane_haplotypes <- function(object, ...) stats::setNames(object$haplotypes$freq, object$haplotypes$label)

nobs.tolvane_haplotypes <- function(object, ...) object$n_counted

# df: the haplotypes estimated (estimated_haplotypes(), whatever is
# reported), less one, since the frequencies add up to 1.
logLik.tolvane_haplotypes <- function(object, ...) {
  if (object$approximate) {
    warning("the fit is approximate: its log-likelihood covers the retained pairs only, a lower bound",
            call. = FALSE)
  }
  structure(object$loglik, df = sum(estimated_haplotypes(object)) - 1L, nobs = nobs(object), class = "logLik")
}

most_likely_pairs.tolvane_haplotypes <- function(x, ...) x$subjects

summary.tolvane_haplotypes <- function(object, n = 10L, ...) {
  n <- check_count(n, "n", lower = 1)
  s <- object$subjects[!is.na(object$subjects$pattern), ]
  structure(list(
    fit = object, leading = utils::head(object$haplotypes, n),
    phase = c(at_least_0.95 = mean(s$posterior >= 0.95), median = stats::median(s$posterior),
              lowest = min(s$posterior))
  ), class = "summary.tolvane_haplotypes")
}

print.summary.tolvane_haplotypes <- function(x, digits = 4L, ...) {
  fit <- x$fit
  cat(sprintf("Haplotypes of %s: %s (tolerance %s per subject)\n", plural(length(fit$markers), "marker"),
              stop_text(fit), format(fit$settings$tolerance)))
  cat(maximum_text(fit), "\n", sep = "")
  cat(sprintf("%s with genotypes (counted %s), %s without; %s, %s\n",
              plural(fit$n_subjects - fit$n_uninformative, "subject"),
              format(fit$n_counted, big.mark = ",", scientific = FALSE),
              format(fit$n_uninformative, big.mark = ",", scientific = FALSE), plural(fit$n_patterns, "distinct genotype"),
              plural(fit$n_pairs, "candidate pair")))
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
  leading$freq <- round(leading$freq, digits)
  print(leading, row.names = FALSE, ...)
  cat(sprintf(paste0("\nPhase: the most likely pair has posterior 0.95 or more for %.1f%% of the subjects",
                     " with genotypes;\nmedian posterior %s, lowest %s\n"),
              100 * x$phase[["at_least_0.95"]], format(x$phase[["median"]], digits = digits),
              format(x$phase[["lowest"]], digits = digits)))
  invisible(x)
}

# The most frequent haplotypes as bars, beside a grid of their alleles
# marker by marker, coloured by allele and written in as labels.
plot.tolvane_haplotypes <- function(x, n = 10L, main = "Leading haplotypes", ...) {
  n <- check_count(n, "n", lower = 1)
  shown <- utils::head(x$haplotypes, n)
  k <- nrow(shown)
  if (!k) stop("the fit reports no haplotypes to plot", call. = FALSE)
  m <- length(x$markers)
  values <- as.matrix(shown[x$markers])
  index <- vapply(seq_len(m), function(j) {
    if (x$format == "counts") as.integer(values[, j]) + 1L else match(values[, j], x$alleles[[j]])
  }, integer(k))
  index <- matrix(index, k)
  labels <- matrix(vapply(seq_len(m), function(j) x$alleles[[j]][index[, j]], character(k)), k)

  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  graphics::layout(matrix(1:2, 1L), widths = c(max(2, m / 4), max(2.5, m / 10)))
  cex_axis <- if (m > 30L) 0.6 else 0.8
  left <- max(graphics::strwidth(shown$label, units = "inches", cex = cex_axis)) / graphics::par("csi") + 1.5
  graphics::par(oma = c(0, 0, 2.5, 0), mar = c(5, left, 0.5, 0.5))
  palette <- grDevices::hcl.colors(max(index), "Set 2")
  graphics::image(seq_len(m), seq_len(k), t(index[k:1, , drop = FALSE]), col = palette,
                  breaks = seq_len(max(index) + 1L) - 0.5, axes = FALSE, xlab = "", ylab = "")
  graphics::axis(1, seq_len(m), x$markers, las = 2, cex.axis = cex_axis, tick = FALSE)
  graphics::axis(2, seq_len(k), rev(shown$label), las = 1, cex.axis = cex_axis, tick = FALSE)
  if (m <= 30L) graphics::text(col(labels), k + 1 - row(labels), labels, cex = 0.7)
  graphics::par(mar = c(5, 0.5, 0.5, 1), yaxs = "i")
  top <- max(shown$freq)
  graphics::barplot(rev(shown$freq), horiz = TRUE, space = 0, xlab = "frequency", ylim = c(0, k),
                    xlim = c(0, 1.3 * top), col = "grey70", border = "white", ...)
  graphics::text(rev(shown$freq), seq_len(k) - 0.5, formatC(rev(shown$freq), digits = 3, format = "f"),
                 pos = 4, cex = 0.7, xpd = TRUE)
  graphics::title(main, outer = TRUE)
  invisible(x)
}
