# Pairwise linkage disequilibrium between the markers of a genotype matrix.
ld <- function(genotypes, max_lag = NULL, positions = NULL, max_distance = NULL, ...,
               format = c("auto", "counts", "alleles", "strings"), alleles = NULL, count = NULL,
               intervals = FALSE, level = 0.95, threads = getOption("tolvane.threads", 1L),
               markers = NULL, region = NULL, samples = NULL, ploidy = 2L, chromosome = NULL) {
  check_dots(match.call(expand.dots = FALSE)$..., "ld", 4L)
  check_flag(intervals, "intervals")
  threads <- check_threads(threads)
  level <- check_level(level)
  if (is_genotype_path(genotypes)) {
    return(ld_file(genotypes, max_lag, positions, max_distance, format, alleles, count, intervals, level,
                   markers = markers, region = region, samples = samples,
                   ploidy = if (!missing(ploidy)) ploidy, chromosome = chromosome))
  }
  if (!is.null(markers) || !is.null(region) || !is.null(samples)) {
    input_error(paste("'markers', 'region' and 'samples' choose from a genotype file; for a matrix, give its",
                      "columns and rows: genotypes[, markers], genotypes[samples, ]"))
  }
  # Haploid subjects take the R path of ld_ploidy.R.
  if (!missing(ploidy) && !is.null(out <- ld_with_ploidy(genotypes, ploidy, max_lag, positions, max_distance,
                                                         format, alleles, count, intervals))) {
    return(out)
  }
  geno <- ld_genotypes(genotypes, format, alleles, count, named = FALSE)
  chrom <- ld_chromosomes(chromosome, geno$markers)
  positions <- ld_positions(positions, geno$markers, chrom)
  last <- ld_partners(ncol(geno$counts), max_lag, positions, max_distance, chrom$run)
  check_ld_size(last, if (is.null(chrom$label)) positions)
  weight <- if (any(geno$count != 1L)) as.double(geno$count)
  pairs <- ld_pairs_native(geno$counts, last, weight, sums = intervals, threads = threads)
  # The marker indices of the pairs replaced by their names one at a time,
  # so that the indices of both are not held beside the names.
  pairs$marker1 <- geno$markers[pairs$marker1]
  pairs$marker2 <- geno$markers[pairs$marker2]
  tests <- ld_tests(pairs, intervals, level)
  out <- new_ld(pairs, tests, geno, weight, max_lag = max_lag, max_distance = max_distance,
                positions = positions, chromosome = chrom$label)
  if (intervals) attr(out, "level") <- level
  out
}

# Threads for counting the pairs: one by default, since scans already spread
# windows over workers; at most 1024.
check_threads <- function(threads) {
  if (length(threads) != 1L) input_error("'threads' must be a single number, not of length %d", length(threads))
  check_whole(threads, "threads", lower = 1, upper = 1024)
}

# The genotypes as counts of one allele per marker: in the count form the
# counted allele, in the allele form the second of the marker's two
# alleles in sorted order. With named = FALSE the counts come without
# dimnames, and an integer matrix as the caller's own object: naming it
# would copy it whole.
ld_genotypes <- function(genotypes, format, alleles, count, named = TRUE) {
  g <- read_genotypes(genotypes, format = format, alleles = alleles, count = count,
                      counts_only = TRUE, named_counts = named)
  ld_count_form(g)
}

# The count form ld() counts, of genotypes read: the counts of the count
# form as they are, of the string and allele forms those of each marker's
# second allele; refused for a marker of more than two alleles.
ld_count_form <- function(g) {
  counts <- g$counts
  if (is.null(counts)) {
    many <- g$n_alleles > 2L
    if (any(many)) {
      k <- which(many)[1L]
      input_error("ld() takes biallelic markers, but marker '%s' has %d alleles (%s)",
                  g$markers[k], g$n_alleles[k], paste(g$alleles[[k]], collapse = ", "))
    }
    counts <- (g$allele1 == 2L) + (g$allele2 == 2L)
  }
  # The second label of each marker that has two (a primitive per marker,
  # not a closure: the markers may number millions).
  two <- lengths(g$alleles) >= 2L
  counted <- rep(NA_character_, length(two))
  counted[two] <- vapply(g$alleles[two], `[[`, "", 2L, USE.NAMES = FALSE)
  list(counts = counts, markers = g$markers, count = g$count, counted = counted)
}

