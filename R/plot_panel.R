# Pieces shared by the plot methods.

# A plot with nothing to draw: an empty panel that says why, its text
# shrunk to the panel's width if need be.
empty_panel <- function(why, main = NULL) {
  graphics::plot.new()
  graphics::box(col = "grey70")
  cex <- min(1, 0.9 / max(graphics::strwidth(why, "figure")) * diff(graphics::par("plt")[1:2]))
  graphics::text(0.5, 0.5, why, col = "grey30", cex = cex)
  if (!is.null(main)) graphics::title(main)
}

# A long message broken into lines that fit a panel.
wrap_text <- function(x, width = 50L) paste(strwrap(x, width), collapse = "\n")
