# The second-order check of maxima on large supports (more haplotypes
# estimated than the Hessian as a matrix takes), against the EM of the
# same fit and the floor of keying and tabulating: estimate_haplotypes()
# on 10^6 subjects x 8 markers with 1% missing, on independent markers
# (all 256 haplotypes present), on a mosaic of 12 founders and on the
# README's data (whole haplotypes of 12 founders). Per data set: the floor
# (rows keyed by G %*% 4^(0:7), keys tabulated), the whole call, and the
# seconds in EM (run_em()) and in the rest of the climb to the maximum
# (the check, its escapes and polishing), medians of three runs in one
# process, as ratios; then one call with the Hessian-vector products of
# the R transcription (hessian_times(native = FALSE) for every product, as
# before they were compiled), its ratios to the floor and to the compiled
# call, its check against its EM, and whether the two fits are identical.
#   Rscript bench/bench_check.R [--quick]
# With --quick, 10^4 subjects and one run of each.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
ns <- asNamespace("tolvane")

n <- if (quick) 1e4 else 1e6
runs <- if (quick) 1L else 3L

independent <- function(n, m = 8L, seed = 1) {
  set.seed(seed)
  g <- matrix(rbinom(n * m, 2L, 0.5), n)
  g[runif(length(g)) < 0.01] <- NA
  storage.mode(g) <- "integer"
  g
}
# Each haplotype switches founder after a marker with probability 0.1.
mosaic <- function(n, m = 8L, founders = 12L, seed = 2) {
  set.seed(seed)
  h <- matrix(rbinom(founders * m, 1L, 0.5), founders)
  f <- rexp(founders)
  one <- function() {
    pick <- sample.int(founders, n, TRUE, f)
    out <- matrix(0L, n, m)
    for (j in seq_len(m)) {
      if (j > 1L) {
        switch_here <- runif(n) < 0.1
        pick[switch_here] <- sample.int(founders, sum(switch_here), TRUE, f)
      }
      out[, j] <- h[pick, j]
    }
    out
  }
  g <- one() + one()
  g[runif(length(g)) < 0.01] <- NA
  storage.mode(g) <- "integer"
  g
}
readme <- function(n, m = 8L, founders = 12L, seed = 1) {
  set.seed(seed)
  h <- matrix(rbinom(founders * m, 1, 0.5), founders)
  f <- rexp(founders)
  g <- h[sample.int(founders, n, TRUE, f), ] + h[sample.int(founders, n, TRUE, f), ]
  g[runif(length(g)) < 0.01] <- NA
  storage.mode(g) <- "integer"
  g
}

key_floor <- function(g) {
  key <- g %*% 4^(0:7)
  key[is.na(key)] <- -1
  tabulate(match(key, unique(key)))
}

# Replaces a binding of the namespace for the length of `code`.
with_binding <- function(name, value, code) {
  old <- get(name, envir = ns)
  unlockBinding(name, ns)
  assign(name, value, envir = ns)
  lockBinding(name, ns)
  on.exit({
    unlockBinding(name, ns)
    assign(name, old, envir = ns)
    lockBinding(name, ns)
  })
  force(code)
}

# One fit, with the seconds of its EM runs apart.
em_seconds <- 0
run_em <- ns$run_em
timed_em <- function(...) {
  start <- proc.time()[["elapsed"]]
  on.exit(em_seconds <<- em_seconds + proc.time()[["elapsed"]] - start)
  run_em(...)
}
one_fit <- function(g) {
  em_seconds <<- 0
  whole <- system.time(fit <- with_binding("run_em", timed_em, suppressWarnings(estimate_haplotypes(g))))[["elapsed"]]
  list(fit = fit, whole = whole, em = em_seconds, climb = fit$seconds[["em"]])
}
hessian_times <- ns$hessian_times
r_operator <- function(model, p, P) function(v) hessian_times(model, p, P, v, native = FALSE)
r_products <- function(model, p, P, v, native = TRUE) hessian_times(model, p, P, v, native = FALSE)
with_r_products <- function(code) {
  with_binding("hessian_operator", r_operator, with_binding("hessian_times", r_products, code))
}
drop_times <- function(fit) fit[setdiff(names(fit), c("seconds", "call"))]

cat(sprintf("estimate_haplotypes() on %s subjects x 8 markers, 1%% missing; medians of %d runs\n",
            format(n, big.mark = ",", scientific = FALSE), runs))
sets <- list(`independent markers` = independent(n), `mosaic of 12 founders` = mosaic(n),
             `README's data` = readme(n))
for (name in names(sets)) {
  g <- sets[[name]]
  floor_times <- numeric()
  fits <- list()
  for (i in seq_len(runs)) {
    floor_times <- c(floor_times, system.time(key_floor(g))[["elapsed"]])
    fits[[i]] <- one_fit(g)
  }
  key <- median(floor_times)
  whole <- median(vapply(fits, `[[`, 0, "whole"))
  em <- median(vapply(fits, `[[`, 0, "em"))
  check <- median(vapply(fits, function(f) f$climb - f$em, 0))
  fit <- fits[[1L]]$fit
  old_fit <- with_r_products(one_fit(g))
  before <- old_fit$whole
  cat(sprintf("%s: %d patterns, %d pairs, %d haplotypes estimated, %d passes, maximum %s\n", name,
              fit$n_patterns, fit$n_pairs, nrow(fit$haplotypes), fit$n_pass, fit$maximum))
  cat(sprintf("  floor %.3f s; whole call %.3f s = %.1f x the floor; EM %.3f s, check %.3f s = %.2f x the EM\n",
              key, whole, whole / key, em, check, check / em))
  cat(sprintf(paste("  with the R products: whole call %.3f s = %.1f x the floor, %.1f x the compiled;",
                    "check %.3f s = %.2f x the EM; identical fit: %s\n"),
              before, before / key, before / whole, old_fit$climb - old_fit$em,
              (old_fit$climb - old_fit$em) / old_fit$em, identical(drop_times(old_fit$fit), drop_times(fit))))
}
