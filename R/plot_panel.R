# Pieces shared by the plot methods.

# Text of the plots scaled to the device: the base size at about 12 points
# on a 480-pixel square (6.7 inches), growing with the device's size up to
# 1.5 times, so that the smallest text drawn (0.85 of it) is at least 10
# points on a 1200 x 800 device. 'din' in inches.
plot_text_size <- function(din = graphics::par("din")) {
  min(1.5, max(0.9, sqrt(din[1L] * din[2L]) / 11))
}

# The geometry of the last plot of each kind drawn (its layout, text size
# and axis ranges), kept so that it can be inspected after drawing.
last_plot <- new.env(parent = emptyenv())
record_plot <- function(kind, ...) assign(kind, list(...), envir = last_plot)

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

# Graphical parameters that par() documents as settable in a call to a
# plotting function (the read-only ones, such as "pin", are left out).
graphical_parameters <- c(
  "adj", "ann", "bg", "bty", "cex", "cex.axis", "cex.lab", "cex.main", "cex.sub", "col", "col.axis",
  "col.lab", "col.main", "col.sub", "crt", "family", "fg", "font", "font.axis", "font.lab", "font.main",
  "font.sub", "lab", "las", "lend", "lheight", "ljoin", "lmitre", "lty", "lwd", "mgp", "mkh", "pch",
  "srt", "tck", "tcl", "xaxp", "xaxs", "xaxt", "xpd", "yaxp", "yaxs", "yaxt", "ylbias"
)

# What a plot method passes on through '...' to a base plotting function:
# named arguments only, none that the method sets itself ('fixed'), each
# an argument of that function ('own') or a graphical parameter, and its
# colours checked, so that a mistake ends in the package's error instead
# of base R's "matched by multiple actual arguments" or a warning per
# panel that a name "is not a graphical parameter".
check_plot_dots <- function(dots, fixed, own) {
  if (!length(dots)) return(invisible(dots))
  given <- names(dots) %||% rep("", length(dots))
  if (!all(nzchar(given))) input_error("this plot method takes no further argument by position: name it")
  taken <- intersect(given, fixed)
  if (length(taken)) input_error("'%s' is set by this plot method and cannot be given", taken[1L])
  unknown <- setdiff(given, c(own, graphical_parameters))
  if (length(unknown)) {
    input_error("'%s' is neither an argument of this plot method nor a graphical parameter", unknown[1L])
  }
  for (arg in intersect(given, c("col", "bg", "fg", "col.axis", "col.lab", "col.main", "col.sub"))) {
    check_colours(dots[[arg]], arg, allow_na = TRUE)
  }
  invisible(dots)
}

barplot_arguments <- c("width", "space", "names.arg", "density", "angle", "col", "border", "sub",
                       "xlab", "ylab", "xlim", "ylim", "log", "axes", "axisnames", "cex.names",
                       "offset", "axis.lty")
