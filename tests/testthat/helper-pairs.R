# The worked example: four haplotypes, three subjects with 1, 2 and 1 rows.
worked_table <- function(pair_weight = c(1, 1, 1, 1)) {
  list(
    n_pairs = 4L, pair_weight = pair_weight, pair_post = c(1, 0.5, 0.5, 1),
    pair_hap1 = c(1L, 1L, 2L, 1L), pair_hap2 = c(1L, 4L, 3L, 2L),
    pair_subject = c(1L, 2L, 2L, 3L), subject_weight = c(1L, 1L, 1L),
    subject_npairs = c(1L, 2L, 1L), n_subjects = 3L, n_haps = 4L
  )
}

# Calls the routine directly, as .C("em") with the table's vectors, and
# returns everything it left in its arguments.
call_em <- function(table, tolerance, max_pass, loglik = 0, converged = 0L,
                    hap_freq = rep(-1, table$n_haps)) {
  .C("em",
    tolerance = as.double(tolerance), max_pass = as.integer(max_pass),
    pass_count = -7L, converged = as.integer(converged), hap_freq = as.double(hap_freq),
    n_pairs = table$n_pairs, pair_weight = table$pair_weight, pair_post = table$pair_post,
    pair_hap1 = table$pair_hap1, pair_hap2 = table$pair_hap2,
    pair_subject = table$pair_subject, subject_weight = table$subject_weight,
    subject_npairs = table$subject_npairs, n_subjects = table$n_subjects,
    loglik = as.double(loglik), n_haps = table$n_haps,
    NAOK = TRUE, PACKAGE = "tolvane"
  )
}

# A plain transcription of one EM pass, one loop per step, every sum in
# ascending order from zero. R's own sum() accumulates in extended
# precision, so the sums here are explicit loops.
oracle_pass <- function(t) {
  hap_mass <- numeric(t$n_haps)
  total <- 0
  for (j in seq_len(t$n_pairs)) {
    mass <- t$pair_weight[j] * t$pair_post[j]
    hap_mass[t$pair_hap1[j]] <- hap_mass[t$pair_hap1[j]] + mass
    hap_mass[t$pair_hap2[j]] <- hap_mass[t$pair_hap2[j]] + mass
    total <- total + 2 * mass
  }
  freq <- hap_mass / total
  prob <- freq[t$pair_hap1] * freq[t$pair_hap2]
  differ <- t$pair_hap1 != t$pair_hap2
  prob[differ] <- 2 * prob[differ]
  subject_prob <- numeric(t$n_subjects)
  for (j in seq_len(t$n_pairs)) {
    s <- t$pair_subject[j]
    subject_prob[s] <- subject_prob[s] + prob[j]
  }
  loglik <- 0
  for (s in seq_len(t$n_subjects)) {
    loglik <- loglik + as.double(t$subject_weight[s]) * log(subject_prob[s])
  }
  post <- t$pair_post
  r <- 0L
  for (s in seq_len(t$n_subjects)) {
    for (k in seq_len(t$subject_npairs[s])) {
      r <- r + 1L
      post[r] <- prob[r] / subject_prob[s]
    }
  }
  list(hap_freq = freq, pair_post = post, loglik = loglik)
}

# The run of passes around it: counter from 2, strict comparison.
oracle_em <- function(table, tolerance, max_pass, loglik = 0, converged = 0L,
                      hap_freq = rep(-1, table$n_haps)) {
  pass <- 2L
  while (pass <= max_pass) {
    step <- oracle_pass(table)
    table$pair_post <- step$pair_post
    hap_freq <- step$hap_freq
    if (isTRUE(tolerance > abs(loglik - step$loglik))) {
      converged <- 1L
      break
    }
    pass <- pass + 1L
    loglik <- step$loglik
  }
  list(pass_count = pass, converged = converged, hap_freq = hap_freq,
       pair_post = table$pair_post, loglik = loglik)
}

# A random valid table: subjects with 0 to 4 rows, some rows of weight 0,
# some with equal codes.
random_table <- function(n_subjects, n_haps) {
  npairs <- sample(0:4, n_subjects, replace = TRUE, prob = c(1, 4, 3, 1, 1))
  n <- sum(npairs)
  hap1 <- sample.int(n_haps, n, replace = TRUE)
  hap2 <- ifelse(runif(n) < 0.2, hap1, sample.int(n_haps, n, replace = TRUE))
  list(
    n_pairs = as.integer(n), pair_weight = ifelse(runif(n) < 0.1, 0, runif(n, 0, 3)),
    pair_post = runif(n), pair_hap1 = as.integer(hap1), pair_hap2 = as.integer(hap2),
    pair_subject = rep.int(seq_len(n_subjects), npairs),
    subject_weight = sample(0:3, n_subjects, replace = TRUE),
    subject_npairs = as.integer(npairs), n_subjects = as.integer(n_subjects),
    n_haps = as.integer(n_haps)
  )
}

# Runs `code` with the EM driver's chunks fixed at `passes` passes.
with_chunk_passes <- function(passes, code) {
  old <- options(tolvane.chunk_passes = passes)
  on.exit(options(old))
  code
}

# The full-enumeration pair table of genotypes `g`, as a fit builds it:
# the patterns, their candidate pairs, and the table EM runs on
# (posteriors uniform within each pattern), with its absolute tolerance
# and the settings of a default exact fit.
genotype_table <- function(g) {
  ns <- asNamespace("tolvane")
  patterns <- ns$collapse_patterns(ns$read_genotypes(g))
  pairs <- ns$enumerate_pairs(patterns$allele1, patterns$allele2, patterns$n_alleles)
  npairs <- tabulate(pairs$pattern, length(patterns$count))
  table <- list(n_pairs = length(pairs$pattern), pair_weight = as.double(patterns$count[pairs$pattern]),
                pair_post = 1 / npairs[pairs$pattern], pair_hap1 = pairs$hap1, pair_hap2 = pairs$hap2,
                pair_subject = pairs$pattern, subject_weight = patterns$count, subject_npairs = npairs,
                n_subjects = length(patterns$count), n_haps = nrow(pairs$haplotypes))
  list(patterns = patterns, pairs = pairs, table = table, tolerance = 1e-8 * sum(patterns$count),
       settings = ns$haplotype_settings("exact", 4096L, 0.001, 4L, 1L, 1e-8, 100000L, 1e-8, "stop"))
}

# Replaces a binding of the package's namespace, to plant a fault or a
# small limit; returns the one replaced, for the test to put back on exit.
replace_binding <- function(name, value) {
  ns <- asNamespace("tolvane")
  old <- get(name, envir = ns)
  unlockBinding(name, ns)
  assign(name, value, envir = ns)
  lockBinding(name, ns)
  old
}
