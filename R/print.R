print.haplotype_em <- function(x, n = 10L, digits = 4L, ...) {
  cat(sprintf("EM haplotype frequencies: %s (tolerance %s)\n", stop_text(x), format(x$tolerance)))
  cat(sprintf("%s, %s, %s; log-likelihood %s\n", plural(x$n_subjects, "subject"),
              plural(x$n_pairs, "candidate pair"), plural(length(x$freq), "haplotype"),
              format(x$loglik, digits = 7L)))
  shown <- order(x$freq, decreasing = TRUE, method = "radix")[seq_len(min(n, length(x$freq)))]
  if (length(shown)) {
    cat(if (length(shown) < length(x$freq)) sprintf("\nLargest %d of %d frequencies:\n", length(shown), length(x$freq))
        else "\nFrequencies:\n")
    print(round(x$freq[shown], digits), ...)
  }
  invisible(x)
}

# "1 subject", "3 subjects".
plural <- function(n, one, many = paste0(one, "s")) {
  sprintf("%s %s", format(n, big.mark = ",", scientific = FALSE), if (n == 1) one else many)
}

stop_text <- function(x) {
  passes <- plural(x$n_pass, "pass", "passes")
  if (isTRUE(x$interrupted)) sprintf("interrupted after %s", passes)
  else if (x$converged) sprintf("converged after %s", passes)
  else sprintf("did not converge in %s", passes)
}
