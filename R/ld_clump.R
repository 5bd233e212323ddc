# Clumping by p-value: index markers in ascending p (ties by position,
# then column) with p <= p1 and not yet in a clump each take the markers
# not yet in a clump within 'distance' on their chromosome with p <= p2
# and r^2 >= r2 with the index. Only markers with p <= max(p1, p2) can be
# an index or a member, so only their pairs are counted.
ld_clump <- function(genotypes, p_values, positions = NULL, p1 = 5e-8, p2 = 0.01, r2 = 0.1,
                     distance = 250e3, chromosome = NULL, ...) {
  p1 <- check_probability(p1, "p1")
  p2 <- check_probability(p2, "p2")
  r2 <- check_r2_threshold(r2)
  distance <- check_number(distance, "distance", lower = 0)
  src <- window_source(genotypes, list(...), "ld_clump")
  markers <- src$markers
  chrom <- window_chromosomes(chromosome, src)
  positions <- window_positions(positions, src, chrom$run, need = "ld_clump()")
  p <- clump_p_values(p_values, markers)
  cols <- which(!is.na(p) & p <= max(p1, p2))
  pairs <- window_pairs(src, function(x) x >= r2, distance = if (is.finite(distance)) distance,
                        positions = positions, run = chrom$run, cols = cols)
  # Partners of each marker, both ways, in column order.
  from <- c(pairs$i, pairs$j)
  to <- c(pairs$j, pairs$i)
  o <- order(from, to)
  from <- from[o]
  to <- to[o]
  start <- c(0L, cumsum(tabulate(from, length(markers))))
  index <- cols[p[cols] <= p1]
  index <- index[order(p[index], positions[index], index)]
  in_clump <- logical(length(markers))
  chosen <- integer()
  members <- list()
  for (x in index) {
    if (in_clump[x]) next
    near <- to[start[x] + seq_len(start[x + 1L] - start[x])]
    near <- near[!in_clump[near] & p[near] <= p2]
    in_clump[c(x, near)] <- TRUE
    chosen <- c(chosen, x)
    members[[length(members) + 1L]] <- near
  }
  span <- vapply(seq_along(chosen), function(k) range(positions[c(chosen[k], members[[k]])]), c(0, 0))
  out <- data.frame(index = markers[chosen], stringsAsFactors = FALSE)
  if (!is.null(chrom$label)) out$chromosome <- chrom$label[chosen]
  out$p <- p[chosen]
  out$members <- lapply(members, function(k) markers[k])
  out$n_members <- lengths(members)
  out$first <- span[1L, ]
  out$last <- span[2L, ]
  structure(out, class = c("tolvane_clumps", "data.frame"), p1 = p1, p2 = p2, r2 = r2, distance = distance,
            n_markers = length(markers))
}

print.tolvane_clumps <- function(x, n = 10L, ...) {
  n <- check_shown(n)
  check_print_dots(list(...))
  if (is.null(attr(x, "p1"))) {
    # Rows or columns taken out of the result keep no settings to report.
    print(as_plain_frame(x), ...)
    return(invisible(x))
  }
  distance <- attr(x, "distance")
  reach <- if (is.finite(distance)) sprintf("within %s bp", format(distance, scientific = FALSE, big.mark = ","))
           else "at any distance"
  cat(sprintf("LD clumping: %s of %s, index p <= %s; members p <= %s with r2 >= %s %s%s\n",
              plural(nrow(x), "clump"), plural(attr(x, "n_markers"), "marker"), format(attr(x, "p1")),
              format(attr(x, "p2")), format(attr(x, "r2")), reach,
              if ("chromosome" %in% names(x)) " on the index's chromosome" else ""))
  if (!nrow(x)) {
    cat("No marker has p <= p1 to start a clump\n")
    return(invisible(x))
  }
  cat(sprintf("%s in clumps: %d index markers and %d members\n", plural(nrow(x) + sum(x$n_members), "marker"), nrow(x), sum(x$n_members)))
  shown <- as_plain_frame(x[seq_len(min(n, nrow(x))), , drop = FALSE])
  shown$members <- vapply(shown$members, function(k) {
    text <- paste(utils::head(k, 3L), collapse = ", ")
    if (length(k) > 3L) paste0(text, ", ...") else text
  }, "")
  shown$p <- format.pval(shown$p, digits = 3L)
  print(shown, row.names = FALSE, digits = 4L)
  if (nrow(x) > n) cat(more_text(nrow(x) - n, "clump"))
  invisible(x)
}

# The clumps as a plain data frame, the members a list column.
as.data.frame.tolvane_clumps <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_no_dots(list(...))
  as_plain_frame(x, row.names)
}

check_probability <- function(x, arg) {
  x <- check_number(x, arg, lower = 0)
  if (x > 1) input_error("'%s' must be 1 or less, not %s", arg, format(x))
  x
}

# p-values named by marker (markers without one get NA) or in the order of
# the columns; each NA or from 0 to 1.
clump_p_values <- function(p_values, markers) {
  if (!is.numeric(p_values) || is.object(p_values)) {
    input_error("'p_values' must be numeric, not %s", class(p_values)[1L])
  }
  matched <- marker_values(p_values, markers, "p_values", partial = TRUE)
  p <- as.double(matched$values)
  bad <- !is.na(p) & (p < 0 | p > 1)
  if (any(bad)) {
    j <- first_bad(bad)
    input_error("'p_values' must lie in 0..1 or be NA; element %d (marker '%s') is %s", matched$at[j],
                markers[j], format(p[j]))
  }
  p[is.nan(p)] <- NA_real_
  p
}
