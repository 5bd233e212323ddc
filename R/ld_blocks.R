# Haplotype blocks by the confidence-bound method of Gabriel et al. (2002).
# Each pair of markers is in strong LD (5% bound of |D'| at least
# strong_lower and 95% bound at least strong_upper), shows strong evidence
# of historical recombination (95% bound below recombination_upper), or is
# uninformative. A block is a run of markers a..b whose outer pair (a, b)
# is in strong LD and in which the pairs in strong LD make at least
# min_strong of the informative pairs. Candidates (every pair in strong LD)
# are taken longest first, and one is kept when it passes and overlaps no
# block kept before.
ld_blocks <- function(x, method = "gabriel", genotypes = NULL, strong_lower = 0.7,
                      strong_upper = 0.98, recombination_upper = 0.9, min_strong = 0.95, ...) {
  if (missing(x)) input_error("give 'x', a result of ld() whose pairs ld_blocks() groups into blocks")
  layout <- check_ld_result(x)
  match_choice(method, "method", "gabriel")
  thresholds <- check_gabriel_thresholds(strong_lower, strong_upper, recombination_upper, min_strong)
  markers <- layout$markers
  i <- layout$i
  j <- layout$j
  bounds <- if (all(c("Dprime_05", "Dprime_95") %in% names(x))) {
    check_gabriel_bounds(x$Dprime_05, x$Dprime_95)
  } else {
    ld_bounds_of(x, i, j, genotypes, list(...))
  }
  class <- ld_pair_class(bounds$Dprime_05, bounds$Dprime_95, thresholds)
  pairs <- x
  pairs[c("Dprime_05", "Dprime_95")] <- bounds
  pairs$class <- class
  found <- gabriel_blocks(i, j, class, length(markers), attr(x, "positions"), thresholds[["min_strong"]])
  positions <- attr(x, "positions")
  out <- data.frame(
    first = markers[found$a], last = markers[found$b],
    start = if (is.null(positions)) rep(NA_real_, length(found$a)) else positions[found$a],
    end = if (is.null(positions)) rep(NA_real_, length(found$b)) else positions[found$b],
    n_markers = found$b - found$a + 1L, informative = found$strong + found$recombination,
    strong = found$strong, share = found$strong / (found$strong + found$recombination),
    stringsAsFactors = FALSE
  )
  structure(out, class = c("tolvane_ld_blocks", "data.frame"), pairs = pairs,
            thresholds = thresholds, markers = markers)
}

# Bounds of |D'| held in an ld() result (columns Dprime_05, Dprime_95): a
# number per pair in [0, 1] or NA (both NA together), the lower at most
# the upper.
check_gabriel_bounds <- function(lower, upper) {
  n <- length(lower)
  for (arg in c("Dprime_05", "Dprime_95")) {
    v <- if (arg == "Dprime_05") lower else upper
    if (!is.numeric(v) || length(v) != n) {
      input_error("'x$%s' must hold a bound of |D'| per pair, not %s", arg,
                  if (is.numeric(v)) sprintf("%d numbers for %d pairs", length(v), n)
                  else sprintf("values of class %s", class(v)[1L]))
    }
    bad <- !is.na(v) & !(v >= 0 & v <= 1)
    if (any(bad)) {
      k <- which(bad)[1L]
      input_error("'x$%s' must lie between 0 and 1 or be NA, but row %d holds %s", arg, k, format(v[k]))
    }
  }
  bad <- xor(is.na(lower), is.na(upper)) | (!is.na(lower) & !is.na(upper) & lower > upper)
  if (any(bad)) {
    k <- which(bad)[1L]
    input_error("row %d of 'x' has bounds of |D'| %s (Dprime_05) and %s (Dprime_95), which do not make an interval",
                k, format(lower[k]), format(upper[k]))
  }
  list(Dprime_05 = as.double(lower), Dprime_95 = as.double(upper))
}

