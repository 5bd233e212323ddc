# Wald intervals for the estimated frequencies on the logit scale, mapped
# back, so that they stay inside (0, 1): by the delta method the standard
# error of logit(p) is se(p) / (p (1 - p)), and the interval is
# plogis(logit(p) -/+ z se(p) / (p (1 - p))).
#
# Frequencies whose interval the fit cannot give are NA, never a zero-width
# interval: those the genotypes do not identify (left out of vcov()), and
# the frequency 1 of a single estimated haplotype, which is 1 only given
# that the others are 0 and has no Wald interval.
confint.tolvane_haplotypes <- function(object, parm, level = 0.95, ...) {
  check_no_dots(list(...))
  level <- check_level(level)
  v <- vcov(object)
  estimated <- names(object$freq)[estimated_haplotypes(object)]
  labels <- estimated
  if (!missing(parm)) labels <- labels[check_parm(parm, labels)]
  p <- unname(object$freq[labels])
  se <- unname(sqrt(diag(v))[labels])
  z <- stats::qnorm((1 + level) / 2)
  half <- z * se / (p * (1 - p))
  half[!(se > 0) | !is.finite(half)] <- NA_real_
  centre <- stats::qlogis(p)
  alpha <- (1 - level) / 2
  matrix(c(stats::plogis(centre - half), stats::plogis(centre + half)), ncol = 2L,
         dimnames = list(labels, percent_labels(c(alpha, 1 - alpha))))
}

# 'parm' as positions among the estimated haplotypes: labels or positions.
check_parm <- function(parm, labels) {
  if (is.character(parm)) {
    check_no_na(parm, "parm")
    at <- match(parm, labels)
    if (anyNA(at)) {
      i <- first_bad(is.na(at))
      input_error("'parm' names '%s' (element %d), which is not one of the estimated haplotypes", parm[i], i)
    }
    return(at)
  }
  check_whole(parm, "parm", lower = 1, upper = length(labels))
}

# Column names as stats::confint() gives them: "2.5 %", "97.5 %".
percent_labels <- function(probs) {
  paste(format(100 * probs, trim = TRUE, scientific = FALSE, digits = 3), "%")
}
