print.haplotype_em <- function(x, n = 10L, digits = 4L, ...) {
  n <- check_shown(n)
  digits <- check_digits(digits)
  check_print_dots(list(...), "right")
  cat(sprintf("EM haplotype frequencies: %s (tolerance %s)\n", stop_text(x), format(x$tolerance)))
  cat(sprintf("%s, %s, %s; log-likelihood %s\n", plural(x$n_subjects, "subject"),
              plural(x$n_pairs, "candidate pair"), plural(length(x$freq), "haplotype"),
              format(x$loglik, digits = 7L)))
  shown <- order(x$freq, decreasing = TRUE, method = "radix")[seq_len(min(n, length(x$freq)))]
  if (length(shown)) {
    cat(if (length(shown) < length(x$freq)) sprintf("\nLargest %d of %d frequencies:\n", length(shown), length(x$freq))
        else "\nFrequencies:\n")
    print(noquote(format_freq(x$freq[shown], digits)), right = TRUE, ...)
  }
  invisible(x)
}

# "1 subject", "3 subjects".
plural <- function(n, one, many = paste0(one, "s")) {
  sprintf("%s %s", format(n, big.mark = ",", scientific = FALSE), if (n == 1) one else many)
}

# "... 1 more pair", "... 6 more pairs".
more_text <- function(n, one) {
  sprintf("... %s more %s\n", format(n, big.mark = ",", scientific = FALSE), if (n == 1) one else paste0(one, "s"))
}

stop_text <- function(x) {
  passes <- plural(x$n_pass, "pass", "passes")
  if (isTRUE(x$interrupted)) sprintf("interrupted after %s", passes)
  else if (x$converged) sprintf("converged after %s", passes)
  else sprintf("did not converge in %s", passes)
}

# Frequencies as text with 'digits' decimal places, except those too small
# to show a digit there, which take scientific notation (4.4e-08, not
# 0.0000), so that every positive frequency shows.
format_freq <- function(x, digits) {
  out <- formatC(x, digits = digits, format = "f")
  small <- !is.na(x) & x != 0 & abs(x) < 0.5 * 10^-digits
  out[small] <- formatC(x[small], digits = 1L, format = "e")
  names(out) <- names(x)
  out
}

