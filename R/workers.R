# future.apply's map, with the failure of workers that cannot load the
# package said as what it is. A package loaded from a private library
# (library(tolvane, lib.loc = )) is found by this session alone: the
# workers of a multisession plan or a PSOCK cluster start with the library
# paths of .libPaths() or R_LIBS as they were when the plan started them.
map_on_workers <- function(...) {
  tryCatch(future.apply::future_lapply(...), error = function(e) {
    message <- conditionMessage(e)
    # R's own words, and batchtools' for a job that cannot load it.
    missing <- grepl("there is no package called", message, fixed = TRUE) ||
      grepl("Failed to load packages", message, fixed = TRUE)
    if (!missing || !grepl("tolvane", message, fixed = TRUE)) {
      stop(e)
    }
    library <- normalizePath(dirname(find.package("tolvane", quiet = TRUE)), winslash = "/", mustWork = FALSE)
    shown <- if (length(library)) encodeString(library[1L], quote = "\"") else "\"<the library>\""
    stop(errorCondition(paste0(
      "the workers of the future plan cannot load tolvane (", encodeString(message, quote = "\""), "): ",
      "workers load packages from the library paths they start with, so the library that holds tolvane (",
      shown, ") must be on .libPaths() or in R_LIBS before the plan starts its workers: run ",
      ".libPaths(c(", shown, ", .libPaths())), then future::plan() again (or start R with R_LIBS set)"
    ), class = "tolvane_worker_error", parent = e))
  })
}
