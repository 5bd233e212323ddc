# Times haplotype_glm() against its floors, measured in the same run:
#  - 10^5 subjects at 6 markers of the shipped chromosome's haplotypes
#    (drawn again in Hardy-Weinberg proportions, 1% of the genotypes
#    missing) with two covariates, binomial and gaussian, beside glm.fit()
#    on the same design with the true haplotypes known (the dosages of the
#    model's own columns);
#  - the shipped chromosome's first 14 markers, a gaussian trait on one
#    covariate, beside estimate_haplotypes() on the same genotypes.
# Timings interleaved, the least of 3 runs. Each model's information is
# also checked against Louis's formula written out over the pair rows.
#   Rscript bench/bench_glm.R [--quick]
# With --quick, 2 x 10^4 subjects, the least of 2. The package comes from
# ./lib (make install), or from the library named by TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
library(tolvane, lib.loc = Sys.getenv("TOLVANE_LIB", "lib"))
source("bench/helpers.R")

n <- if (quick) 20000L else 100000L
runs <- if (quick) 2L else 3L
set.seed(20261224)
subjects <- segment_subjects(n)
g <- subjects$g
trait <- data.frame(age = runif(n, 20, 70), sex = rbinom(n, 1, 0.5))
trait$y <- 0.02 * trait$age + 0.3 * trait$sex + 0.3 * ((subjects$a == 2) + (subjects$b == 2)) + rnorm(n)
trait$case <- rbinom(n, 1, plogis(-1 + 0.5 * ((subjects$a == 3) + (subjects$b == 3))))
region <- chromosome$genotypes[, 1:14]
study <- data.frame(x = rnorm(nrow(region)))
study$y <- 0.5 * study$x + rnorm(nrow(region))

fits <- list(
  binomial = function() haplotype_glm(case ~ age + sex, data = trait, genotypes = g, family = binomial),
  gaussian = function() haplotype_glm(y ~ age + sex, data = trait, genotypes = g),
  region = function() suppressWarnings(haplotype_glm(y ~ x, data = study, genotypes = region))
)
models <- lapply(fits, function(f) f())

# The phase-known design: the true haplotypes' dosages of the model's columns.
pool <- estimate_haplotypes(chromosome$genotypes[, 1:6])
labels <- apply(as.matrix(pool$haplotypes[, 1:6]), 1L, paste, collapse = "")
known_design <- function(model) {
  columns <- colnames(model$design$x)
  dose <- vapply(columns, function(column) {
    set <- if (column == "rare") model$design$rare else column
    (labels[subjects$a] %in% set) + (labels[subjects$b] %in% set)
  }, numeric(n))
  cbind(1, trait$age, trait$sex, dose)
}
floors <- list(
  binomial = local({ x <- known_design(models$binomial); function() glm.fit(x, trait$case, family = binomial()) }),
  gaussian = local({ x <- known_design(models$gaussian); function() glm.fit(x, trait$y, family = gaussian()) }),
  region = function() estimate_haplotypes(region)
)

times <- matrix(Inf, 2L, 3L, dimnames = list(c("model", "floor"), names(fits)))
for (run in seq_len(runs)) {
  for (case in names(fits)) {
    times["floor", case] <- min(times["floor", case], system.time(floors[[case]]())[["elapsed"]])
    times["model", case] <- min(times["model", case], system.time(fits[[case]]())[["elapsed"]])
  }
}

# Louis's information over the pair rows, every pair's complete-data score
# as a row (canonical links).
pair_rows_information <- function(m) {
  design <- m$design
  w <- m$weights
  d <- cbind(m$covariates[design$subject, , drop = FALSE], design$x)
  y <- m$y[design$subject]
  phi <- m$ml_dispersion
  mu <- m$family$linkinv(drop(d %*% coef(m)))
  gaussian <- m$family$family == "gaussian"
  v <- if (gaussian) 1 else mu * (1 - mu)
  parts <- tolvane:::free_frequencies(m$freq)
  ref <- parts$reference
  free <- parts$free
  copies <- function(k) (design$hap1 == k) + (design$hap2 == k)
  s_q <- vapply(free, function(k) copies(k) / m$freq[k] - copies(ref) / m$freq[ref], numeric(length(w)))
  score <- cbind(d * ((y - mu) / phi), if (gaussian) -1 / (2 * phi) + (y - mu)^2 / (2 * phi^2), s_q)
  p <- ncol(d)
  expected <- matrix(0, ncol(score), ncol(score))
  expected[1:p, 1:p] <- crossprod(d, d * (w * v / phi))
  if (gaussian) {
    expected[1:p, p + 1] <- expected[p + 1, 1:p] <- colSums(d * (w * (y - mu))) / phi^2
    expected[p + 1, p + 1] <- sum(w * (-1 / (2 * phi^2) + (y - mu)^2 / phi^3))
  }
  q <- p + gaussian + seq_along(free)
  expected[q, q] <- sum(w * copies(ref)) / m$freq[ref]^2 +
    diag(vapply(free, function(k) sum(w * copies(k)) / m$freq[k]^2, 0), length(free))
  expected - crossprod(score, score * w) + crossprod(rowsum(score * w, design$subject))
}
# The gaps of the information (to its largest entry) and of the standard
# errors to those of Louis's formula at the model's estimates, inverted as
# the model inverts its own (singular directions left out alike).
gaps <- vapply(models, function(m) {
  reference <- pair_rows_information(m)
  k <- length(coef(m))
  v <- suppressWarnings(tolvane:::glm_vcov(reference, k, names(coef(m))))
  if (m$family$family == "gaussian") v <- v * (m$n / (m$n - k))
  c(info = max(abs(unname(m$information[, ]) - reference)) / max(abs(reference)),
    se = max(abs(sqrt(diag(v)) - sqrt(diag(vcov(m)))), na.rm = TRUE))
}, c(info = 0, se = 0))

what <- c(binomial = sprintf("binomial, %d subjects x 6 markers, 2 covariates", n),
          gaussian = sprintf("gaussian, %d subjects x 6 markers, 2 covariates", n),
          region = sprintf("gaussian, chromosome's first 14 markers, %d subjects", nrow(region)))
floor_name <- c(binomial = "glm.fit(), phase known", gaussian = "glm.fit(), phase known",
                region = "estimate_haplotypes()")
cat("haplotype_glm() against its floors (least of", runs, "interleaved runs)\n")
for (case in names(fits)) {
  m <- models[[case]]
  cat(sprintf("  %-52s %7.3f s   floor %-24s %7.3f s   %5.1f x the floor\n", what[[case]], times["model", case],
              floor_name[[case]], times["floor", case], times["model", case] / times["floor", case]))
  cat(sprintf("    %d candidate pairs, %d coefficients, %d EM iterations, %d Newton steps",
              length(m$weights), length(coef(m)), m$iter, m$newton_steps),
      sprintf("\n    gap to Louis's over the pair rows at the estimates: information %.1e (of its largest entry),",
              gaps["info", case]),
      sprintf("standard errors %.1e\n", gaps["se", case]))
}
