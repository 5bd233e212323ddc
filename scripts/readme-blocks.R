# Runs every ```r block of a Markdown file on its own, each in a fresh
# Rscript with the installed package, and checks the output it shows: the
# "#>" lines after an expression are the first lines that expression prints
# (a "#> ..." line ends what is shown). A block whose first line is
# "# needs your own files" is not run, only parsed. Prints what fails and
# closes with the count line
#   README blocks: N ran, K need your own files, F failed
# exiting non-zero when F > 0.
#   Rscript scripts/readme-blocks.R README.md
# (with R_LIBS naming the library that holds the package).
args <- commandArgs(trailingOnly = TRUE)

# In a block's own process: evaluate each expression, compare what it
# prints with the lines shown after it.
run_block <- function(path) {
  lines <- readLines(path, encoding = "UTF-8")
  shown <- grepl("^#>", lines)
  code <- lines
  code[shown] <- ""
  exprs <- parse(text = code, keep.source = TRUE)
  refs <- attr(exprs, "srcref")
  ends <- vapply(refs, function(r) r[3L], 0L)
  starts <- c(ends[-1L], length(lines) + 1L)
  for (k in seq_along(exprs)) {
    # The lines shown right after the expression, up to the next code line.
    after <- if (ends[k] < length(lines)) seq.int(ends[k] + 1L, length(lines)) else integer()
    stop_at <- which(!shown[after])[1L]
    if (!is.na(stop_at)) after <- after[seq_len(stop_at - 1L)]
    expected <- sub("^#> ?", "", lines[after])
    printed <- utils::capture.output({
      value <- withVisible(eval(exprs[[k]], globalenv()))
      if (value$visible) print(value$value)
    })
    if (!length(expected)) next
    cut <- which(grepl("^\\.\\.\\.", expected))[1L]
    if (!is.na(cut)) expected <- expected[seq_len(cut - 1L)]
    got <- sub("\\s+$", "", printed[seq_along(expected)])
    want <- sub("\\s+$", "", expected)
    bad <- which(is.na(got) | got != want)
    if (length(bad)) {
      i <- bad[1L]
      stop(sprintf("line %d of the block shows\n  %s\nbut the code printed\n  %s", after[i], want[i],
                   if (is.na(got[i])) "(nothing more)" else got[i]), call. = FALSE)
    }
  }
  invisible()
}

if (length(args) == 2L && args[1L] == "--block") {
  run_block(args[2L])
  quit(status = 0L)
}

if (length(args) != 1L) stop("usage: Rscript scripts/readme-blocks.R README.md")
text <- readLines(args[1L], encoding = "UTF-8")
opens <- which(text == "```r")
closes <- which(text == "```")
blocks <- lapply(opens, function(o) {
  c <- closes[closes > o][1L]
  list(line = o, code = text[seq.int(o + 1L, c - 1L)])
})
self <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
rscript <- file.path(R.home("bin"), "Rscript")
# The blocks run elsewhere: the library paths as absolute ones.
Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
ran <- skipped <- failed <- 0L
for (b in blocks) {
  if (length(b$code) && grepl("^# needs your own files", b$code[1L])) {
    # Not run, but it must still parse.
    skipped <- skipped + 1L
    parsed <- tryCatch(parse(text = b$code), error = identity)
    if (inherits(parsed, "error")) {
      failed <- failed + 1L
      cat(sprintf("README block at line %d does not parse: %s\n", b$line, conditionMessage(parsed)))
    }
    next
  }
  file <- tempfile(fileext = ".R")
  writeLines(b$code, file, useBytes = TRUE)
  dir <- tempfile("readme-block")
  dir.create(dir)
  # Each block in a directory of its own, where its plots go.
  home <- setwd(dir)
  out <- suppressWarnings(system2(rscript, c("--vanilla", shQuote(self), "--block", shQuote(file)),
                                  stdout = TRUE, stderr = TRUE))
  setwd(home)
  status <- if (is.null(attr(out, "status"))) 0L else attr(out, "status")
  ran <- ran + 1L
  if (status != 0L) {
    failed <- failed + 1L
    cat(sprintf("README block at line %d failed:\n%s\n", b$line, paste("  ", utils::tail(out, 8L), collapse = "\n")))
  }
  unlink(c(file, dir), recursive = TRUE)
}
cat(sprintf("README blocks: %d ran, %d need your own files, %d failed\n", ran, skipped, failed))
quit(status = if (failed) 1L else 0L)
