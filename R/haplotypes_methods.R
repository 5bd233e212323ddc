# Methods of a genotype fit ("tolvane_haplotypes").

print.tolvane_haplotypes <- function(x, n = 10L, digits = 4L, ...) {
  cat(sprintf("Haplotypes of %s: %s (tolerance %s per subject)\n", plural(length(x$markers), "marker"),
              stop_text(x), format(x$settings$tolerance)))
  left_out <- if (x$n_uninformative) sprintf(" (%s without genotypes left out)", format(x$n_uninformative, big.mark = ",")) else ""
  cat(sprintf("%s%s, %s, %s; log-likelihood %s\n", plural(x$n_subjects, "subject"), left_out,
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

approximation_text <- function(x) {
  sprintf(paste0("Approximate (progressive insertion, blocks of %d markers, min_freq %s): pruning dropped",
                 " %.3g of the posterior mass;\nthe log-likelihood covers the retained pairs only (a lower bound)"),
          x$settings$block_size, format(x$settings$min_freq), x$dropped_mass)
}

coef.tolvane_haplotypes <- function(object, ...) stats::setNames(object$haplotypes$freq, object$haplotypes$label)

nobs.tolvane_haplotypes <- function(object, ...) object$n_counted

# df: the haplotypes reported, less one, since the frequencies add up to 1.
logLik.tolvane_haplotypes <- function(object, ...) {
  if (object$approximate) {
    warning("the fit is approximate: its log-likelihood covers the retained pairs only, a lower bound",
            call. = FALSE)
  }
  structure(object$loglik, df = nrow(object$haplotypes) - 1L, nobs = nobs(object), class = "logLik")
}

most_likely_pairs.tolvane_haplotypes <- function(x, ...) x$subjects

summary.tolvane_haplotypes <- function(object, n = 10L, ...) {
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
  cat(sprintf("%s with genotypes (counted %s), %s without; %s, %s\n",
              plural(fit$n_subjects - fit$n_uninformative, "subject"), format(fit$n_counted, big.mark = ","),
              format(fit$n_uninformative, big.mark = ","), plural(fit$n_patterns, "distinct genotype"),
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
# marker by marker.
plot.tolvane_haplotypes <- function(x, n = 10L, main = "Leading haplotypes", ...) {
  shown <- utils::head(x$haplotypes, n)
  k <- nrow(shown)
  if (!k) stop("the fit reports no haplotypes to plot", call. = FALSE)
  alleles <- as.matrix(shown[x$markers])
  codes <- matrix(match(alleles, sort(unique(as.vector(alleles)))), k)
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  graphics::layout(matrix(1:2, 1L), widths = c(max(2, length(x$markers) / 4), 2))
  graphics::par(mar = c(5, 8, 4, 0.5))
  palette <- grDevices::hcl.colors(max(codes), "Set 2")
  graphics::image(seq_along(x$markers), seq_len(k), t(codes[k:1, , drop = FALSE]), col = palette,
                  axes = FALSE, xlab = "", ylab = "", main = main)
  graphics::axis(1, seq_along(x$markers), x$markers, las = 2, cex.axis = 0.8, tick = FALSE)
  graphics::axis(2, seq_len(k), rev(shown$label), las = 1, cex.axis = 0.8, tick = FALSE)
  if (length(x$markers) <= 30L) graphics::text(col(alleles), k + 1 - row(alleles), alleles, cex = 0.7)
  graphics::par(mar = c(5, 0.5, 4, 1), yaxs = "i")
  graphics::barplot(rev(shown$freq), horiz = TRUE, space = 0, xlab = "frequency", ylim = c(0, k),
                    col = "grey70", border = "white", ...)
  invisible(x)
}
