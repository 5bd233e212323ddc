# Subjects, genotypes and what is measured on them, for the functions that
# relate haplotypes to a trait or a group. The stages: where the genotypes
# come from (a matrix read here, or a fit already made), the rows of the
# trait, covariates or group matched to the subjects, the subjects left out
# for missing values, and a genotype fit on the subjects kept.

# The genotypes as given: a matrix or data frame read with the arguments of
# estimate_haplotypes() from `dots`, or a "tolvane_haplotypes" fit whose
# patterns are reused. `counts_allowed` says whether `count` may be given.
#   subjects  the subjects' names, in the order of the rows
#   named     whether the genotypes name their subjects (row names)
genotype_source <- function(genotypes, dots, fn, counts_allowed) {
  block <- trait_markers(genotypes, dots, fn)
  refuse_haploid_file(block, fn)
  genotypes <- block$genotypes
  dots <- block$dots
  given <- names(dots) %||% rep("", length(dots))
  if (!all(nzchar(given))) input_error("arguments of estimate_haplotypes() in '...' of %s() must be named", fn)
  if (!counts_allowed && "count" %in% given) {
    input_error(paste(
      "%s() takes no 'count': each subject has its own trait value, so rows cannot stand for",
      "several subjects; give one row per subject"
    ), fn)
  }
  if ("ploidy" %in% given) refuse_ploidy(fn)
  if (inherits(genotypes, "tolvane_haplotypes")) {
    refuse_fit_kind(genotypes, fn)
    if (length(dots)) {
      input_error("'%s' is not taken with a fitted 'genotypes': the fit's own settings are used", given[1L])
    }
    if (!counts_allowed && genotypes$n_counted != genotypes$n_subjects - genotypes$n_uninformative) {
      input_error(paste(
        "'genotypes' is a fit whose rows stand for several subjects ('count'); %s() needs one row",
        "per subject, since each has its own trait value"
      ), fn)
    }
    subjects <- genotypes$subjects$subject
    return(list(fit = genotypes, subjects = subjects,
                named = !identical(subjects, as.character(seq_along(subjects)))))
  }
  read <- c("format", "alleles", "count")
  settings <- setdiff(names(formals(haplotype_settings)), "on_interrupt")
  unknown <- setdiff(given, c(read, settings))
  if (length(unknown)) {
    input_error("'%s' is not an argument of estimate_haplotypes() that %s() passes on", unknown[1L], fn)
  }
  values <- c(lapply(formals(estimate_haplotypes)[settings], eval), list(on_interrupt = "stop"))
  values[intersect(given, settings)] <- dots[intersect(given, settings)]
  g <- read_genotypes(genotypes, format = dots$format %||% "auto", alleles = dots$alleles,
                      count = dots$count)
  automatic <- if (is.data.frame(genotypes)) .row_names_info(genotypes) < 0L else is.null(rownames(genotypes))
  list(g = g, settings = do.call(haplotype_settings, values), subjects = g$subjects, named = !automatic)
}

# The most markers a trait function fits without being told which: beyond
# it a window's haplotypes are mostly unique to a subject or two.
trait_max_markers <- 20L

# The markers of the genotypes that a trait function models: those that
# `dots$markers` chooses (numbers or names, of a PLINK file or of the
# columns of a matrix, two columns per marker in the allele form), or all
# of them up to trait_max_markers. Returns the genotypes as a table and the
# other arguments.
# A file that makes some subjects haploid (haploid VCF calls, males on X
# outside its pseudo-autosomal regions) cannot be read as two haplotypes per
# subject: the models refuse it, as they refuse `ploidy = 1`, rather than
# read its haploid calls as homozygotes.
refuse_haploid_file <- function(block, fn) {
  if (is.null(block$haploid)) return(invisible())
  ploidy <- haploid_ploidy(block$haploid, rownames(block$genotypes), unique(colnames(block$genotypes)))
  if (any(ploidy == 1L)) refuse_ploidy(fn)
  # Subjects haploid at some markers and diploid at others are read as
  # diploid, as a fit reads them, and said so.
  warn_mixed_ploidy(attr(ploidy, "mixed"), block$file)
  invisible()
}