check_gabriel_thresholds <- function(strong_lower, strong_upper, recombination_upper, min_strong) {
  t <- list(strong_lower = strong_lower, strong_upper = strong_upper,
            recombination_upper = recombination_upper, min_strong = min_strong)
  for (arg in names(t)) {
    v <- check_number(t[[arg]], arg)
    if (v < 0 || v > 1) input_error("'%s' must lie between 0 and 1, not %s", arg, format(v))
  }
  if (strong_lower > strong_upper) {
    input_error("'strong_lower' (%s) must not exceed 'strong_upper' (%s)", format(strong_lower),
                format(strong_upper))
  }
  if (recombination_upper > strong_upper) {
    input_error(paste("'recombination_upper' (%s) must not exceed 'strong_upper' (%s):",
                      "a pair would be both in strong LD and recombined"),
                format(recombination_upper), format(strong_upper))
  }
  unlist(t)
}

# The bounds of x's pairs from the genotypes it was computed from, read as
# ld() reads them ('format', 'alleles', 'count' in 'read').
ld_bounds_of <- function(x, i, j, genotypes, read) {
  if (is.null(genotypes)) {
    input_error(paste("'x' holds no bounds of |D'| (columns Dprime_05 and Dprime_95):",
                      "give 'genotypes', the genotypes ld() was given"))
  }
  # Haploid subjects take the likelihood of ld_ploidy.R.
  if ("ploidy" %in% names(read)) {
    bounds <- ld_ploidy_bounds(x, i, j, genotypes, read)
    if (!is.null(bounds)) return(bounds)
    read$ploidy <- NULL
  }
  unknown <- setdiff(names(read), c("format", "alleles", "count", "markers", "region", "samples"))
  if (length(unknown) || (length(read) && is.null(names(read))) || any(names(read) == "")) {
    input_error(paste("ld_blocks() passes on only 'format', 'alleles' and 'count', not %s (and, for a genotype",
                      "file, its 'markers', 'region' and 'samples')"),
                if (length(unknown)) sprintf("'%s'", unknown[1L]) else "an unnamed argument")
  }
  if (is_genotype_path(genotypes)) {
    block <- file_table(genotypes, read)
    genotypes <- block$genotypes
    read <- block$dots
  }
  geno <- ld_genotypes(genotypes, read$format %||% "auto", read$alleles, read$count)
  last <- pair_reach(geno, x, i, j)
  weight <- if (any(geno$count != 1L)) as.double(geno$count)
  pairs <- ld_pairs_native(geno$counts, last, weight, sums = TRUE)
  at <- match(paste(i, j), paste(pairs$marker1, pairs$marker2))
  sums <- ld_pair_sums(pairs$n[at], pairs$count1[at], pairs$count2[at], pairs$product[at], pairs$h[at])
  ld_gabriel_bounds(sums, pairs$D[at])
}

marker_list_text <- function(markers) {
  shown <- paste(sprintf("'%s'", utils::head(markers, 3L)), collapse = ", ")
  if (length(markers) > 3L) shown <- sprintf("%s, ... (%d)", shown, length(markers))
  shown
}

# "strong", "recombination" or "uninformative" per pair (NA bounds: a
# monomorphic marker, or no subject typed at both).
ld_pair_class <- function(lower, upper, thresholds) {
  strong <- !is.na(upper) & lower >= thresholds[["strong_lower"]] & upper >= thresholds[["strong_upper"]]
  recombination <- !is.na(upper) & upper < thresholds[["recombination_upper"]]
  factor(ifelse(strong, "strong", ifelse(recombination, "recombination", "uninformative")),
         levels = c("strong", "recombination", "uninformative"))
}

