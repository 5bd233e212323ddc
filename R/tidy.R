# broom's verbs through the generics package: tidy() gives one row per
# estimate in broom's column names, glance() one row of the model as a
# whole, augment() the subjects with their fitted values.

tidy_conf_args <- function(conf.int, conf.level) {
  check_flag(conf.int, "conf.int")
  check_level(conf.level, "conf.level")
}

# The coefficients of a haplotype GLM: Wald statistics as summary() gives
# them, and with conf.int its Wald intervals (confint()). With exponentiate
# the estimates and limits are exp() of themselves (odds ratios under the
# logit link, rate ratios under the log link); the standard errors stay on
# the scale of the linear predictor, as broom has it.
tidy.tolvane_glm <- function(x, conf.int = FALSE, conf.level = 0.95, exponentiate = FALSE, ...) {
  check_no_dots(list(...))
  level <- tidy_conf_args(conf.int, conf.level)
  check_flag(exponentiate, "exponentiate")
  table <- coefficient_table(x)
  out <- list(term = rownames(table), estimate = unname(table[, 1L]), std.error = unname(table[, 2L]),
              statistic = unname(table[, 3L]), p.value = unname(table[, 4L]))
  if (conf.int) {
    ci <- confint(x, level = level)
    out$conf.low <- unname(ci[, 1L])
    out$conf.high <- unname(ci[, 2L])
  }
  if (exponentiate) {
    if (!x$family$link %in% c("logit", "log")) {
      warning(warningCondition(sprintf(
        "'exponentiate' is TRUE, but the model's link is %s, not logit or log: exp() of its coefficients is no ratio",
        x$family$link), class = "tolvane_input_warning"))
    }
    for (col in intersect(c("estimate", "conf.low", "conf.high"), names(out))) out[[col]] <- exp(out[[col]])
  }
  as_plain_frame(out)
}

glance.tolvane_glm <- function(x, ...) {
  check_no_dots(list(...))
  ll <- stats::logLik(x)
  as_plain_frame(list(logLik = as.double(ll), AIC = stats::AIC(ll), BIC = stats::BIC(ll), df = attr(ll, "df"),
                      df.residual = x$df_residual, nobs = x$n, converged = x$converged, iter = x$iter))
}

# The model's subjects with their traits, fitted values (each subject's
# expectation over its candidate pairs under the posterior weights) and
# residuals on the scale of the trait; or new data with their predictions.
augment.tolvane_glm <- function(x, newdata = NULL, type.predict = c("link", "response"), ...) {
  check_no_dots(list(...))
  type <- match_choice(type.predict, "type.predict", c("link", "response"))
  if (!is.null(newdata)) {
    fitted <- predict(x, newdata = newdata, type = type)
    newdata <- as.data.frame(newdata)
    newdata$.fitted <- unname(fitted)
    return(newdata)
  }
  response <- deparse(x$terms[[2L]])
  out <- list(subject = x$subjects, y = x$y)
  names(out)[2L] <- response
  out$.fitted <- unname(predict(x, type = type))
  out$.resid <- x$y - unname(predict(x, type = "response"))
  as_plain_frame(out)
}

# The estimated haplotypes (those in vcov()), most frequent first: the
# frequency, its standard error from the observed information and with
# conf.int its interval on the logit scale (confint()).
tidy.tolvane_haplotypes <- function(x, conf.int = FALSE, conf.level = 0.95, ...) {
  check_no_dots(list(...))
  level <- tidy_conf_args(conf.int, conf.level)
  v <- vcov(x)
  labels <- rownames(v)
  out <- list(haplotype = labels, estimate = unname(x$freq[labels]), std.error = sqrt(pmax(unname(diag(v)), 0)))
  if (conf.int) {
    ci <- confint(x, level = level)
    out$conf.low <- unname(ci[, 1L])
    out$conf.high <- unname(ci[, 2L])
  }
  as_plain_frame(out)
}

# Per haplotype: its frequency, expected count, score statistic z and
# p-value.
tidy.tolvane_score <- function(x, ...) {
  check_no_dots(list(...))
  h <- x$haplotypes
  as_plain_frame(list(haplotype = h$label, freq = h$freq, count = h$count, statistic = h$statistic,
                      p.value = h$p_value))
}

# The global score test, with the permutation p-values when there are some.
glance.tolvane_score <- function(x, ...) {
  check_no_dots(list(...))
  out <- list(statistic = x$global$statistic, df = x$global$df, p.value = x$global$p_value, nobs = x$n)
  if (!is.null(x$permutation)) {
    p <- x$permutation$p_values
    out$p.value.global.perm <- p$p_value[p$statistic == "global"]
    out$p.value.max.perm <- p$p_value[p$statistic == "max"]
    out$n_perm <- x$permutation$n_perm
  }
  as_plain_frame(out)
}

# Per haplotype: the pooled frequency, one column per group, and the
# difference.
tidy.tolvane_comparison <- function(x, ...) {
  check_no_dots(list(...))
  out <- as.list(x$haplotypes)
  names(out)[names(out) == "label"] <- "haplotype"
  as_plain_frame(out)
}

glance.tolvane_comparison <- function(x, ...) {
  check_no_dots(list(...))
  out <- list(statistic = x$test$statistic, df = x$test$df, p.value = x$test$p_value, nobs = x$n,
              groups = nrow(x$groups))
  if (!is.null(x$permutation)) {
    out$p.value.perm <- x$permutation$p_value
    out$n_perm <- x$permutation$n_perm
  }
  as_plain_frame(out)
}