trait_markers <- function(genotypes, dots, fn) {
  markers <- dots$markers
  if (inherits(genotypes, "tolvane_haplotypes")) return(list(genotypes = genotypes, dots = dots))
  too_many <- function(m) {
    input_error(paste("'genotypes' has %d markers, more than the %d that %s() models without being told which:",
                      "choose a window of neighbouring markers with 'markers' (numbers or names), for instance",
                      "markers = 1:5, or scan them with scan_haplotypes()"), m, trait_max_markers, fn)
  }
  if (is_genotype_path(genotypes)) {
    if (is.null(markers)) {
      n_markers <- length(open_genotype_source(genotypes, dots$region, dots$samples)$markers)
      if (n_markers > trait_max_markers) too_many(n_markers)
    }
    return(file_table(genotypes, dots))
  }
  if (!is.matrix(genotypes) && !is.data.frame(genotypes)) return(list(genotypes = genotypes, dots = dots))
  width <- if (identical(dots$format, "alleles")) 2L else 1L
  n_markers <- ncol(genotypes) %/% width
  if (is.null(markers)) {
    if (n_markers > trait_max_markers) too_many(n_markers)
    return(list(genotypes = genotypes, dots = dots))
  }
  names_m <- colnames(genotypes)[seq(1L, by = width, length.out = n_markers)]
  cols <- if (is.character(markers)) match(markers, names_m) else markers
  if (!is.numeric(cols) && !is.character(markers) || !length(cols) || anyNA(cols) || any(cols != round(cols)) ||
      any(cols < 1 | cols > n_markers) || anyDuplicated(cols)) {
    input_error("'markers' must choose distinct markers of 'genotypes' by number (1..%d) or by name%s", n_markers,
                if (is.character(markers) && anyNA(cols)) sprintf("; '%s' is not one", markers[is.na(cols)][1L]) else "")
  }
  at <- if (width == 1L) cols else as.vector(rbind(2L * cols - 1L, 2L * cols))
  dots$markers <- NULL
  # Allele letters of the count form go with their markers: rows of a
  # table without row names, elements of a list.
  a <- dots$alleles
  if (is.list(a) && !is.data.frame(a) && length(a) == n_markers) dots$alleles <- a[cols]
  if ((is.matrix(a) || is.data.frame(a)) && is.null(rownames(a)) && nrow(a) == n_markers) {
    dots$alleles <- a[cols, , drop = FALSE]
  }
  list(genotypes = genotypes[, at, drop = FALSE], dots = dots)
}

# A genotype fit on the subjects `keep` (logical, per row of the source;
# each kept subject has genotypes; a marker none of them is observed at is
# refused, as by estimate_haplotypes()), and the pattern of that fit of every
# kept subject. From a fit, the kept subjects' patterns are refitted with
# their counts, which gives the bits of a fit of the kept rows; a fit
# whose left-out subjects are only those without genotypes is kept as it
# is.
fit_kept <- function(source, keep) {
  if (!is.null(source$g)) {
    g <- genotype_rows(source$g, which(keep))
    check_marker_data(g)
    fit <- fit_genotypes(g, source$settings)
    return(list(fit = fit, pattern = fit$subjects$pattern))
  }
  fit <- source$fit
  old <- fit$subjects$pattern[keep]
  if (all(keep | is.na(fit$subjects$pattern))) return(list(fit = fit, pattern = old))
  g <- pattern_genotypes(fit, tabulate(old, length(fit$patterns$count)))
  refit <- fit_genotypes(g, fit$settings)
  list(fit = refit, pattern = refit$subjects$pattern[old])
}

# Rows of read genotypes.
genotype_rows <- function(g, rows) {
  g$allele1 <- g$allele1[rows, , drop = FALSE]
  g$allele2 <- g$allele2[rows, , drop = FALSE]
  if (!is.null(g$counts)) g$counts <- g$counts[rows, , drop = FALSE]
  g$subjects <- g$subjects[rows]
  g$count <- g$count[rows]
  g
}

