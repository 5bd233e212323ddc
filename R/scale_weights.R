# The frequencies do not change when every row weight, or every starting
# posterior, is multiplied by one factor, and multiplying by a power of two
# changes no bits while the results stay normal numbers. Weights and
# posteriors are brought into [1, 2) at their largest, so that the total
# mass of the rows, at most 8 times the number of rows, can neither
# overflow nor vanish.

# The power of two that brings the largest element into [1, 2).
pow2_scale <- function(x) {
  top <- max(x)
  if (top > 0) -floor(log2(top)) else 0
}

# x * 2^e, in two steps: 2^e alone overflows or underflows beyond 2^1023.
times_pow2 <- function(x, e) {
  half <- trunc(e / 2)
  x * 2^half * 2^(e - half)
}

# Returns the scaled weights and posteriors, or stops when the smallest
# positive products lie too far below the largest for any one scaling: a
# product below the smallest normal number would lose bits.
scale_masses <- function(weight, posterior) {
  ew <- pow2_scale(weight)
  ep <- pow2_scale(posterior)
  positive <- weight > 0 & posterior > 0
  exponent <- log2(weight) + ew + log2(posterior) + ep
  tiny <- positive & exponent < -1021
  if (any(tiny)) {
    i <- first_bad(tiny)
    input_error(paste(
      "'weight' and 'posterior' span too many orders of magnitude for double precision:",
      "row %d has weight times posterior about 2^%d times the largest; give the rows",
      "weights within about 1e300 of each other"
    ), i, as.integer(floor(exponent[i] - max(exponent[positive]))))
  }
  list(weight = times_pow2(weight, ew), posterior = times_pow2(posterior, ep))
}
