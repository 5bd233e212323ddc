# Pieces shared by the plot methods.

# A plot with nothing to draw: an empty panel that says why.
empty_panel <- function(why, main = NULL) {
  graphics::plot.new()
  graphics::box(col = "grey70")
  graphics::text(0.5, 0.5, why, col = "grey30")
  if (!is.null(main)) graphics::title(main)
}

# A long message broken into lines that fit a panel.
wrap_text <- function(x, width = 60L) paste(strwrap(x, width), collapse = "\n")