# Chromosomes of a genotype set that spans more than one: the run of each
# marker (1, 2, ...; markers of a chromosome next to each other) and its
# label. A set of one chromosome, or of none known, is one run without
# labels, and its pairs are those of the markers' order alone.
ld_chromosomes <- function(chromosome, markers, known = NULL) {
  chrom <- window_chromosomes(chromosome, list(markers = markers, chromosomes = known))
  if (is.null(chrom$label) || !length(markers) || chrom$run[length(markers)] == 1L) {
    return(list(run = NULL, label = NULL))
  }
  chrom
}

# Positions as ld() takes them: non-decreasing along the markers, or along
# the markers of each chromosome when they span several.
ld_positions <- function(positions, markers, chrom) {
  if (is.null(chrom$label)) return(marker_positions(positions, markers))
  window_positions(positions, list(markers = markers), chrom$run)
}

# The last partner of each marker: marker i is paired with i + 1, ...,
# last[i], the markers within 'max_lag' columns and 'max_distance' of it
# and, given the chromosome run of each marker, on its chromosome. Without
# either limit every marker is paired with every later one, across
# chromosomes too.
ld_partners <- function(m, max_lag, positions, max_distance, run = NULL) {
  last <- rep(as.double(m), m)
  if (!is.null(max_lag)) {
    check_ld_scalar(max_lag, "max_lag", whole = TRUE, lower = 1)
    last <- pmin(last, seq_len(m) + as.double(max_lag))
  }
  if (!is.null(max_distance)) {
    if (is.null(positions)) {
      input_error("'max_distance' needs 'positions', the position of each marker")
    }
    check_ld_scalar(max_distance, "max_distance", whole = FALSE, lower = 0)
    # Positions are non-decreasing (within a chromosome): the markers within
    # max_distance of marker i are i + 1, ..., the last one of its
    # chromosome at or below positions[i] + max_distance.
    if (is.null(run)) {
      last <- pmin(last, findInterval(positions + max_distance, positions))
    } else {
      for (cols in split(seq_len(m), run)) {
        p <- positions[cols]
        last[cols] <- pmin(last[cols], cols[1L] - 1 + findInterval(p + max_distance, p))
      }
    }
  }
  if (!is.null(run) && (!is.null(max_lag) || !is.null(max_distance))) {
    end <- cumsum(tabulate(run))[run]
    last <- pmin(last, end)
  }
  as.integer(last)
}

check_ld_scalar <- function(x, arg, whole, lower) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x)) {
    input_error("'%s' must be a single number", arg)
  }
  if (whole && (!is.finite(x) || x != trunc(x))) {
    input_error("'%s' must be a whole number, not %s", arg, format(x))
  }
  if (x < lower) input_error("'%s' must be %s or more, not %s", arg, format(lower), format(x))
  invisible(x)
}

# The data frame of pairs, with what ld_matrix() and plot() need: the
# markers in order, and per marker the subjects typed and the frequency of
# the counted allele among them.
# 'tests' holds the columns of ld_tests(). The frame is built once: adding
# columns to it afterwards would copy it.
new_ld <- function(pairs, tests, geno, weight, max_lag, max_distance, positions, chromosome = NULL) {
  typed <- pairs$typed
  alleles <- pairs$alleles
  if (is.null(typed)) {
    counts <- geno$counts
    w <- if (is.null(weight)) rep(1, nrow(counts)) else weight
    typed <- colSums((!is.na(counts)) * w)
    alleles <- colSums(counts * w, na.rm = TRUE)
  }
  freq <- alleles / (2 * typed)
  out <- c(
    list(marker1 = ld_marker_names(pairs$marker1, geno$markers),
         marker2 = ld_marker_names(pairs$marker2, geno$markers)),
    ld_chromosome_columns(chromosome, pairs$marker1, pairs$marker2, max_lag, max_distance, geno$markers),
    list(D = pairs$D, Dprime = pairs$Dprime, r2 = pairs$r2, n = ld_whole_count(pairs$n)),
    tests
  )
  structure(out, class = c("tolvane_ld", "data.frame"), row.names = .set_row_names(length(out$D)),
            markers = geno$markers, counted = geno$counted,
            n_typed = ld_whole_count(unname(typed)), allele_freq = unname(freq),
            positions = positions, max_lag = max_lag, max_distance = max_distance, chromosomes = chromosome)
}

