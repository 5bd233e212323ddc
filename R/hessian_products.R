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