# One row per pair of markers: the test of linkage equilibrium as
# statistic and p.value, and D-prime's likelihood interval, when there is one,
# as conf.low and conf.high.
tidy.tolvane_ld <- function(x, ...) {
  check_no_dots(list(...))
  out <- as.list(as_plain_frame(x))
  rename <- c(lrt = "statistic", p_value = "p.value", Dprime_lower = "conf.low", Dprime_upper = "conf.high")
  at <- match(names(out), names(rename))
  names(out)[!is.na(at)] <- rename[at[!is.na(at)]]
  as_plain_frame(out)
}

# One row per window, as the scan's table has it.
tidy.tolvane_scan <- function(x, ...) {
  check_no_dots(list(...))
  as_plain_frame(x$windows)
}

tidy.tolvane_ld_blocks <- function(x, ...) {
  check_no_dots(list(...))
  as_plain_frame(x)
}

# A genotype fit as a whole: its likelihood (logLik(), so AIC and BIC count
# the free frequencies), subjects, haplotypes estimated and how EM ended.
glance.tolvane_haplotypes <- function(x, ...) {
  check_no_dots(list(...))
  ll <- stats::logLik(x)
  as_plain_frame(list(logLik = as.double(ll), AIC = stats::AIC(ll), BIC = stats::BIC(ll), df = attr(ll, "df"),
                      nobs = nobs(x), haplotypes = sum(estimated_haplotypes(x)), converged = x$converged,
                      n_pass = x$n_pass, maximum = x$maximum))
}

# A fit of candidate pairs: each haplotype's frequency, as the fit orders
# them.
tidy.haplotype_em <- function(x, ...) {
  check_no_dots(list(...))
  as_plain_frame(list(haplotype = names(x$freq), estimate = unname(x$freq)))
}

glance.haplotype_em <- function(x, ...) {
  check_no_dots(list(...))
  ll <- stats::logLik(x)
  as_plain_frame(list(logLik = as.double(ll), AIC = stats::AIC(ll), BIC = stats::BIC(ll), df = attr(ll, "df"),
                      nobs = nobs(x), converged = x$converged, n_pass = x$n_pass))
}

# The decay's bins, as its print shows them, and the fit as a whole.
tidy.tolvane_ld_decay <- function(x, ...) {
  check_no_dots(list(...))
  as_plain_frame(x$bins)
}

glance.tolvane_ld_decay <- function(x, ...) {
  check_no_dots(list(...))
  as_plain_frame(list(rho = x$rho, half_distance = x$half_distance, n = x$n, rss = x$rss,
                      boundary = x$boundary, pairs = nrow(x$pairs), bins = nrow(x$bins)))
}

# A scan as a whole: its windows, how many were fitted, converged and
# verified as maxima, and the markers they cover.
glance.tolvane_scan <- function(x, ...) {
  check_no_dots(list(...))
  w <- x$windows
  fitted <- is.na(w$error)
  as_plain_frame(list(windows = nrow(w), fitted = sum(fitted), converged = sum(w$converged %in% TRUE),
                      maximum = sum(w$maximum %in% TRUE), approximate = sum(w$approximate %in% TRUE),
                      markers = length(x$markers), median_haplotypes = stats::median(w$haplotypes[fitted]),
                      total_loglik = sum(w$loglik[fitted])))
}

# An ld() result as a whole: its pairs and markers, the limits asked for,
# and the pairs' r^2.
glance.tolvane_ld <- function(x, ...) {
  check_no_dots(list(...))
  r2 <- x$r2[is.finite(x$r2)]
  as_plain_frame(list(pairs = nrow(x), markers = length(attr(x, "markers")),
                      max_lag = as.double(attr(x, "max_lag") %||% NA), max_distance = as.double(attr(x, "max_distance") %||% NA),
                      mean_r2 = if (length(r2)) mean(r2) else NA_real_,
                      median_r2 = if (length(r2)) stats::median(r2) else NA_real_,
                      share_r2_above_0.8 = if (length(r2)) mean(r2 > 0.8) else NA_real_))
}

# The blocks as a whole: how many, the markers they hold of all the
# markers, and their sizes.
glance.tolvane_ld_blocks <- function(x, ...) {
  check_no_dots(list(...))
  markers <- length(attr(x, "markers"))
  as_plain_frame(list(blocks = nrow(x), markers = markers, in_blocks = sum(x$n_markers),
                      median_markers = if (nrow(x)) stats::median(x$n_markers) else NA_real_,
                      median_span = if (nrow(x) && any(is.finite(x$end - x$start))) stats::median(x$end - x$start, na.rm = TRUE)
                                    else NA_real_))
}

# Every marker of a pruned set: kept or not, and by which kept marker and
# its r^2 a dropped one was dropped.
tidy.tolvane_pruned <- function(x, ...) {
  check_no_dots(list(...))
  as_plain_frame(pruned_table(x))
}

# One row per marker of a clump: its clump's number and index, and whether
# it is the index.
tidy.tolvane_clumps <- function(x, ...) {
  check_no_dots(list(...))
  size <- 1L + lengths(x$members)
  as_plain_frame(list(clump = rep(seq_len(nrow(x)), size), index = rep(x$index, size),
                      marker = unlist(Map(c, x$index, x$members), use.names = FALSE),
                      is_index = unlist(lapply(size, function(k) c(TRUE, rep(FALSE, k - 1L))), use.names = FALSE),
                      p_index = rep(x$p, size)))
}

tidy.tolvane_tags <- function(x, ...) {
  check_no_dots(list(...))
  as.data.frame(x)
}
