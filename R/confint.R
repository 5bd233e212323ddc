# Wald intervals for the estimated frequencies on the logit scale, mapped
# back, so that they stay inside (0, 1): by the delta method the standard
# error of logit(p) is se(p) / (p (1 - p)), and the interval is
# plogis(logit(p) -/+ z se(p) / (p (1 - p))).
confint.tolvane_haplotypes <- function(object, parm, level = 0.95, ...) {
  level <- check_level(level)
  v <- vcov(object)
  labels <- rownames(v)
  if (!missing(parm)) labels <- labels[check_parm(parm, labels)]
  p <- unname(object$freq[labels])
  se <- sqrt(pmax(diag(v)[labels], 0))
  z <- stats::qnorm((1 + level) / 2)
  half <- z * se / (p * (1 - p))
  # A frequency of 1 (a single estimated haplotype) has no uncertainty.
  half[se == 0] <- 0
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
