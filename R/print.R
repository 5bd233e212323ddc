print.haplotype_em <- function(x, n = 10L, digits = 4L, ...) {
  passes <- sprintf(ngettext(x$n_pass, "%d pass", "%d passes"), x$n_pass)
  cat(sprintf("EM haplotype frequencies: %s %s (tolerance %s)\n",
              if (x$converged) "converged after" else "did not converge in",
              passes, format(x$tolerance)), sep = "")
  cat(sprintf("%d subjects, %d candidate pairs, %d haplotypes; log-likelihood %s\n",
              x$n_subjects, x$n_pairs, length(x$freq), format(x$loglik, digits = 7L)))
  shown <- order(x$freq, decreasing = TRUE, method = "radix")[seq_len(min(n, length(x$freq)))]
  if (length(shown)) {
    freq <- x$freq[shown]
    if (is.null(names(freq))) names(freq) <- shown
    cat(if (length(shown) < length(x$freq)) sprintf("\nLargest %d of %d frequencies:\n", length(shown), length(x$freq))
        else "\nFrequencies:\n")
    print(round(freq, digits), ...)
  }
  invisible(x)
}
