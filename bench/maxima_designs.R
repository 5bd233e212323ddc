# The data sets and measures of the second half of bench_maxima.R, sourced
# by it in this process and, for the library before a change
# (TOLVANE_BEFORE), in a child process of its own.

# Haplotypes as mosaics of `k` founders: each switches founder after a
# marker with probability `switch`; with `rare`, a share of the
# haplotypes carries one mutation of its own at a random marker. Genotypes
# are the sums of two, a share `missing` set to NA.
mosaic_genotypes <- function(seed, m, n, missing, k = 6L, switch = 0.1, rare = 0) {
  set.seed(seed)
  founders <- matrix(stats::rbinom(k * m, 1L, stats::runif(k * m, 0.2, 0.8)), k)
  weight <- stats::rgamma(k, 1)
  one <- function() {
    at <- cumsum(c(1L, stats::rbinom(m - 1L, 1L, switch))) 
    picks <- sample.int(k, max(at), TRUE, weight)
    h <- founders[cbind(picks[at], seq_len(m))]
    if (stats::runif(1L) < rare) {
      j <- sample.int(m, 1L)
      h[j] <- 1L - h[j]
    }
    h
  }
  g <- t(vapply(seq_len(n), function(i) one() + one(), numeric(m)))
  g[stats::runif(length(g)) < missing] <- NA
  g <- g[rowSums(!is.na(g)) > 0L, , drop = FALSE]
  colnames(g) <- sprintf("m%02d", seq_len(m))
  g
}

chromosome_window <- function(start) {
  env <- new.env()
  utils::data("chromosome", package = "tolvane", envir = env)
  env$chromosome$genotypes[, start:(start + 11L)]
}

# Per design: a name, a description and the data sets (functions of i).
maxima_designs <- function(quick) {
  per <- if (quick) 2L else 20L
  list(
    list(name = "mosaic10-14", what = "10-14 markers, 100 subjects of a 6-founder mosaic",
         sets = lapply(seq_len(5L * per), function(i) function() mosaic_genotypes(7000L + i, 10L + (i - 1L) %% 5L, 100L, 0.02))),
    list(name = "m8n50miss20", what = "8 markers, 50 subjects, 20% missing",
         sets = lapply(seq_len(5L * per), function(i) function() mosaic_genotypes(8000L + i, 8L, 50L, 0.2))),
    list(name = "chromosome12", what = "the shipped chromosome, 12-marker windows from 1, 7, ..., 49",
         sets = lapply(seq(1L, 49L, by = 6L), function(s) function() chromosome_window(s))),
    list(name = "m6n200rare", what = "6 markers, 200 subjects, rare haplotypes, 10% missing",
         sets = lapply(seq_len(5L * per), function(i) function() mosaic_genotypes(9000L + i, 6L, 200L, 0.1, rare = 0.1))),
    list(name = "m6-8", what = "6-8 markers, 100 subjects",
         sets = lapply(seq_len(5L * per), function(i) function() mosaic_genotypes(9500L + i, 6L + (i - 1L) %% 3L, 100L, 0.02))),
    list(name = "m12n500", what = "12 markers, 500 subjects",
         sets = lapply(seq_len(per), function(i) function() mosaic_genotypes(9900L + i, 12L, 500L, 0.02)))
  )
}

# The default fit with every candidate pair reported, so that its point
# can be judged over the whole table: its log-likelihood, the largest
# violation of the first-order conditions at it (computed here from the
# pairs, in plain R), how far EM from it still climbs in 5,000 passes at
# tolerance 0 (the fit's shortfall from the maximum of its basin), its
# label and seconds.
judge_default <- function(g) {
  t <- system.time(fit <- suppressWarnings(estimate_haplotypes(g, report_freq = 0)))[["elapsed"]]
  pairs <- fit$pairs
  f <- fit$freq
  a <- unname(f[as.character(pairs$hap1)])
  b <- unname(f[as.character(pairs$hap2)])
  c2 <- ifelse(as.character(pairs$hap1) == as.character(pairs$hap2), 1, 2)
  n <- fit$patterns$count
  P <- rowsum(c2 * a * b, pairs$pattern, reorder = TRUE)[, 1L]
  x <- (n * 1 / P)[pairs$pattern] * c2
  g_h <- rowsum(c(x * b, x * a), c(as.character(pairs$hap1), as.character(pairs$hap2)))[, 1L]
  ratio <- g_h / (2 * sum(n))
  fh <- f[names(ratio)]
  violation <- max(abs(ratio[fh >= 1e-6] - 1), ratio[fh < 1e-6] - 1, 0)
  floor_f <- pmax(f, 1e-10)
  a2 <- floor_f[as.character(pairs$hap1)]
  b2 <- floor_f[as.character(pairs$hap2)]
  joint <- c2 * a2 * b2
  post <- joint / rowsum(joint, pairs$pattern, reorder = TRUE)[pairs$pattern, 1L]
  climbed <- haplotype_em(as.integer(pairs$pattern), as.character(pairs$hap1), as.character(pairs$hap2),
                          posterior = unname(post), count = n, tolerance = 0, max_passes = 5000L)
  c(loglik = fit$loglik, violation = violation, short = max(0, climbed$loglik - fit$loglik),
    verified = fit$maximum == "verified", seconds = t, n_pass = fit$n_pass)
}

judge_designs <- function(quick) {
  do.call(rbind, lapply(maxima_designs(quick), function(d) {
    rows <- t(vapply(d$sets, function(s) judge_default(s()), numeric(6L)))
    data.frame(design = d$name, set = seq_along(d$sets), rows)
  }))
}

# Seconds of the default fit over every window of 5, 8 and 12 markers of
# the shipped chromosome, and of a scan in windows of 5 of a mosaic of 300
# subjects and 200 markers (a tenth of each with --quick): medians of 3
# after a run unmeasured.
default_times <- function(quick) {
  env <- new.env()
  utils::data("chromosome", package = "tolvane", envir = env)
  G <- env$chromosome$genotypes
  windows <- function(m) {
    starts <- seq_len(ncol(G) - m + 1L)
    if (quick) starts <- starts[seq(1L, length(starts), by = 10L)]
    function() for (s in starts) suppressWarnings(estimate_haplotypes(G[, s:(s + m - 1L)]))
  }
  scan_g <- mosaic_genotypes(1L, if (quick) 40L else 200L, 300L, 0.01, k = 10L, switch = 0.02)
  # After one run unmeasured, which loads what the fits use.
  median3 <- function(f) {
    f()
    stats::median(vapply(1:3, function(i) system.time(f())[["elapsed"]], 0))
  }
  c(`windows of 5` = median3(windows(5L)), `windows of 8` = median3(windows(8L)),
    `windows of 12` = median3(windows(12L)),
    `scan, windows of 5` = median3(function() suppressWarnings(scan_haplotypes(scan_g, width = 5))))
}
