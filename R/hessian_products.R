# Hessian-vector products of the check of maxima, in the second library
# (src/fast/hessian_products.cpp): hessian_times() with the bits of its
# vectorised R (native = FALSE), which the tests hold it to. The check
# takes them where the support is too large for the Hessian as a matrix
# (tangent_hessian() gives NULL), and there it makes a hundred or more
# of them per round: in R each is some twenty vectors of the pairs' length
# and four sums by group, in the second library three passes over the
# pairs that allocate nothing but the subjects' sums.
native_hessian_times <- function(model, p, P, v) {
  .Call(C_tolvane_fast_hessian_times$address, model$a, model$b, model$s, model$c, model$w,
        as.double(p), as.double(P), as.double(v))
}

# The products at one point p for many vectors v (the Krylov estimate of
# the top curvature, conjugate gradients): the pairs packed once, their
# codes as 16-bit values and each subject's pairs as a run, so that a
# product reads a fifth of the bytes of the pair table, which bound its
# speed beyond the caches; the same bits as hessian_times(). Pairs that do
# not pack (more than 65,535 haplotypes, a subject's pairs apart, a
# multiplicity other than that of its codes) take hessian_times().
hessian_operator <- function(model, p, P) {
  packed <- .Call(C_tolvane_fast_pack_pairs$address, model$a, model$b, model$s, model$c,
                  as.integer(model$n_haps), as.integer(model$n_subjects))
  p <- as.double(p)
  P <- as.double(P)
  if (is.null(packed)) return(function(v) hessian_times(model, p, P, v))
  function(v) {
    .Call(C_tolvane_fast_packed_hessian_times$address, packed$codes, packed$runs, model$w, p, P,
          as.double(v))
  }
}
