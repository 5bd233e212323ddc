# A pruned set along the markers: each dropped marker at its r^2 with the
# kept marker that dropped it, above the threshold line, and the kept
# markers as ticks along the bottom. The axis is the markers' positions on
# one chromosome, otherwise their numbers, with the chromosomes' bounds.
plot.tolvane_pruned <- function(x, main = NULL, ...) {
  main <- check_title(main)
  check_plot_dots(list(...), c("type", "xlab", "ylab", "ylim"), c("xlim", "sub", "axes", "frame.plot"))
  table <- pruned_table(x)
  chromosome <- table$chromosome
  along <- if (!is.null(table$position) && is.null(chromosome)) table$position else seq_along(table$marker)
  xlab <- if (identical(along, table$position)) "position" else "marker"
  title <- if (is.null(main)) {
    sprintf("LD pruning: %s of %s kept (r2 above %s dropped)", format(sum(table$kept), big.mark = ","),
            plural(length(table$kept), "marker"), format(attr(x, "r2")))
  } else main
  cex <- plot_text_size()
  old <- graphics::par(mar = c(4.2, 4.6, 3.2, 1))
  on.exit(graphics::par(old))
  # The legend goes in a strip above r2 = 1, where no point lies.
  graphics::plot(along, ifelse(table$kept, NA_real_, table$r2), ylim = c(0, 1.12), pch = 19, cex = 0.8 * cex,
                 col = grDevices::adjustcolor("firebrick", 0.75), xlab = xlab, ylab = expression(r^2 ~ "with the kept marker that dropped it"),
                 main = title, cex.main = 1.1 * cex, cex.lab = cex, cex.axis = 0.85 * cex, yaxt = "n", ...)
  graphics::axis(2, at = seq(0, 1, 0.2), cex.axis = 0.85 * cex, las = 1)
  graphics::abline(h = attr(x, "r2"), lty = 2, col = "grey40")
  if (any(table$kept)) graphics::rug(along[table$kept], col = "navy", ticksize = 0.04, lwd = 1.5)
  if (!is.null(chromosome)) {
    starts <- which(c(TRUE, chromosome[-1L] != chromosome[-length(chromosome)]))
    graphics::abline(v = starts[-1L] - 0.5, col = "grey70")
    graphics::mtext(chromosome[starts], side = 3, at = starts, adj = 0, line = 0.1, cex = 0.7 * cex, col = "grey40")
  }
  graphics::legend("top", c("dropped", "kept", "threshold"),
                   pch = c(19, NA, NA), lty = c(NA, 1, 2), col = c("firebrick", "navy", "grey40"),
                   bty = "n", cex = 0.8 * cex, horiz = TRUE)
  record_plot("pruned", x = along, kept = table$kept, r2 = table$r2, xlab = xlab)
  invisible(x)
}
