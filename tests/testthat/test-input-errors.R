# Every argument is checked before the routine runs, with a message naming
# the argument and the first offending element.

valid_args <- function() {
  list(subject = c(1, 2, 2, 3), hap1 = c(1, 1, 2, 1), hap2 = c(1, 4, 3, 2),
       posterior = c(1, 0.5, 0.5, 1))
}

with_args <- function(...) utils::modifyList(valid_args(), list(...))

test_that("bad arguments stop with a message naming them", {
  cases <- list(
    list(with_args(hap1 = c(1, 1, 2)), "'hap1' has length 3 but 'subject' has length 4"),
    list(with_args(hap2 = 1:5), "'hap2' has length 5"),
    list(with_args(subject = c(1, NA, 2, 3)), "'subject' is NA at element 2"),
    list(with_args(subject = c(1, 2, 2.5, 3)), "'subject' must hold whole numbers; element 3 is 2.5"),
    list(with_args(subject = c(1, 2, 2, 0)), "'subject' must lie in 1\\.\\..*; element 4 is 0"),
    list(with_args(subject = c(TRUE, FALSE, FALSE, TRUE)), "'subject' must be numeric, not logical"),
    list(with_args(subject = c(1, 2, 2, 4)), "subject 3 has no rows; .*as labels"),
    list(with_args(subject = c(1, 2e9, 2e9, 3)), "'subject' holds code 2000000000 at element 2, above the number of rows \\(4\\).*as labels"),
    list(with_args(subject = c(101, 102, 102, 103)), "'subject' holds code 101 at element 1.*as.character\\(subject\\)"),
    list(with_args(subject = seq_len(2^31), hap1 = 1, hap2 = 1), "'subject' has 2147483648 rows"),
    list(with_args(hap1 = seq_len(2^31)), "'hap1' has length 2147483648 but 'subject' has length 4"),
    list(with_args(weight = seq_len(2^31)), "'weight' has length 2147483648 but 'subject' has length 4"),
    list(with_args(posterior = seq_len(2^31)), "'posterior' has length 2147483648"),
    list(with_args(subject_weight = seq_len(2^31)), "'subject_weight' has length 2147483648 but there are 3 subjects"),
    list(with_args(count = seq_len(2^31)), "'count' has length 2147483648 but there are 3 subjects"),
    list(with_args(hap2 = c(1, 2^30, 3, 2)), "'hap2' holds code 1073741824 at element 2: codes above 1024.*explicit 'n_haps'"),
    list(with_args(subject = structure(c(1L, 2L, 2L, 0L), levels = c("s", "t"), class = "factor")),
         "'subject' is a malformed factor: element 4 has code 0, outside its 2 levels"),
    list(with_args(hap1 = structure(c(1L, 3L, 2L, 1L), levels = c("A", "B"), class = "factor"),
                   hap2 = factor(c("A", "B", "A", "B"))),
         "'hap1' is a malformed factor: element 2 has code 3"),
    list(with_args(subject = c("a", "b", "b", "c"), hap1 = c("x", "y", "z", "x"),
                   hap2 = c("x", "x", `Encoding<-`("\xe9", "bytes"), "y")),
         "'hap2' holds a string in the \"bytes\" encoding at element 3"),
    list(with_args(hap1 = c(1, 1, 4, 1), hap2 = c(1, 4, 1, 2)),
         "subject 2 lists the pair \\(1, 4\\) twice, in rows 2 and 3"),
    list(with_args(subject = c("q", "p", "p", "r"), hap1 = c("A", "A", "D", "A"), hap2 = c("A", "D", "A", "B")),
         "subject 'p' lists the pair \\('A', 'D'\\) twice, in rows 2 and 3"),
    list(with_args(subject_weight = c(b = 5, a = 1, c = 1)), "'subject_weight' is named by subject but has no element for subject '1'"),
    list(with_args(subject = c("a", "b", "b", "c"), subject_weight = c(b = 5, a = 1, d = 1)),
         "'subject_weight' is named by subject but has no element for subject 'c'"),
    list(with_args(subject = c("a", "b", "b", "c"), count = c(b = 5, a = 1, c = 1, d = 2)),
         "'count' names subject 'd' \\(element 4\\), which has no rows"),
    list(with_args(subject = c("a", "b", "b", "c"), count = c(b = 5, b = 1, c = 1)),
         "'count' is named by subject, but element 2 has a repeated name"),
    list(with_args(count = c(1, 0, 1)), "'count' must lie in 1\\.\\..*; element 2 is 0"),
    list(with_args(count = c(1, 2.5, 1)), "'count' must hold whole numbers; element 2 is 2.5"),
    list(with_args(count = c(1, 3, 1), subject_weight = c(1, 1e9, 1)),
         "'subject_weight' times 'count' is 3000000000 for subject 2"),
    list(with_args(weight = c(1, 1e-300, 1e300, 1)), "span too many orders of magnitude.*row 2"),
    list(with_args(subject = factor(c("a", "b", "b", "d"), levels = c("a", "b", "c", "d"))),
         "subject 'c' has no rows; drop unused levels"),
    list(with_args(hap1 = c(1, NA, 2, 1)), "'hap1' is NA at element 2"),
    list(with_args(hap2 = c(1, 4, 3, 1.25)), "'hap2' must hold whole numbers; element 4 is 1.25"),
    list(with_args(hap2 = c(1, -4, 3, 2)), "'hap2' must lie in 1\\.\\..*; element 2 is -4"),
    list(with_args(hap1 = c(1, 1, Inf, 1)), "'hap1' must hold whole numbers; element 3 is Inf"),
    list(with_args(hap1 = c("a", "a", "b", "a")), "both hold labels or both hold integer codes"),
    list(with_args(hap1 = c("a", "a", NA, "a"), hap2 = c("a", "b", "c", "d")), "'hap1' is NA at element 3"),
    list(with_args(hap1 = letters[1:4], hap2 = letters[4:1], n_haps = 4), "'n_haps' applies to integer codes"),
    list(with_args(n_haps = 3), "'hap2' holds code 4 at element 2, above 'n_haps' = 3"),
    list(with_args(n_haps = c(4, 5)), "'n_haps' must be a single whole number"),
    list(with_args(weight = c(1, -1, 1, 1)), "'weight' must be finite and 0 or more; element 2 is -1"),
    list(with_args(weight = c(1, 1, NaN, 1)), "'weight' is NA at element 3"),
    list(with_args(weight = c(1, 1, 1, Inf)), "'weight' must be finite and 0 or more; element 4 is Inf"),
    list(with_args(weight = c(1, 1)), "'weight' has length 2 but 'subject' has length 4 \\(give one value"),
    list(with_args(weight = "1"), "'weight' must be numeric, not character"),
    list(with_args(posterior = c(1, 0.5, -0.5, 1)), "'posterior' must be finite and 0 or more; element 3"),
    list(with_args(posterior = c(1, 1)), "'posterior' has length 2"),
    list(with_args(subject_weight = c(1, 2)), "'subject_weight' has length 2 but there are 3 subjects"),
    list(with_args(subject_weight = c(1, 0.5, 1)), "'subject_weight' must hold whole numbers; element 2 is 0.5"),
    list(with_args(subject_weight = c(1, 1, -1)), "'subject_weight' must lie in 0\\.\\..*; element 3 is -1"),
    list(with_args(tolerance = NA_real_), "'tolerance' must be a single number, not NA"),
    list(with_args(tolerance = c(1e-6, 1e-8)), "'tolerance' must be a single number, not of length 2"),
    list(with_args(tolerance = "1e-6"), "'tolerance' must be a single number, not of type character"),
    list(c(valid_args(), list(tolerance = NULL)), "'tolerance' must be a single number, not NULL"),
    list(with_args(tolerance = -1e-6), "'tolerance' must be 0 or more, not -1e-06"),
    list(with_args(max_passes = 0), "'max_passes' must lie in 1\\.\\..*; element 1 is 0"),
    list(with_args(max_passes = 2.5), "'max_passes' must hold whole numbers"),
    list(with_args(max_passes = 2^31), "'max_passes' must lie in 1\\.\\.2147483647"),
    list(with_args(max_pass = 3), "no argument 'max_pass': 'max_passes' gives the number of passes"),
    list(with_args(tolerence = 1e-3), "unknown argument 'tolerence'"),
    list(list(c(1, 2, 2, 3), c(1, 1, 2, 1), c(1, 4, 3, 2), 1, NULL, 1e-3), "at most 5 arguments by position"),
    list(with_args(on_interrupt = "ignore"), "'on_interrupt' must be one of \"stop\", \"return\""),
    list(with_args(loglik = NaN), "'loglik' must be a single number"),
    list(with_args(weight = 0), "no row carries haplotype mass"),
    list(with_args(posterior = c(1, 0, 0, 1)), "subject 2 has probability 0 under any estimate"),
    list(with_args(subject = c("z", "y", "y", "x"), posterior = c(1, 0, 0, 1)),
         "subject 'y' has probability 0 under any estimate"),
    list(list(subject = c(1, 1, 2, 3), hap1 = c(1, 2, 4, 5), hap2 = c(1, 3, 4, 5), posterior = c(1, 1, 1, 0)),
         "subject 3 has probability 0 under any estimate")
  )
  for (case in cases) {
    args <- case[[1]]
    before <- args
    expect_error(do.call(haplotype_em, args), case[[2]], class = "tolvane_input_error",
                 label = case[[2]])
    expect_identical(args, before, label = case[[2]])
  }
})

