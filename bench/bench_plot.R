# The LD heatmap against its floor, measured in the same run: a bare
# polygon() of the same diamonds, one call, filled with one colour, on the
# same device (png, 1200 x 800). Cases: all pairs of 1,000 markers
# (499,500 diamonds) and max_lag = 10 on 1,000 markers (in rows), with and
# without their haplotype blocks. Target: the plot of all pairs within 2
# times its floor; a band's few diamonds leave its plot to the fixed cost
# of the top edges, labels and keys (under 0.1 s). Medians of 3 runs.
#   Rscript bench/bench_plot.R [--quick]
# With --quick, 300 markers, once. The package comes from ./lib (make
# install), or from the library named by TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
ns <- asNamespace("tolvane")
source("bench/helpers.R")
runs <- if (quick) 1L else 3L
m <- if (quick) 300L else 1000L

# Each marker copies the previous one in a random half of the subjects.
set.seed(3)
n <- 400L
x <- matrix(rbinom(n * m, 2L, rep(runif(m, 0.1, 0.9), each = n)), n, m)
for (k in seq_len(m)[-1L]) {
  copy <- runif(n) < 0.6
  x[copy, k] <- x[copy, k - 1L]
}
colnames(x) <- sprintf("m%04d", seq_len(m))
positions <- cumsum(sample(1000:20000, m, replace = TRUE))

on_device <- function(f) {
  file <- tempfile(fileext = ".png")
  function() {
    grDevices::png(file, width = 1200, height = 800)
    on.exit({
      grDevices::dev.off()
      unlink(file)
    })
    f()
  }
}
floor_of <- function(result) {
  markers <- attr(result, "markers")
  d <- ns$ld_diamonds(match(result$marker1, markers), match(result$marker2, markers))
  on_device(function() {
    graphics::plot.new()
    graphics::plot.window(range(d$x, na.rm = TRUE), range(d$y, na.rm = TRUE))
    graphics::polygon(d$x, d$y, col = "red", border = NA)
  })
}

all_pairs <- ld(x, positions = positions)
band <- ld(x, max_lag = 10, positions = positions)
blocks <- ld_blocks(all_pairs, genotypes = x)
cases <- list(
  list(name = sprintf("all pairs, %d markers", m), result = all_pairs, blocks = NULL),
  list(name = sprintf("all pairs, %d markers, blocks", m), result = all_pairs, blocks = blocks),
  list(name = sprintf("max_lag 10, %d markers", m), result = band, blocks = NULL),
  list(name = sprintf("max_lag 10, %d markers, blocks", m), result = band, blocks = blocks)
)
cat(sprintf("LD heatmap on a 1200 x 800 png, medians of %d run%s (seconds)\n", runs, if (runs > 1L) "s" else ""))
cat(sprintf("%-34s %9s %9s %9s %7s\n", "case", "diamonds", "plot", "floor", "ratio"))
for (case in cases) {
  plot_time <- median_time(on_device(function() plot(case$result, blocks = case$blocks)), runs)
  floor_time <- median_time(floor_of(case$result), runs)
  cat(sprintf("%-34s %9d %9.3f %9.3f %7.2f\n", case$name, nrow(case$result), plot_time, floor_time,
              plot_time / floor_time))
}