# A fit's patterns as read genotypes, one row per pattern, with the counts
# given (0 leaves a pattern out).
pattern_genotypes <- function(fit, count) {
  p <- fit$patterns
  list(allele1 = p$allele1, allele2 = p$allele2,
       counts = if (fit$format == "counts") p$allele1 + p$allele2 - 2L,
       n_alleles = lengths(fit$alleles, use.names = FALSE), alleles = fit$alleles,
       markers = fit$markers, subjects = as.character(seq_along(count)),
       count = as.integer(count), format = fit$format)
}

# The row names of a data frame as names of subjects: NULL for automatic
# row names, and for the row numbers that subsetting a frame of automatic
# names leaves behind (d[keep, ] has "1", "3", ...), unless those numbers
# name every subject.
data_row_keys <- function(x, subjects) {
  if (.row_names_info(x) <= 0L) return(NULL)
  keys <- rownames(x)
  if (all(grepl("^[0-9]+$", keys)) && !all(subjects %in% keys)) return(NULL)
  keys
}

# The rows of `x` (a vector, or a matrix or data frame with one row per
# subject) in the order of the subjects: as they are, or matched by name
# when both the genotypes and `x` name their subjects.
subject_rows <- function(x, arg, source) {
  n <- length(source$subjects)
  if (is.list(x) && !is.data.frame(x) || is.null(x)) {
    input_error("'%s' must be a vector, matrix or data frame with one value or row per subject, not %s", arg,
                if (is.null(x)) "NULL" else "a list")
  }
  table <- is.matrix(x) || is.data.frame(x)
  rows <- if (table) nrow(x) else length(x)
  keys <- if (is.data.frame(x)) data_row_keys(x, source$subjects) else if (table) rownames(x) else names(x)
  if (source$named && !is.null(keys)) {
    at <- per_subject(stats::setNames(seq_len(rows), keys), arg, list(n = n, labels = source$subjects))
  } else {
    if (rows != n) {
      input_error("'%s' has %s %s but the genotypes have %s", arg, count_text(rows),
                  if (table) "rows" else "elements", plural(n, "subject"))
    }
    at <- seq_len(n)
  }
  if (table) x[at, , drop = FALSE] else unname(x[at])
}

# The trait as a double vector: any numbers for "gaussian"; 0 and 1,
# logical, or a factor or character vector of two values (the second level,
# or the second value in sorted order, is 1, as in glm()) for "binomial".
# NA stays NA (those subjects are left out).
check_trait <- function(trait, family) {
  if (is.null(trait) || !is.null(dim(trait)) && !(is.matrix(trait) && ncol(trait) == 1L) || is.list(trait)) {
    input_error("'trait' must be a vector with one value per subject, not %s",
                if (is.null(trait)) "NULL" else class(trait)[1L])
  }
  trait <- if (is.factor(trait)) trait else as.vector(trait)
  if (family == "gaussian") {
    if (!is.numeric(trait)) {
      input_error("'trait' must be numeric for family \"gaussian\", not %s%s", class(trait)[1L],
                  if (is.factor(trait) || is.character(trait) || is.logical(trait)) " (a binary trait takes family = \"binomial\")" else "")
    }
    bad <- !is.na(trait) & !is.finite(trait)
    if (any(bad)) input_error("'trait' must be finite; element %d is %s", first_bad(bad), format(trait[first_bad(bad)]))
    return(as.double(trait))
  }
  if (is.logical(trait)) return(as.double(trait))
  if (is.factor(trait) || is.character(trait)) {
    values <- if (is.factor(trait)) levels(droplevels(trait)) else sort(unique(trait[!is.na(trait)]), method = "radix")
    if (length(values) > 2L) {
      input_error("'trait' must have two values for family \"binomial\"; it has %d (%s)", length(values),
                  paste0("\"", utils::head(values, 4L), "\"", collapse = ", "))
    }
    y <- as.double(match(as.character(trait), values) - 1L)
    if (length(values) == 1L) y[!is.na(y)] <- 1 # constant: refused once the missing are out
    return(y)
  }
  if (!is.numeric(trait)) input_error("'trait' must be 0/1, logical or a factor of two levels, not %s", class(trait)[1L])
  bad <- !is.na(trait) & !(trait %in% c(0, 1))
  if (any(bad)) {
    input_error("'trait' must be 0 or 1 for family \"binomial\"; element %d is %s",
                first_bad(bad), format(trait[first_bad(bad)]))
  }
  as.double(trait)
}