test_that("unusual but meaningful inputs give their defined results", {
  labels <- c("A", "B", "C", "D")
  with_factor <- with_args(hap1 = factor(labels[c(1, 1, 2, 1)], levels = c(labels, "unused")),
                           hap2 = factor(labels[c(1, 4, 3, 2)], levels = c(labels, "unused")))
  cases <- list(
    "unused haplotype level" = list(with_factor, function(fit) {
      expect_identical(names(fit$freq), c(labels, "unused"))
      expect_identical(fit$freq[["unused"]], 0)
    }),
    "character subjects" = list(with_args(subject = c("x", "y", "y", "z")), function(fit) {
      expect_identical(fit$n_subjects, 3L)
    }),
    "a row of weight 0 beside others" = list(with_args(weight = c(1, 0, 1, 1)), function(fit) {
      expect_true(fit$converged)
      expect_equal(sum(fit$freq), 1)
      expect_identical(fit$freq[["4"]], 0) # only the row of weight 0 holds haplotype 4
    }),
    "infinite tolerance stops after two passes" = list(with_args(tolerance = Inf), function(fit) {
      expect_identical(fit$n_pass, 3L) # two passes, then the one whose log-likelihood is reported
    }),
    "tolerance 0 runs to the limit" = list(with_args(tolerance = 0, max_passes = 4), function(fit) {
      expect_false(fit$converged)
      expect_identical(fit$n_pass, 4L)
    }),
    "a starting log-likelihood of +Inf" = list(with_args(loglik = Inf), function(fit) {
      expect_true(fit$converged)
    })
  )
  for (what in names(cases)) {
    args <- cases[[what]][[1]]
    before <- args
    fit <- suppressWarnings(do.call(haplotype_em, args))
    cases[[what]][[2]](fit)
    expect_identical(args, before, label = what)
  }
})

