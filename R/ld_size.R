# The size of an LD table, checked before any pair is counted. Marker i is
# paired with i + 1, ..., last[i], so the pairs number sum(last - i). A pair
# costs 60 bytes in the result (two marker names, n, D, D', r^2, the test
# statistic and its p-value) and about 450 bytes at the peak of ld() (the
# native routine's columns of every pair, the tests computed from them and
# the result's columns: the growth of the peak resident memory over all
# pairs of 3,000 and 5,000 markers was 450 and 441 bytes per pair;
# bench/bench_memory.R).
ld_pair_bytes <- 450
ld_result_pair_bytes <- 60

# A file read a block at a time holds, at its peak, the result (allocated
# once, filled block by block) beside the working memory of the largest
# block (extra_bytes).
ld_file_pair_bytes <- ld_result_pair_bytes

check_ld_size <- function(last, positions, pair_bytes = ld_pair_bytes, extra_bytes = 0) {
  m <- length(last)
  n_pairs <- sum(as.double(last) - seq_len(m))
  allowed <- floor(max(max_memory() - extra_bytes, 0) / pair_bytes)
  if (n_pairs <= allowed) return(invisible(n_pairs))
  lag <- ld_lag_within(last, allowed)
  distance <- if (!is.null(positions)) ld_distance_within(last, as.double(positions), allowed)
  remedy <- if (is.na(lag)) "even max_lag = 1 would not fit: take fewer markers"
    else sprintf("max_lag = %d would fit%s", lag,
                 if (!is.null(distance) && distance > 0) {
                   sprintf(", as would max_distance = %s", format(distance, scientific = FALSE))
                 } else "")
  size_error(paste(
    "ld() would compute %s pairs of %d markers, a result of about %s that takes about %s",
    "while it is built, more than %s; %s"
  ), format(n_pairs, big.mark = ",", scientific = FALSE), m, bytes_text(n_pairs * ld_result_pair_bytes),
  bytes_text(n_pairs * pair_bytes + extra_bytes), memory_limit_text(), remedy)
}

# The largest lag L whose pairs, each marker with the next L at most and
# within its current partners, number no more than 'allowed'; NA when not
# even L = 1 fits. The count grows with L, so bisection finds it.
ld_lag_within <- function(last, allowed) {
  i <- seq_along(last)
  pairs <- function(lag) sum(pmin(as.double(last), i + lag) - i)
  if (pairs(1) > allowed) return(NA_integer_)
  lo <- 1
  hi <- max(last - i)
  while (hi - lo > 0) {
    mid <- ceiling((lo + hi) / 2)
    if (pairs(mid) <= allowed) lo <- mid else hi <- mid - 1
  }
  as.integer(lo)
}

# The largest distance, to three significant digits rounded down, whose
# pairs within the current partners number no more than 'allowed' (0 when
# even that is too many: then only a lag can help).
ld_distance_within <- function(last, positions, allowed) {
  i <- seq_along(last)
  pairs <- function(d) sum(pmin(as.double(last), findInterval(positions + d, positions)) - i)
  lo <- 0
  hi <- positions[length(positions)] - positions[1L]
  for (k in seq_len(60L)) {
    mid <- (lo + hi) / 2
    if (pairs(mid) <= allowed) lo <- mid else hi <- mid
  }
  if (lo <= 0) return(0)
  unit <- 10^(floor(log10(lo)) - 2)
  floor(lo / unit) * unit
}
