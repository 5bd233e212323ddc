# Permutation p-values, mapped with future.apply so that the user's
# future::plan() decides where they run. The permutations go in blocks of
# a fixed size, whatever the plan, and each block draws from its own
# parallel-safe stream (future.seed = TRUE), recorded as the block's seed:
# the statistics are the same bits under every plan.

permutation_block_size <- 50L

# `statistic(size, ...)` returns a matrix of `size` rows, one per
# permutation. Returns the rows of all blocks and the seeds.
run_permutations <- function(n_perm, statistic, ...) {
  starts <- seq.int(1L, n_perm, by = permutation_block_size)
  sizes <- pmin(permutation_block_size, n_perm - starts + 1L)
  p <- progressr::progressor(steps = length(sizes))
  blocks <- map_on_workers(sizes, permutation_block, statistic = statistic, progress = p, ...,
                           future.seed = TRUE, future.packages = "tolvane")
  list(statistics = do.call(rbind, lapply(blocks, `[[`, "statistics")),
       seeds = lapply(blocks, `[[`, "seed"))
}

permutation_block <- function(size, statistic, progress, ...) {
  seed <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  out <- statistic(size, ...)
  progress()
  list(statistics = out, seed = seed)
}

# (1 + the permutations reaching the observed value) / (1 + n_perm), the
# observed arrangement counted among the permutations; a permuted value
# within 1e-10 (relative) of the observed one counts as reaching it, so
# that rounding does not decide ties, and every tie counts (an observed 0
# is reached by every permutation). Permutations without a statistic (NA:
# every z undefined) are left out of both counts; without an observed
# statistic there is no p-value.
permutation_p <- function(permuted, observed) {
  if (is.na(observed)) return(NA_real_)
  permuted <- permuted[!is.na(permuted)]
  (1 + sum(permuted >= observed - 1e-10 * abs(observed))) / (1 + length(permuted))
}

# The most permutations a call runs: 10^6 give a p-value of 1e-6 at the
# smallest, and take hours beyond it.
max_permutations <- 1e6

# The number of permutations: a whole number from 0 to max_permutations.
check_n_perm <- function(n_perm) {
  if (is.numeric(n_perm) && length(n_perm) == 1L && !is.na(n_perm) && n_perm > max_permutations) {
    size_error("'n_perm' is %s; at most %s permutations are run (a p-value down to 1e-6)",
               format(n_perm, big.mark = ","), format(max_permutations, big.mark = ",", scientific = FALSE))
  }
  check_count(n_perm, "n_perm", lower = 0)
}

# Bytes that permutations of `n_subjects` subjects take: per subject its
# pattern and label, the permuted order and the cells it is counted in (a
# block of permutations at a time holds one of each), and 24 bytes per
# permutation for the statistics kept.
permutation_bytes <- function(n_perm, n_subjects) 48 * as.double(n_subjects) + 24 * as.double(n_perm)

# Refuses permutations beyond the memory allowed (max_memory()), saying how
# many subjects fit.
check_permutation_size <- function(n_perm, n_subjects, fn) {
  bytes <- permutation_bytes(n_perm, n_subjects)
  if (bytes <= max_memory()) return(invisible())
  fit <- floor(max(max_memory() - 24 * n_perm, 0) / 48)
  size_error(paste("permutations in %s() of %s subjects (counts included) would take %s, more than %s;",
                   "they fit for at most %s subjects: give n_perm = 0, or fewer subjects or smaller counts"),
             fn, format(n_subjects, big.mark = ",", scientific = FALSE), bytes_text(bytes), memory_limit_text(),
             format(fit, big.mark = ",", scientific = FALSE))
}

# The largest |z| of one arrangement; NA when every z is NA.
max_abs_z <- function(z) if (all(is.na(z))) NA_real_ else max(abs(z), na.rm = TRUE)
