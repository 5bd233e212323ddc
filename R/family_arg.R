# The 'family' argument of haplotype_glm() and haplotype_score(): the name
# of a family of the stats package, its function or a family object, as
# glm() takes it. A name that is no family but says what one is ("logistic",
# "normal", a misspelling) is refused with the name to use.

family_names <- c("gaussian", "binomial", "poisson", "Gamma", "inverse.gaussian", "quasi", "quasibinomial",
                  "quasipoisson")

# What people write for a family, by the family it means.
family_synonyms <- c(
  logistic = "binomial", logit = "binomial", bernoulli = "binomial", binary = "binomial", probit = "binomial",
  "case-control" = "binomial", casecontrol = "binomial",
  normal = "gaussian", linear = "gaussian", gauss = "gaussian", identity = "gaussian", continuous = "gaussian",
  quantitative = "gaussian", ols = "gaussian", lm = "gaussian",
  count = "poisson", counts = "poisson", loglinear = "poisson", "log-linear" = "poisson",
  gamma = "Gamma", inverse_gaussian = "inverse.gaussian"
)

# The family name meant by `x`, or NA: a synonym, the same name in other
# case, or one within two edits of a family's name.
family_near_miss <- function(x) {
  key <- tolower(x)
  if (key %in% names(family_synonyms)) return(family_synonyms[[key]])
  same <- family_names[tolower(family_names) == key]
  if (length(same)) return(same[1L])
  nearest_name(x, family_names, max_distance = 2L)
}

# The family as a family object, one of `allowed` (by its $family) and, if
# `links` is given, with the link it names for that family.
resolve_family <- function(family, allowed, caller, links = NULL, arg = "family", note = "") {
  if (is.character(family) && length(family) == 1L && !is.na(family)) {
    name <- family
    fn <- if (name %in% family_names) get(name, envir = asNamespace("stats"), mode = "function")
    if (is.null(fn)) {
      meant <- family_near_miss(name)
      input_error("'%s' is \"%s\", which names no family of the stats package%s", arg, name,
                  if (is.na(meant)) sprintf("; %s() takes %s", caller, paste0("\"", allowed, "\"", collapse = ", "))
                  else sprintf(": did you mean \"%s\" (family = \"%s\" or family = %s)?", meant, meant, meant))
    }
    family <- fn
  } else if (is.character(family)) {
    input_error("'%s' must be one name of a family (such as \"%s\"), not %s", arg, allowed[1L], value_text(family))
  }
  if (is.function(family)) {
    family <- tryCatch(family(), error = function(e) {
      input_error("'%s' is a function that gives no family object: %s", arg, conditionMessage(e))
    })
  }
  if (!inherits(family, "family")) {
    input_error("'%s' must be a family object, a family function or its name, not %s", arg, class(family)[1L])
  }
  if (!family$family %in% allowed) {
    listed <- if (length(allowed) > 1L) {
      paste(paste(allowed[-length(allowed)], collapse = ", "), "and", allowed[length(allowed)])
    } else allowed
    input_error("'%s' is %s; %s() takes the %s famil%s%s", arg, family$family, caller, listed,
                if (length(allowed) == 1L) "y" else "ies", note)
  }
  if (!is.null(links) && !identical(family$link, links[[family$family]])) {
    input_error("'%s' is %s with the %s link; %s() takes the %s family with its canonical %s link only", arg,
                family$family, family$link, caller, family$family, links[[family$family]])
  }
  family
}
