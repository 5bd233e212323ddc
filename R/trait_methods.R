# Methods of the score tests ("tolvane_score") and of the comparisons of
# groups ("tolvane_comparison").

print.tolvane_score <- function(x, digits = 4L, ...) {
  digits <- check_digits(digits)
  check_print_dots(list(...), "row.names")
  cat(sprintf("Haplotype score test: %s trait, %s effects; %s of %s\n", x$family, x$effect,
              plural(x$n, "subject"), plural(length(x$fit$markers), "marker")))
  cat(left_out_text(x$left_out))
  g <- x$global
  if (g$df == 0L) {
    cat("Global: no test (df 0: the score has no variance the data can tell from 0)\n")
  } else {
    cat(sprintf("Global: statistic %s on %d df, p-value %s\n", format(g$statistic, digits = digits), g$df,
                format.pval(g$p_value, digits = digits)))
  }
  if (!is.null(x$permutation)) {
    p <- x$permutation$p_values
    cat(sprintf("Permutation p-values (%s): global %s, largest |z| %s\n", plural(x$permutation$n_perm, "permutation"),
                format.pval(p$p_value[1L], digits = digits), format.pval(p$p_value[2L], digits = digits)))
  }
  cat(sprintf("\nPer haplotype (z; expected count %s or more, rarer pooled as \"rare\"):\n", format(x$min_count)))
  h <- x$haplotypes
  h$freq <- round(h$freq, digits)
  h$count <- round(h$count, 1L)
  h$statistic <- round(h$statistic, digits)
  h$p_value <- format.pval(h$p_value, digits = digits)
  print(h, row.names = FALSE, ...)
  invisible(x)
}

print.tolvane_comparison <- function(x, digits = 4L, n = 10L, ...) {
  n <- check_shown(n)
  digits <- check_digits(digits)
  check_print_dots(list(...), "row.names")
  groups <- x$groups
  cat(sprintf("Haplotype frequencies in %d groups: %s of %s\n", nrow(groups),
              plural(x$n, "subject"), plural(length(x$fit$markers), "marker")))
  cat(paste0("  ", groups$group, ": ", format(groups$subjects, big.mark = ","), collapse = "\n"), "\n", sep = "")
  cat(left_out_text(x$left_out))
  t <- x$test
  if (t$df == 0L) {
    cat("Likelihood ratio (separate vs pooled): no test (df 0: one haplotype estimated, nothing to compare)\n")
  } else {
    cat(sprintf("Likelihood ratio (separate vs pooled): statistic %s on %d df, p-value %s\n",
                format(t$statistic, digits = digits), t$df, format.pval(t$p_value, digits = digits)))
  }
  if (!is.null(x$permutation)) {
    cat(sprintf("Permutation p-value (%s): %s\n", plural(x$permutation$n_perm, "permutation"),
                format.pval(x$permutation$p_value, digits = digits)))
  }
  shown <- utils::head(x$haplotypes, n)
  cat(sprintf("\n%s%s:\n", plural(nrow(x$haplotypes), "haplotype"),
              if (nrow(shown) < nrow(x$haplotypes)) sprintf(", the %d most frequent", nrow(shown)) else ""))
  numbers <- vapply(shown, is.numeric, NA)
  shown[numbers] <- lapply(shown[numbers], round, digits)
  print(shown, row.names = FALSE, ...)
  invisible(x)
}

left_out_text <- function(left_out) {
  left_out <- left_out[left_out > 0]
  if (!length(left_out)) return("")
  sprintf("Left out: %s\n", paste(sprintf("%s without %s", vapply(left_out, plural, "", "subject"),
                                          c(trait = "the trait", covariates = "all covariates",
                                            genotypes = "genotypes", group = "a group")[names(left_out)]),
                                  collapse = ", "))
}
