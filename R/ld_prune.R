# LD pruning: markers taken in order of priority (highest first), each
# kept when its r^2 with every marker already kept within the window is at
# most the threshold. Only the pairs above the threshold can drop a marker,
# so only they are kept from the blocks that ld() counts.
ld_prune <- function(genotypes, window = 50, r2 = 0.2, by = c("markers", "distance"), positions = NULL,
                     priority = NULL, chromosome = NULL, ...) {
  by <- match_choice(by, "by", c("markers", "distance"))
  if (by == "distance" && missing(window)) {
    input_error("'window' has no default with by = \"distance\": give it in base pairs, for instance window = 250e3")
  }
  if (!is.numeric(window) || length(window) != 1L) {
    input_error("'window' must be a single number, not %s", value_text(window))
  }
  if (by == "markers") {
    window <- check_whole(window, "window", lower = 1)
  } else {
    window <- check_number(window, "window", lower = 0)
  }
  r2 <- check_r2_threshold(r2)
  src <- window_source(genotypes, list(...), "ld_prune")
  markers <- src$markers
  m <- length(markers)
  chrom <- window_chromosomes(chromosome, src)
  positions <- window_positions(positions, src, chrom$run,
                                need = if (by == "distance") "a window by distance")
  prio <- if (!is.null(priority)) prune_priority(priority, markers)
  above <- function(x) x > r2
  pairs <- if (by == "markers") {
    window_pairs(src, above, lag = window - 1L, positions = positions, run = chrom$run,
                 distance = NULL, limit = "'window'")
  } else {
    window_pairs(src, above, distance = window, positions = positions, run = chrom$run, limit = "'window'")
  }
  if (is.null(prio)) prio <- pairs$maf
  taken <- prune_order(prio, positions)
  result <- prune_greedy(pairs$i, pairs$j, pairs$r2, taken)
  kept <- result$kept
  dropped <- data.frame(marker = markers[!kept], by = markers[result$by[!kept]], r2 = result$r2[!kept],
                        stringsAsFactors = FALSE)
  structure(markers[kept], class = "tolvane_pruned", dropped = dropped, n_markers = m, window = window,
            by = by, r2 = r2, markers = markers, positions = positions, chromosome = chrom$label)
}

# A user's priority: numeric, one per marker (named by marker, or in the
# order of the columns); NaN counts as NA, and NA is taken last.
prune_priority <- function(priority, markers) {
  if (!is.numeric(priority) || is.object(priority)) {
    input_error("'priority' must be numeric, not %s", class(priority)[1L])
  }
  values <- as.double(marker_values(priority, markers, "priority", partial = TRUE)$values)
  values[is.nan(values)] <- NA_real_
  values
}

# The order markers are taken in: priority from the highest, NA last, ties
# by position and then by column (the earlier first).
prune_order <- function(priority, positions) {
  m <- length(priority)
  key <- -priority
  key[is.nan(key)] <- NA_real_
  if (is.null(positions)) order(key, seq_len(m), na.last = TRUE)
  else order(key, positions, seq_len(m), na.last = TRUE)
}

# The greedy loop over the pairs above the threshold (i, j, r2): 'taken'
# lists the markers in the order they are taken. A marker with no such pair
# with one taken before it is kept; the others are decided in order, each
# kept when none of its partners taken before it was kept. A dropped
# marker's 'by' is the kept one taken first among those that drop it.
prune_greedy <- function(i, j, r2, taken) {
  m <- length(taken)
  rank <- integer(m)
  rank[taken] <- seq_len(m)
  swap <- rank[i] > rank[j]
  early <- ifelse(swap, j, i)
  late <- ifelse(swap, i, j)
  o <- order(rank[late], rank[early])
  early <- early[o]
  late <- late[o]
  r2 <- r2[o]
  kept <- rep.int(TRUE, m)
  if (length(late)) {
    bounds <- c(0L, cumsum(rle(late)$lengths))
    decide <- late[bounds[-1L]]
    for (k in seq_along(decide)) {
      kept[decide[k]] <- !any(kept[early[(bounds[k] + 1L):bounds[k + 1L]]])
    }
  }
  by <- rep(NA_integer_, m)
  by_r2 <- rep(NA_real_, m)
  cause <- which(kept[early] & !kept[late])
  cause <- cause[!duplicated(late[cause])]
  by[late[cause]] <- early[cause]
  by_r2[late[cause]] <- r2[cause]
  list(kept = kept, by = by, r2 = by_r2)
}

print.tolvane_pruned <- function(x, n = 10L, ...) {
  n <- check_shown(n)
  check_print_dots(list(...))
  window <- attr(x, "window")
  reach <- if (identical(attr(x, "by"), "markers")) plural(window, "marker")
    else sprintf("%s bp", format(window, scientific = FALSE, big.mark = ","))
  dropped <- attr(x, "dropped")
  cat(sprintf("LD pruning: %s of %s kept, %d dropped (r2 above %s within %s)\n",
              format(length(x), big.mark = ","), plural(attr(x, "n_markers"), "marker"), nrow(dropped),
              format(attr(x, "r2")), reach), sep = "")
  shown <- unclass(x)[seq_len(min(n, length(x)))]
  attributes(shown) <- NULL
  if (length(shown)) {
    cat("Kept:", shown)
    cat(if (length(x) > length(shown)) " ...\n" else "\n")
  }
  if (nrow(dropped)) {
    cat("Dropped (by the kept marker, and their r2):\n")
    print(utils::head(dropped, n), digits = 4L, row.names = FALSE)
    if (nrow(dropped) > n) cat(more_text(nrow(dropped) - n, "dropped marker"))
  }
  invisible(x)
}

# Every marker of the set in its order: kept or not, and for a dropped one
# the kept marker whose r^2 with it dropped it.
pruned_table <- function(x) {
  markers <- attr(x, "markers")
  dropped <- attr(x, "dropped")
  if (is.null(markers) || is.null(dropped)) {
    input_error("'x' has lost the attributes of a result of ld_prune(); prune the genotypes again")
  }
  at <- match(markers, dropped$marker)
  out <- list(marker = markers)
  if (!is.null(attr(x, "chromosome"))) out$chromosome <- attr(x, "chromosome")
  if (!is.null(attr(x, "positions"))) out$position <- attr(x, "positions")
  c(out, list(kept = is.na(at), by = dropped$by[at], r2 = dropped$r2[at]))
}

as.data.frame.tolvane_pruned <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_no_dots(list(...))
  as_plain_frame(pruned_table(x), row.names)
}
