# Draws the pass benchmark: nanoseconds per row per pass against rows, log
# scales, one panel per number of haplotypes, one line per contender, and
# the logarithms alone that every pass must compute.
#   Rscript bench/plot_pass.R pass.csv pass.png
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 2L)
figures <- read.csv(args[1])
contenders <- c(plain = "black", shipped = "firebrick", floor = "steelblue", log = "darkgreen")
figures <- figures[figures$contender %in% names(contenders), ]
haps <- sort(unique(figures$n_haps))

png(args[2], width = 360 * length(haps), height = 400, res = 96)
par(mfrow = c(1, length(haps)), mar = c(4.5, 4.5, 3, 1))
for (h in haps) {
  panel <- figures[figures$n_haps == h, ]
  plot(range(panel$rows), range(figures$ns_per_row_pass), type = "n", log = "xy",
       xlab = "rows", ylab = "ns per row per pass", main = sprintf("%d haplotypes", h))
  for (who in names(contenders)) {
    line <- panel[panel$contender == who, ]
    line <- line[order(line$rows), ]
    lines(line$rows, line$ns_per_row_pass, type = "b", pch = 19, col = contenders[[who]])
  }
  legend("topright", legend = names(contenders), col = contenders, lty = 1, pch = 19, bty = "n")
}
invisible(dev.off())
cat("wrote", args[2], "\n")