# The chromosome of each pair of a set of several chromosomes (none for
# one): pairs within a limit lie on one chromosome, its column
# 'chromosome'; all pairs cross chromosomes too, so each marker's is given,
# 'chromosome1' and 'chromosome2'.
ld_chromosome_columns <- function(chromosome, i, j, max_lag, max_distance, markers) {
  if (is.null(chromosome)) return(NULL)
  # Pairs whose markers are named already (as ld() of a matrix gives them).
  if (is.character(i)) {
    i <- match(i, markers)
    j <- match(j, markers)
  }
  if (!is.null(max_lag) || !is.null(max_distance)) return(list(chromosome = chromosome[i]))
  list(chromosome1 = chromosome[i], chromosome2 = chromosome[j])
}

# The markers of the pairs by name, from their indices or as named already.
ld_marker_names <- function(index, markers) {
  if (is.character(index)) index else markers[index]
}

# Numbers of subjects are integers unless subject counts take them beyond.
ld_whole_count <- function(n) {
  if (is.integer(n)) return(n)
  if (all(n <= .Machine$integer.max)) as.integer(n) else n
}

print.tolvane_ld <- function(x, n = 10L, digits = 4L, ...) {
  n <- check_shown(n)
  digits <- check_digits(digits)
  check_print_dots(list(...))
  markers <- attr(x, "markers")
  limits <- c(
    if (!is.null(lag <- attr(x, "max_lag"))) sprintf("within %s", plural(lag, "marker")),
    if (!is.null(attr(x, "max_distance"))) {
      sprintf("within distance %s", format(attr(x, "max_distance"), scientific = FALSE, big.mark = ","))
    }
  )
  chromosomes <- attr(x, "chromosomes")
  if (!is.null(chromosomes)) {
    n_chrom <- length(unique(chromosomes))
    limits <- c(limits, if (length(limits)) sprintf("on one chromosome of %d", n_chrom)
                        else sprintf("all pairs, across %d chromosomes too", n_chrom))
  }
  # A subset of the columns keeps the class but not the attributes: it
  # prints as the columns it has.
  cat(sprintf("Pairwise linkage disequilibrium: %s%s%s\n", plural(nrow(x), "pair"),
              if (is.null(markers)) "" else sprintf(" of %s", plural(length(markers), "marker")),
              if (is.null(markers)) "" else sprintf(" (%s)", if (length(limits)) paste(limits, collapse = ", ")
                                                            else "all pairs")), sep = "")
  if (!is.null(level <- attr(x, "level"))) {
    cat(sprintf("D' within %s%% likelihood intervals, allele frequencies held at their estimates\n",
                format(100 * level)))
  }
  shown <- x[seq_len(min(n, nrow(x))), , drop = FALSE]
  class(shown) <- "data.frame"
  if (!is.null(shown$p_value)) shown$p_value <- format.pval(shown$p_value, digits = digits)
  # The bounds of D' beside it.
  bounds <- intersect(c("Dprime_lower", "Dprime_upper"), names(shown))
  at <- match("Dprime", names(shown))
  if (!is.na(at)) {
    shown <- shown[c(names(shown)[seq_len(at)], bounds, setdiff(names(shown)[-seq_len(at)], bounds))]
  }
  if (nrow(shown)) print(shown, digits = digits, ...)
  rest <- nrow(x) - nrow(shown)
  if (rest > 0L) cat(more_text(rest, "pair"))
  invisible(x)
}
