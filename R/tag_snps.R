# Greedy pairwise tagging (Carlson et al. 2004). A tag captures itself and
# every marker within 'distance' on its chromosome with r^2 >= r2. The
# markers of 'include' are tags first; then, repeatedly, the marker (not
# excluded) that captures the most markers not yet captured becomes a tag,
# ties to the higher mean r^2 over those it captures, then the earlier
# position, then the earlier column, until no marker can capture one more.
tag_snps <- function(genotypes, r2 = 0.8, positions = NULL, distance = Inf, include = NULL, exclude = NULL,
                     min_maf = 0, chromosome = NULL, ...) {
  r2 <- check_r2_threshold(r2)
  distance <- check_number(distance, "distance", lower = 0)
  min_maf <- check_number(min_maf, "min_maf", lower = 0)
  if (min_maf > 0.5) input_error("'min_maf' must be 0.5 or less, not %s", format(min_maf))
  src <- window_source(genotypes, list(...), "tag_snps")
  markers <- src$markers
  m <- length(markers)
  include <- window_markers(include, markers, "include")
  exclude <- window_markers(exclude, markers, "exclude")
  both <- intersect(include, exclude)
  if (length(both)) input_error("marker '%s' is in both 'include' and 'exclude'", markers[both[1L]])
  chrom <- window_chromosomes(chromosome, src)
  positions <- window_positions(positions, src, chrom$run,
                                need = if (is.finite(distance)) "a finite 'distance'")
  pairs <- window_pairs(src, function(x) x >= r2, distance = if (is.finite(distance)) distance,
                        positions = positions, run = chrom$run)
  maf <- pairs$maf
  eligible <- !is.na(maf) & maf > 0 & maf >= min_maf
  unfit <- include[!eligible[include]]
  if (length(unfit)) {
    input_warning("%s of 'include' %s monomorphic or below 'min_maf', so not a tag: %s", plural(length(unfit), "marker"),
                  if (length(unfit) == 1L) "is" else "are", paste0("'", markers[unfit], "'", collapse = ", "))
    include <- include[eligible[include]]
  }
  candidate <- eligible
  candidate[exclude] <- FALSE
  chosen <- tag_greedy(pairs$i, pairs$j, pairs$r2, eligible, candidate, include, positions)
  assigned <- tag_assign(pairs$i, pairs$j, pairs$r2, chosen, eligible)
  out <- data.frame(marker = markers, tag = markers[assigned$tag], r2 = assigned$r2, stringsAsFactors = FALSE)
  structure(out, class = c("tolvane_tags", "data.frame"), tags = markers[chosen], r2 = r2, distance = distance)
}

print.tolvane_tags <- function(x, n = 10L, ...) {
  n <- check_shown(n)
  check_print_dots(list(...))
  tags <- attr(x, "tags")
  if (is.null(tags)) {
    # Rows or columns taken out of the result keep no settings to report.
    print(as_plain_frame(x), ...)
    return(invisible(x))
  }
  distance <- attr(x, "distance")
  reach <- if (is.finite(distance)) sprintf("within %s bp", format(distance, scientific = FALSE, big.mark = ","))
           else "at any distance"
  captured <- sum(!is.na(x$tag))
  cat(sprintf("Tag SNPs: %s capture %d of %s (r2 >= %s %s)%s\n", plural(length(tags), "tag"), captured,
              plural(nrow(x), "marker"), format(attr(x, "r2")), reach,
              if (captured < nrow(x)) sprintf("; %d uncaptured (monomorphic, or below 'min_maf')", nrow(x) - captured)
              else ""))
  shown <- utils::head(tags, n)
  if (length(shown)) cat("Tags:", shown, if (length(tags) > n) "...\n" else "\n")
  cat("Each marker's tag and their r2:\n")
  print(utils::head(as_plain_frame(x), n), row.names = FALSE, digits = 4L)
  if (nrow(x) > n) cat(more_text(nrow(x) - n, "marker"))
  invisible(x)
}

