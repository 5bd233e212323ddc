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
# that rounding does not decide ties.
permutation_p <- function(permuted, observed) {
  (1 + sum(permuted >= observed - 1e-10 * abs(observed))) / (1 + length(permuted))
}