# The blocks of m markers given the class of each pair (i, j), i < j: the
# first and last marker of each, with its counts of pairs in strong LD and
# with evidence of recombination. The counts over every run a..b come from
# band matrices of m rows and one column per lag d: C[i, d] counts the
# pairs (i, i + 1..i + d) of a class, and the pairs within a..b are
# sum over k = 1..b - a of C[b - k, k], a cumulative sum along the
# anti-diagonal that ends in row b.
gabriel_blocks <- function(i, j, class, m, positions, min_strong) {
  none <- list(a = integer(0), b = integer(0), strong = integer(0), recombination = integer(0))
  strong <- class == "strong"
  if (!any(strong)) return(none)
  lag <- j - i
  width <- max(lag)
  within <- function(which) {
    band <- matrix(0L, m, width)
    band[cbind(i[which], lag[which])] <- 1L
    for (d in seq_len(width)[-1L]) band[, d] <- band[, d - 1L] + band[, d]
    # diagonal[b, k] = band[b - k, k]; then cumulative over k.
    diagonal <- matrix(0L, m, width)
    for (k in seq_len(width)) diagonal[(k + 1L):m, k] <- band[seq_len(m - k), k]
    for (k in seq_len(width)[-1L]) diagonal[, k] <- diagonal[, k - 1L] + diagonal[, k]
    diagonal
  }
  n_strong <- within(strong)
  n_recombination <- within(class == "recombination")
  a <- i[strong]
  b <- j[strong]
  s <- n_strong[cbind(b, b - a)]
  r <- n_recombination[cbind(b, b - a)]
  span <- if (is.null(positions)) b - a else positions[b] - positions[a]
  order <- order(-span, -(b - a), a)
  passes <- order[s[order] / (s[order] + r[order]) >= min_strong]
  used <- logical(m)
  kept <- integer(0)
  for (k in passes) {
    if (!any(used[a[k]:b[k]])) {
      used[a[k]:b[k]] <- TRUE
      kept <- c(kept, k)
    }
  }
  kept <- kept[order(a[kept])]
  list(a = a[kept], b = b[kept], strong = s[kept], recombination = r[kept])
}

print.tolvane_ld_blocks <- function(x, ...) {
  check_no_dots(list(...))
  t <- attr(x, "thresholds")
  covered <- sum(x$n_markers)
  cat(sprintf("Haplotype blocks (Gabriel et al. 2002): %s covering %d of %d markers\n",
              sprintf(ngettext(nrow(x), "%d block", "%d blocks"), nrow(x)), covered,
              length(attr(x, "markers"))))
  cat(sprintf(paste0("Strong LD: 5%% and 95%% bounds of |D'| at least %s and %s; recombination: 95%% bound",
                     " below %s;\nblocks: at least %s%% of informative pairs in strong LD\n"),
              format(t[["strong_lower"]]), format(t[["strong_upper"]]), format(t[["recombination_upper"]]),
              format(100 * t[["min_strong"]])))
  if (nrow(x)) {
    shown <- x
    class(shown) <- "data.frame"
    if (all(is.na(shown$start))) shown[c("start", "end")] <- NULL
    print(shown, ...)
  }
  invisible(x)
}

# The blocks as windows of scan_haplotypes(): each block's markers, first
# to last, as column indices of the genotypes' markers.
windows_of_blocks <- function(blocks, markers, arg = "windows") {
  if (!all(c("first", "last") %in% names(blocks))) {
    input_error("'%s' as a data frame must have columns 'first' and 'last', as ld_blocks() gives", arg)
  }
  first <- match(as.character(blocks$first), markers)
  last <- match(as.character(blocks$last), markers)
  bad <- is.na(first) | is.na(last)
  if (any(bad)) {
    k <- which(bad)[1L]
    input_error("'%s' block %d runs from '%s' to '%s', which are not both among the markers", arg, k,
                blocks$first[k], blocks$last[k])
  }
  if (any(last < first)) {
    k <- which(last < first)[1L]
    input_error("'%s' block %d ends at '%s', before its first marker '%s'", arg, k, blocks$last[k],
                blocks$first[k])
  }
  as.list(Map(seq.int, first, last))
}

# The last partner of each marker that a count must reach for the pairs
# (i, j) of `x` (marker numbers, i < j), from genotypes read of x's
# markers: partners only grow along the markers.
pair_reach <- function(geno, x, i, j) {
  markers <- attr(x, "markers")
  if (!identical(geno$markers, markers)) {
    input_error("'genotypes' holds markers %s, but 'x' is of markers %s", marker_list_text(geno$markers),
                marker_list_text(markers))
  }
  last <- seq_along(markers)
  if (length(i)) {
    reach <- tapply(j, i, max)
    last[as.integer(names(reach))] <- as.integer(reach)
  }
  cummax(last)
}