as.data.frame.tolvane_tags <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_no_dots(list(...))
  out <- as_plain_frame(x, row.names)
  out$is_tag <- out$marker %in% (attr(x, "tags") %||% out$tag)
  out
}

# The captures as directed edges, tag to captured, sorted by tag and then
# captured marker: each candidate captures itself (r^2 1) and its eligible
# partners. Returns the tags in the order they are chosen.
tag_greedy <- function(i, j, r2, eligible, candidate, include, positions) {
  m <- length(eligible)
  both <- eligible[i] & eligible[j]
  i <- i[both]
  j <- j[both]
  r2 <- r2[both]
  self <- which(candidate)
  from <- c(i[candidate[i]], j[candidate[j]], self)
  to <- c(j[candidate[i]], i[candidate[j]], self)
  r <- c(r2[candidate[i]], r2[candidate[j]], rep(1, length(self)))
  o <- order(from, to)
  from <- from[o]
  to <- to[o]
  r <- r[o]
  from_start <- c(0L, cumsum(tabulate(from, m)))
  # The same edges by captured marker, for the counts to lower.
  by_to <- order(to)
  to_from <- from[by_to]
  to_n <- tabulate(to, m)
  to_start <- c(0L, cumsum(to_n))
  captured <- logical(m)
  captures <- function(t) to[from_start[t] + seq_len(from_start[t + 1L] - from_start[t])]
  for (t in include) captured[captures(t)] <- TRUE
  captured[include] <- TRUE
  count <- tabulate(from[!captured[to]], m)
  count[include] <- 0L
  chosen <- integer(m)
  n_chosen <- length(include)
  chosen[seq_along(include)] <- include
  tie_position <- if (is.null(positions)) double(m) else positions
  repeat {
    top <- max(0L, count)
    if (top == 0L) break
    # The markers that capture 'top': their means are fixed while their
    # count stays at the top, since any capture among theirs lowers it.
    live <- which(count[from] == top & !captured[to])
    sums <- rowsum(r[live], from[live], reorder = TRUE)
    level <- as.integer(rownames(sums))
    mean_r2 <- sums[, 1L] / top
    level <- level[order(-mean_r2, tie_position[level], level)]
    for (t in level) {
      if (count[t] != top) next
      new <- captures(t)
      new <- new[!captured[new]]
      captured[new] <- TRUE
      n_chosen <- n_chosen + 1L
      chosen[n_chosen] <- t
      reach <- to_from[sequence(to_n[new], from = to_start[new] + 1L)]
      hit <- unique(reach)
      count[hit] <- count[hit] - tabulate(match(reach, hit), length(hit))
    }
  }
  chosen[seq_len(n_chosen)]
}

# Each marker's tag: itself for a tag (r^2 1); otherwise the tag of the
# highest r^2 among those that capture it, ties to the one chosen first; NA
# where no tag captures it. Only eligible markers capture or are captured.
tag_assign <- function(i, j, r2, chosen, eligible) {
  m <- length(eligible)
  both <- eligible[i] & eligible[j]
  i <- i[both]
  j <- j[both]
  r2 <- r2[both]
  order_chosen <- rep(NA_integer_, m)
  order_chosen[chosen] <- seq_along(chosen)
  from <- c(i, j)
  to <- c(j, i)
  r <- c(r2, r2)
  e <- which(!is.na(order_chosen[from]) & is.na(order_chosen[to]))
  e <- e[order(to[e], -r[e], order_chosen[from[e]])]
  e <- e[!duplicated(to[e])]
  tag <- rep(NA_integer_, m)
  best <- rep(NA_real_, m)
  tag[to[e]] <- from[e]
  best[to[e]] <- r[e]
  tag[chosen] <- chosen
  best[chosen] <- 1
  list(tag = tag, r2 = best)
}
