# One 'family' argument: a name, a family function or a family object, in
# haplotype_glm() and haplotype_score() alike; a near miss gets the name.

family_fixture <- function() {
  g <- chromosome$genotypes[, 1:4]
  set.seed(5)
  list(g = g, study = data.frame(y = rnorm(300), case = rbinom(300, 1, 0.4)))
}

test_that("the three forms of a family give the same score test and the same model", {
  d <- family_fixture()
  for (fam in c("gaussian", "binomial")) {
    trait <- if (fam == "gaussian") d$study$y else d$study$case
    forms <- list(fam, get(fam), get(fam)())
    scores <- lapply(forms, function(f) haplotype_score(d$g, trait, family = f))
    for (s in scores[-1]) expect_identical(s$global, scores[[1]]$global)
    expect_identical(scores[[1]]$family, fam)
    formula <- if (fam == "gaussian") y ~ 1 else case ~ 1
    models <- lapply(forms, function(f) haplotype_glm(formula, data = d$study, genotypes = d$g, family = f,
                                                      min_freq = 0.05))
    for (m in models[-1]) expect_identical(coef(m), coef(models[[1]]))
  }
  # The default is gaussian.
  expect_identical(haplotype_score(d$g, d$study$y)$global, haplotype_score(d$g, d$study$y, family = gaussian)$global)
})

test_that("near misses get the family to use, and other families or links are refused", {
  d <- family_fixture()
  glm_call <- function(family) haplotype_glm(case ~ 1, data = d$study, genotypes = d$g, family = family)
  score_call <- function(family) haplotype_score(d$g, d$study$case, family = family)
  cases <- list(
    list("logistic", "\"logistic\", which names no family of the stats package: did you mean \"binomial\""),
    list("normal", "did you mean \"gaussian\""),
    list("Binomial", "did you mean \"binomial\""),
    list("binomal", "did you mean \"binomial\""),
    list("poison", "did you mean \"poisson\""),
    list("zzz", "\"zzz\", which names no family of the stats package; haplotype_(glm|score)\\(\\) takes"),
    list(c("binomial", "gaussian"), "must be one name of a family"),
    list(NA_character_, "must be one name of a family"),
    list(1, "must be a family object, a family function or its name, not numeric"),
    list(function() stop("no"), "a function that gives no family object: no"),
    list(Gamma(), "is Gamma; haplotype_(glm|score)\\(\\) takes the gaussian")
  )
  for (case in cases) {
    expect_error(glm_call(case[[1]]), case[[2]], class = "tolvane_input_error", info = deparse(case[[1]]))
    if (!identical(case[[1]], c("binomial", "gaussian"))) {
      expect_error(score_call(case[[1]]), case[[2]], class = "tolvane_input_error", info = deparse(case[[1]]))
    }
  }
  # The score test's statistics hold for canonical links only; the GLM takes any.
  expect_error(score_call(binomial("probit")), "binomial with the probit link.*canonical logit link",
               class = "tolvane_input_error")
  expect_error(haplotype_score(d$g, d$study$y, family = gaussian("log")), "canonical identity link",
               class = "tolvane_input_error")
  expect_error(score_call(poisson), "is poisson; haplotype_score\\(\\) takes the gaussian and binomial families",
               class = "tolvane_input_error")
  expect_s3_class(glm_call(binomial("probit")), "tolvane_glm")
  expect_error(glm_call(quasibinomial), "is quasibinomial; haplotype_glm\\(\\) takes the gaussian, binomial and poisson families, with any link",
               class = "tolvane_input_error")
})