# The covariates as a numeric matrix without the intercept (NULL for none):
# a vector, a matrix, or a data frame whose factor and character columns
# become indicator columns (model.matrix() contrasts). Rows with NA stay,
# marked by NA.
covariate_matrix <- function(covariates) {
  if (is.null(covariates)) return(NULL)
  if (is.data.frame(covariates)) {
    if (!ncol(covariates)) return(NULL)
    frame <- stats::model.frame(~ ., covariates, na.action = stats::na.pass)
    z <- covariate_design(attr(frame, "terms"), frame, "covariates")[, -1L, drop = FALSE]
    return(z)
  }
  if (is.factor(covariates) || is.character(covariates)) {
    return(covariate_matrix(data.frame(covariate = covariates, stringsAsFactors = TRUE)))
  }
  if (!is.numeric(covariates) && !is.logical(covariates)) {
    input_error("'covariates' must be numeric, a matrix or a data frame, not %s", class(covariates)[1L])
  }
  z <- if (is.matrix(covariates)) covariates else matrix(covariates, ncol = 1L)
  if (!ncol(z)) return(NULL)
  storage.mode(z) <- "double"
  if (is.null(colnames(z))) colnames(z) <- if (ncol(z) == 1L) "covariate" else paste0("covariate", seq_len(ncol(z)))
  bad <- !is.na(z) & !is.finite(z)
  if (any(bad)) input_error("'covariates' must be finite; %s", table_cell(which(bad)[1L], z))
  z
}

table_cell <- function(k, z) {
  i <- (k - 1L) %% nrow(z) + 1L
  j <- (k - 1L) %/% nrow(z) + 1L
  sprintf("column '%s', row %d is %s", colnames(z)[j], i, format(z[i, j]))
}

# The null model's design: the intercept and the covariates of the kept
# subjects. A constant trait and collinear covariates are refused.
null_design <- function(y, z, family) {
  if (length(unique(y)) < 2L) {
    input_error("'trait' is constant (%s) over the %s kept; there is nothing to associate", format(y[1L]),
                plural(length(y), "subject"))
  }
  x <- cbind(`(Intercept)` = rep.int(1, length(y)), z)
  qx <- qr(x)
  if (qx$rank < ncol(x)) {
    aliased <- colnames(x)[qx$pivot[(qx$rank + 1L):ncol(x)]]
    input_error("'covariates' are collinear (with each other or the intercept) over the subjects kept: '%s' %s",
                aliased[1L], "is a combination of the other columns")
  }
  x
}

# Which subjects have a genotype at one marker at least.
has_genotypes <- function(source) {
  if (!is.null(source$g)) unname(rowSums(!is.na(source$g$allele1)) > 0L & source$g$count > 0L)
  else !is.na(source$fit$subjects$pattern)
}

# The group of each subject as a factor of its levels present; NA stays.
check_group <- function(group) {
  if (is.null(group) || is.list(group) || !is.null(dim(group)) && !(is.matrix(group) && ncol(group) == 1L)) {
    input_error("'group' must be a vector or factor with one value per subject, not %s",
                if (is.null(group)) "NULL" else class(group)[1L])
  }
  if (!is.factor(group)) group <- as.vector(group)
  if (!is.factor(group) && !is.atomic(group)) input_error("'group' must be a vector or factor, not %s", class(group)[1L])
  if (is.double(group) && any(!is.na(group) & !is.finite(group))) {
    input_error("'group' must be finite; element %d is %s", first_bad(!is.na(group) & !is.finite(group)),
                format(group[first_bad(!is.na(group) & !is.finite(group))]))
  }
  if (is.factor(group)) group else factor(group)
}
