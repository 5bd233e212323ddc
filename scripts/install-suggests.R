# Installs every package that DESCRIPTION suggests and this R lacks, so that
# the optional parts of the tests and the vignette run. The Makefile installs
# those that Debian packages beforehand (with their compiled dependencies);
# what is still missing here comes from the repository R is configured with,
# into the first library on R's path.
fields <- read.dcf("DESCRIPTION", fields = c("Suggests", "Imports"))
wanted <- unlist(strsplit(fields[, c("Suggests", "Imports")], ","))
wanted <- trimws(sub("\\(.*", "", wanted))
wanted <- setdiff(wanted[nzchar(wanted)], c("graphics", "grDevices", "methods", "stats", "utils", "tools", "parallel"))
missing <- wanted[!vapply(wanted, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing)) {
  message("installing from CRAN: ", paste(missing, collapse = ", "))
  utils::install.packages(missing, lib = .libPaths()[1], quiet = TRUE)
  still <- missing[!vapply(missing, requireNamespace, logical(1), quietly = TRUE)]
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
}