test_that("an estimate that degenerates names the subject and the haplotypes it lost", {
  # Subject 3's only pair (1, 2) has weight 0, and haplotype 2's one other
  # row loses its posterior: the frequency of 2 fades to 0, then P_3 = 0.
  degenerate <- with_args(weight = c(1, 1, 1, 0), tolerance = 0, max_passes = 5000)
  err <- expect_error(do.call(haplotype_em, degenerate),
                      "degenerated in pass [0-9]+: subject 3 has probability 0, because haplotype 2 of its pairs lost",
                      class = "tolvane_degenerate_error")
  # The pass named is the first whose estimate is not finite.
  pass <- as.integer(sub(".*pass ([0-9]+):.*", "\\1", conditionMessage(err)))
  before <- do.call(haplotype_em, utils::modifyList(degenerate, list(max_passes = pass - 1L)))
  expect_true(is.finite(before$loglik))
  expect_error(do.call(haplotype_em, utils::modifyList(degenerate, list(max_passes = pass))), "degenerated")
  with_chunk_passes(7L, expect_error(do.call(haplotype_em, degenerate), sprintf("in pass %d:", pass)))

  labelled <- utils::modifyList(degenerate, list(subject = c("c", "b", "b", "a"),
                                                  hap1 = c("H1", "H1", "H2", "H1"), hap2 = c("H1", "H4", "H3", "H2")))
  expect_error(do.call(haplotype_em, labelled), "subject 'a' has probability 0, because haplotype 'H2'",
               class = "tolvane_degenerate_error")
})
test_that("a data frame gives the columns, and clashes are refused", {
  pairs <- as.data.frame(valid_args())
  expect_identical(haplotype_em(pairs, loglik = 0)$freq, do.call(haplotype_em, c(valid_args(), loglik = 0))$freq)
  expect_error(haplotype_em(pairs, hap1 = 1:4), "as columns of the data frame", class = "tolvane_input_error")
  expect_error(haplotype_em(pairs[c("subject", "hap1")]), "lacks column\\(s\\) 'hap2'")
  expect_error(haplotype_em(pairs, posterior = rep(1, 4)), "'posterior' is both a column")
})

test_that("a subject whose haplotypes carry mass only through others is fine", {
  # Subject 2's pair (1, 4) has weight 0, but haplotypes 1 and 4 carry mass
  # from the rows of subjects 1 and 3.
  fit <- haplotype_em(subject = c(1, 2, 3, 3), hap1 = c(1, 1, 1, 2), hap2 = c(4, 4, 1, 2),
                      weight = c(1, 0, 1, 1))
  expect_true(is.finite(fit$loglik))
  expect_identical(fit$posterior[2], 1)
})
