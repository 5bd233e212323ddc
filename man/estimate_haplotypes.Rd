\name{estimate_haplotypes}
\alias{estimate_haplotypes}
\title{Haplotype Frequencies and Phases from Genotypes}
\description{
  Estimates haplotype frequencies, and each subject's most likely pair of
  haplotypes, from a genotype matrix by expectation-maximisation under
  Hardy-Weinberg proportions. Identical genotypes are collapsed first, each
  distinct genotype's candidate pairs of haplotypes are enumerated (or, for
  many markers, built up by progressive insertion), and EM runs in the
  compiled routine shared with \code{\link{haplotype_em}}.
}
\usage{
estimate_haplotypes(genotypes, ...,
                    format = c("auto", "counts", "alleles", "strings"),
                    alleles = NULL, count = NULL, ploidy = 2L, markers = NULL,
                    region = NULL, samples = NULL,
                    method = c("auto", "exact", "progressive"),
                    max_pairs = 4096L, min_freq = 0.001, block_size = 4L,
                    n_starts = 1L, tolerance = 1e-8, max_passes = 100000L,
                    report_freq = 1e-8, on_interrupt = c("stop", "return"),
                    phase = c("ignore", "known"))
}
\arguments{
  \item{genotypes}{a matrix or data frame, one row per subject, in one of
    three forms (see \sQuote{Genotype forms}). In the count form one column
    per biallelic marker holding 0, 1 or 2, the copies of the marker's
    counted allele, or \code{NA} where the genotype is missing. In the
    string form one column per marker holding genotype strings such as
    \code{"0/1"}, \code{"1|0"}, \code{"A/G"} or \code{"AG"}. In the allele
    form two adjacent columns per marker holding the subject's two alleles
    as labels (character, factor or whole numbers), \code{NA} in either
    meaning missing. Markers of the string and the allele form may have
    more than two alleles. Row names name the subjects (by default their
    row numbers). Or the name of a genotype file (see \sQuote{Genotype
    files}): a VCF or BCF file (\file{.vcf}, \file{.vcf.gz}, \file{.bcf}),
    PLINK 2 files (the \file{.pgen}, \file{.pvar} or \file{.psam} file, or
    their common prefix) or PLINK binary files (the \file{.bed},
    \file{.bim} or \file{.fam} file, or their common prefix).}
  \item{...}{not used: an argument that reaches it is an error.}
  \item{format}{\code{"auto"} (the default) reads the count or the string
    form, as the columns show; \code{"counts"}, \code{"strings"} or
    \code{"alleles"} asks for one. The allele form is never recognised: it
    takes \code{format = "alleles"}.}
  \item{alleles}{count form only: the two allele letters of each marker,
    the uncounted one first and the counted one second, as a two-column
    character matrix or data frame (rows matched to the markers by row name
    when it has row names) or a list of two-letter vectors; they label the
    haplotypes. The marker columns of the result keep 0 and 1.}
  \item{count}{optional whole-number count of each row, 0 or more, for
    genotypes already tabulated: a row of count k stands for k subjects.}
  \item{ploidy}{the number of haplotypes each subject carries: 2 (the
    default, every subject diploid) or 1, one value per row or one for all
    (a named vector must name the rows in their order). Left out with a
    genotype file, the file's haploid calls or the sex of its subjects
    decide (see \sQuote{Haploid subjects}); given, it overrides the file.}
  \item{markers}{with a genotype file only: the markers to fit, as
    numbers or names of the file's markers (by default all; of a
    \code{region}, numbers count its markers).}
  \item{region}{with an indexed VCF or BCF file only: the stretch of a
    chromosome to read, as \code{"2:136500000-136700000"} (or
    \code{"2"} for a whole chromosome). The index (\file{.tbi} or
    \file{.csi}) must lie beside the file.}
  \item{samples}{with a genotype file only: the names of the subjects to
    read, in the order wanted (by default every subject of the file).}
  \item{method}{\code{"exact"} enumerates every candidate pair;
    \code{"progressive"} inserts the markers a block at a time (see
    Details); \code{"auto"} enumerates while every distinct genotype has at
    most \code{max_pairs} candidate pairs and full enumeration fits in the
    memory allowed (see Limits in Details), and otherwise inserts
    progressively.}
  \item{max_pairs}{the most candidate pairs of one genotype that
    \code{"auto"} enumerates in full.}
  \item{min_freq}{progressive insertion: the frequency a haplotype needs to
    be kept from one block to the next.}
  \item{block_size}{progressive insertion: the number of markers added at a
    time.}
  \item{n_starts}{the number of EM starts: the first from uniform
    posteriors within each genotype, the others from posteriors drawn at
    random with R's random numbers (\code{set.seed()} reproduces them). The
    fit of highest log-likelihood is kept. At most 1000: each start is a
    full fit. The first start draws no random numbers: with one start the
    fit is deterministic and leaves R's random number stream as it was
    (over 6 markers or more it adds screened starts of its own, see
    \emph{Maxima}).}
  \item{tolerance}{convergence tolerance on the change of the
    log-likelihood \emph{per subject} in one pass (the routine is given it
    times the number of counted subjects), so that one setting means the
    same for 100 and for a million subjects.}
  \item{max_passes}{the largest number of EM passes of the whole fit:
    over all its starts (the screened ones of \emph{Maxima} included), blocks,
    both orders of progressive insertion, its refinement, the polishing and
    the escapes. \code{n_pass} reports that total, which never exceeds
    it. A start or block reached with no pass left is not run (a block
    takes the frequencies of its starting posteriors), and the fit is not
    converged. Raise it with \code{n_starts}: twenty starts of a few
    hundred passes each take thousands.}
  \item{report_freq}{haplotypes of lower frequency are left out of
    \code{haplotypes} (EM leaves haplotypes that only missing genotypes can
    produce at frequencies such as 1e-100); their total is reported.}
  \item{on_interrupt}{as for \code{\link{haplotype_em}}: \code{"return"}
    makes an interrupt return the fit so far, marked as not converged.}
  \item{phase}{\code{"ignore"} (the default) reads a phased call
    \code{"1|0"} as the unphased \code{"0/1"}; \code{"known"} takes the
    phase of the string form's phased calls into account (see
    \sQuote{Known phase}).}
}
\details{
  \strong{Marker names.} In the count and the string form the markers are
  named by the column names (by default \code{M1}, \code{M2}, \ldots). In
  the allele form the two column names of a marker must share a stem once a
  suffix is removed: the first ends in \code{1}, \code{a} or \code{A} and
  the second in \code{2}, \code{b} or \code{B}, after an optional
  separator (\code{.}, \code{_}, \code{-} or a space), so that
  \code{rs1.1} and \code{rs1.2}, \code{rs1_1} and \code{rs1_2},
  \code{rs1_a} and \code{rs1_b}, or \code{rs1a} and \code{rs1b} name
  marker \code{rs1}; two equal names, or a name and that name with
  \code{.1} added (as \code{read.csv()} makes repeated names unique), name
  their marker too. Default names pair the columns in order as markers
  \code{M1}, \code{M2}, \ldots: no names, a pair of empty names, or
  names that are all \code{V1}, \code{V2}, \ldots (\code{read.table()}),
  all \code{X1}, \code{X2}, \ldots or all bare numbers. Any other pair of
  names is an error naming both, as are repeated marker names.

  \strong{The pair table.} Subjects with identical genotypes form one
  distinct genotype (a pattern), whose weight in the haplotype counts and
  in the log-likelihood is its number of subjects. Patterns are taken in a
  canonical order, so that the subjects' order changes no bit of the
  result. A pattern's candidate pairs are the unordered pairs of haplotypes
  consistent with it, each listed once: for biallelic markers with
  \eqn{h} heterozygous and \eqn{k} missing genotypes,
  \eqn{2^{h-1} 4^k}{2^(h-1) 4^k} pairs when \eqn{h \ge 1} and
  \eqn{2^{k-1}(2^k + 1)}{2^(k-1) (2^k + 1)} when \eqn{h = 0}. A subject
  whose genotypes are all missing, or whose count is 0, carries no
  information: it is left out and counted.

  \strong{The log-likelihood} is that of the genotypes under
  Hardy-Weinberg proportions: the sum over subjects of \eqn{\log P(G)},
  \eqn{P(G)} the sum of the probabilities of the subject's candidate pairs.

  \strong{Maxima.} EM stops at any stationary point of the likelihood,
  and from the uniform start, which treats haplotypes symmetrically, it
  can stop at a saddle point: one double heterozygote at two markers would
  end at 0.25 for each of the four haplotypes (log-likelihood
  \eqn{\log 1/4}{log 1/4}) where 0.5 for \code{00} and \code{11}
  gives \eqn{\log 1/2}{log 1/2}. So every converged start is checked to
  second order. Over the estimated haplotypes (below), the Hessian of the
  log-likelihood on the simplex (computed in full for up to 200 of them,
  beyond that found by a Lanczos-type iteration on Hessian-vector
  products from fixed starting vectors, in coordinates scaled by the
  square roots of the frequencies) must have no direction of positive
  curvature (flat directions, where the maximum is not unique, pass); and
  no other candidate haplotype may gain by growing, i.e. its EM ratio (the
  factor by which a pass multiplies its frequency, its gradient over
  \eqn{2N}{2N}) is at most \eqn{1 + 10^{-6}}{1 + 1e-6}. Where a check
  fails, a line search along the offending direction looks for a point
  whose log-likelihood is higher by more than ten times EM's tolerance
  (\code{tolerance} times the subjects counted) and EM resumes from there
  (up to 20 times, within \code{max_passes}); a point no such step
  improves by that much counts as a maximum, to that precision, since EM
  itself stops short of a maximum by about as much. A point passing these
  checks is then held to the first-order conditions of a maximum on the
  simplex: with \eqn{g_h}{g_h} the derivative of the log-likelihood in the
  frequency of haplotype \eqn{h}{h}, the largest
  \eqn{|g_h / 2N - 1|}{|g_h / 2N - 1|} over the estimated haplotypes must
  be at most \eqn{\epsilon = 10^{-6}}{epsilon = 1e-6} and
  \eqn{g_h / 2N}{g_h / 2N} over the others at most \eqn{1 + \epsilon}{1 +
  epsilon}. EM meets the change of log-likelihood of its tolerance well
  before it meets them where a haplotype shrinks slowly towards 0 (a ratio
  of 0.98 is 2\% a pass), so the point is polished until they hold (not
  at all where EM leaves it meeting them): the
  haplotypes outside the estimated set that EM is shrinking are set to 0
  and a Newton step is taken on the rest (in full where the edge of the
  simplex is nearer, a frequency it takes below 0 set to 0), EM's last
  passes follow, and where that is not enough a Newton step finds the
  haplotypes that belong at 0 itself (those it takes below 0 are set to 0
  and the step solved again on the rest), or moves mass to a haplotype
  whose ratio exceeds \eqn{1 + \epsilon}{1 + epsilon}, up to 9 rounds.
  Where the compiled Newton step stops cutting the violation (over
  hundreds of haplotypes and a million subjects, frequencies near the
  estimation threshold move in and out of the Newton steps' set), EM runs
  on at tolerance 0, at most 2,000 passes (and half of those left), until
  they hold (a haplotype at 0 whose ratio exceeds the bound put back at
  the estimation threshold, since EM cannot grow a frequency from 0); the
  Newton steps in R follow only where it does not reach them, and where
  they end short too, EM runs on again, at most 2,000 passes.
  Only a point meeting both the first- and the second-order conditions is
  \code{"verified"}; otherwise \code{maximum_note} says which fails, and
  \code{stationarity} holds the largest violation of the first-order
  conditions. On the designs of \code{bench/bench_maxima.R} (6 to 14
  markers, rare haplotypes, missing genotypes) 0 to 8\% of the default
  fits stop more than \eqn{10^{-6}}{1e-6} short of the maximum of their
  basin (by up to \eqn{2.7 \times 10^{-6}}{2.7e-6}; 5,000 more passes of
  EM from the fit measure it), where before 39 to 100\% did, by up to
  \eqn{1.7 \times 10^{-3}}{1.7e-3}; and 59 to 100\% of the fits then
  called verified had an EM ratio off its bound by up to 0.045, none now.

  Over 6 markers or more the uniform start often ends on a lower local
  maximum, where recombination breaks up LD and rare haplotypes are many.
  So a full enumeration of 6 markers or more with \code{n_starts = 1}
  also screens starts of its own (the short-runs strategy of EM for
  mixtures, Biernacki, Celeux and Govaert, 2003): 25 for each marker
  beyond 4, at most 200, half of them posteriors drawn pair by pair and
  half from frequencies with a few common haplotypes and many rare ones,
  all from a fixed arithmetic sequence, not R's random numbers; from 9
  markers on, the point of progressive insertion comes first (both marker
  orders, every block checked, its frequencies mixed with \eqn{10^{-4}}{1e-4} of the uniform
  so that no haplotype starts at 0). They run in two rounds, the first
  16 starts and then the rest; in each, every start runs 30 passes of EM,
  the 8 of highest log-likelihood run on to EM's convergence (a run
  already converged within \eqn{10^{-3}}{1e-3} of the first start's
  maximum does not), and the highest of their end points, where it lies
  above the first start's maximum, is checked and polished to its own,
  which replaces the first start's where it is verified and higher. Where
  every end point of the first round lies within \eqn{10^{-3}}{1e-3} (or
  100 times the tolerance times the number of subjects, when that is
  larger) of the highest and of the first start's maximum, the
  likelihood shows no other maximum that matters and the second round is
  not run. From the maximum kept, moves that gather subjects on
  a haplotype look for a higher maximum: the lower maxima of these fits
  mostly differ from the higher ones in subjects that each hold a
  haplotype of their own where, at the higher one, they share one
  haplotype \eqn{h}, a state EM alone does not leave. For each of the 60
  haplotypes outside the estimated set of largest EM ratio, the genotypes
  whose pair \eqn{(h, h')} (\eqn{h'} the most frequent partner) would be
  more likely than their most likely pair once \eqn{h} held their shares
  of the haplotypes (a second move: the genotypes whose most likely pair
  holds a haplotype of about their share) move their count to that pair;
  the 8 moves of highest likelihood run 40 passes of EM each, and the best
  one ending higher by more than the escape gain is checked and polished
  to its own maximum, which replaces the fit where it is verified and
  higher; up to 6 rounds. Every pass counts in \code{n_pass}, within
  \code{max_passes}. On the designs of
  \code{bench/bench_maxima.R} the default ends more than
  \eqn{10^{-3}}{1e-3} below the best of 20 random starts and of
  progressive insertion in the share of data sets the benchmark prints
  (1\% of 10- to 14-marker mosaics of 100 subjects, where it did in
  12\% with 4 starts run to convergence in place of the screen, and the
  uniform start alone in 54\%; none of 8-marker sets of 50 subjects
  with 20\% missing, 4\% and 14\%; none of the 9 12-marker windows of
  \code{\link{chromosome}}, none and 7; none of 6- to 8-marker sets, 3\%
  and 6\%; none of 12-marker sets of 500 subjects, 20\% and 60\%;
  none of the 6-marker sets with rare haplotypes). A
  remaining miss is a maximum that few starts reach, or (on 14 markers,
  where a genotype has more than \code{max_pairs} pairs and
  \code{"auto"} inserts progressively) one that progressive insertion
  with 20 random starts a block reaches; more random starts
  (\code{n_starts}) look further. The searches cost time over 6 markers or
  more: on the designs above a default fit takes 1.4 (6 to 8 markers) to 3.2
  (12 markers, 500 subjects) times as long as with the 4 starts, and the
  8- and 12-marker windows of \code{\link{chromosome}} 2.0 and 3.7 times
  (about a second for a 12-marker window); fits of 5 or
  fewer markers (which take none of this)
  as long as before. None of this
  draws random numbers. A fit that stops at a
  point it cannot verify (EM did not converge or was interrupted, or no
  step raised the likelihood) has \code{maximum = "not verified"}, says
  why in \code{maximum_note}, in \code{print} and \code{summary}, and
  warns with class \code{"tolvane_maximum_warning"} (unless EM was
  interrupted or did not converge, which has its own warning, of class
  \code{"tolvane_convergence_warning"}). The check finds a
  local maximum; where the likelihood has several, further random starts
  (\code{n_starts}) look for others. In progressive insertion every
  block's fit is checked on its retained pairs, and the result reports the
  check of the last; where an earlier block (or the other marker order)
  ran out of \code{max_passes}, the fit is not converged and not
  verified. Where \code{max_passes} ends the search of the screened starts
  before it is done, a verified fit says so: \code{search_cut} is
  \code{TRUE} and it warns with class \code{"tolvane_search_warning"}.

  \strong{Estimated haplotypes.} EM shrinks a haplotype whose
  maximum-likelihood frequency is 0 towards 0 without reaching it. A
  haplotype counts as estimated, for the degrees of freedom of
  \code{logLik} and the checks above, when its frequency is at least
  \eqn{10^{-6}}{1e-6}, a fixed threshold that does not depend on
  \code{report_freq}: well above what EM leaves of a vanishing haplotype
  at the default tolerance, and below one copy among the \eqn{2n}{2n}
  chromosomes of any sample of fewer than 500,000 subjects.

  \strong{Progressive insertion.} The first \code{block_size} markers are
  enumerated and fitted in full. Before each further block, a haplotype is
  kept when its frequency is at least \code{min_freq} or it belongs to the
  most likely pair of some genotype (so that none is left without pairs),
  and each genotype keeps the candidate pairs both of whose haplotypes are
  kept; these are extended by every completion of the next block and
  refitted. A block starts from each kept pair's posterior, renormalised
  within its genotype and shared equally among its extensions; random
  starts apply to every block. The rows a block would build are counted
  before it is built: when they would take more memory than full
  enumeration may (option \code{tolvane.max_memory}, at the same bytes per
  pair), the fit stops with an error that names the block's markers. With
  \code{min_freq = 0} nothing is pruned, so the last block holds every
  candidate pair: that size is checked before the first block.

  Every table so built is closed: a genotype holds every pair of the
  table's haplotypes consistent with it (the first block holds all its
  pairs; pruning keeps the pairs of kept haplotypes; a block adds every
  completion). Since the frequencies are 0 off the table, the
  log-likelihood reported is the genotype log-likelihood of the returned
  frequencies over the full candidate set, not a bound.

  Pruning block by block loses haplotypes that no earlier block could
  see: one carried by a few subjects has a prefix of frequency 0 at the
  maximum of the shorter fit. The last block is therefore refined, as in
  Clark's resolution: a subject with one kept haplotype \eqn{h} determines
  its other one at every typed marker (the other allele at each
  heterozygous marker; at a missing marker the allele of \eqn{h} is
  copied), so the kept haplotypes and the complement of each in every
  genotype it fits form a new set, over every consistent pair of which EM
  is refitted, from the previous frequencies (a haplotype new to the table
  taking the frequency of one copy). Rounds go on, at most 4, until the
  kept haplotypes no longer change (or the table of a round would hold more
  than \eqn{5 \times 10^6}{5e6} pairs); a last start from posteriors uniform
  within each genotype is run over the final table and the higher of the
  two kept. Which haplotypes survive depends on the order in which the
  markers come, and over many markers the two orders can end several
  units apart: with more than one block the markers are inserted (and
  refined) in both orders and the fit of higher log-likelihood is kept,
  the forward one on a tie, so that reversing the markers finds the same
  maximum; \code{n_pass} counts the passes of both. On the 12-marker
  windows of \code{\link{chromosome}} (every sixth start) the result is
  often above the default fit by full enumeration and sometimes below it:
  \code{bench/bench_progressive.R} prints the gap window by window, and
  \code{bench/bench_maxima.R} how often each misses the best maximum found.

  What the fit may still have lost is measured by the relative score of a
  haplotype outside the table: at a maximum over all haplotypes, the
  derivative of the log-likelihood \eqn{L} in the frequency \eqn{f_h},
  \deqn{\partial L / \partial f_h = \sum_i n_i \, 2 \sum_{b} f_b / P_i,}{dL/df_h = sum_i n_i 2 sum_b f_b / P_i,}
  (\eqn{n_i} the count of genotype \eqn{i}, \eqn{P_i} its probability, the
  inner sum over the haplotypes \eqn{b} with which \eqn{h} makes a
  candidate pair of \eqn{i}) is at most \eqn{2N}, \eqn{N} the counted
  subjects, and equals it where \eqn{f_h > 0}. A haplotype outside the
  table scores only through its pairs with haplotypes inside; counting the
  estimated ones (frequency at least \eqn{10^{-6}}{1e-6}, the others being
  on their way to 0), the candidates are their complements, and the
  largest ratio to \eqn{2N} among those outside the table is reported (0
  when there are none). At most 1, no haplotype outside the table
  would raise the likelihood (a haplotype differing from every such
  complement at markers only missing genotypes leave open is not
  examined); above 1, the fit is short of the maximum and says so. The
  print of an approximate fit gives this score with the posterior mass
  that pruning dropped (a share of the subjects: one less the product of
  the shares each pruning keeps).

  \strong{Markers without data.} A marker where no subject is observed
  (every genotype missing, or only in rows of count 0) leaves its alleles'
  frequencies free: it is refused, and the error names every such marker.
  A marker observed in fewer than 5 subjects is fitted with a warning that
  names it (class \code{"tolvane_input_warning"}). A monomorphic marker is fitted like any other.

  \strong{Limits.} Full enumeration is bounded by the memory it will
  take, estimated from the candidate pairs and a bound on the haplotypes
  before anything is built (about 125 bytes per pair and 200 + 10 m bytes
  per haplotype of m markers, an estimate 1.2 to 2.3 times the memory
  measured, nearer 1 for the larger fits). The memory allowed is the option \code{tolvane.max_memory}
  (bytes, 4 GiB by default), and never more than R's own limit,
  \code{mem.maxVSize()}, where one is set. Beyond it \code{method =
  "exact"} is an error giving the estimate, and \code{"auto"} inserts
  progressively. \code{n_starts} above 1000 is an error. These errors have
  class \code{"tolvane_size_error"} as well as
  \code{"tolvane_input_error"}.

  \strong{Long fits} run in chunks of passes, so that they can be
  interrupted and signal progress through \pkg{progressr}
  (\code{progressr::with_progress(estimate_haplotypes(g))} shows it; in a
  non-interactive session progressr shows nothing unless
  \code{options(progressr.enable = TRUE)} is set).

  Errors in the input have class \code{"tolvane_input_error"} and name the
  argument and, for a value of \code{genotypes}, its marker and subject.
  The caller's objects are never changed.
}
\section{Known phase}{
  With \code{phase = "known"} and genotype strings or a VCF or BCF file
  (whose GT values are read as such strings), a phased heterozygous
  call (\code{"0|1"}, \code{"A|G"}) says which allele lies on which of the
  subject's two haplotypes. A subject's candidate pairs are those
  consistent with its genotypes and with the relative phase of its phased
  heterozygous calls: one haplotype of the pair carries the allele written
  first at every one of them. Unphased (\code{"0/1"}) and missing calls
  constrain nothing beyond the genotype, and a single phased heterozygous
  call carries no phase relative to anything. A subject whose calls are
  all phased therefore contributes exactly its two haplotypes, and when
  every call is phased the frequencies are the haplotype counts over the
  \eqn{2n} haplotypes counted. Subjects of one genotype but different
  phase are distinct patterns. Fits of known phase enumerate fully
  (\code{method = "progressive"} is refused) and run the compiled routine
  as any fit (with haploid subjects, whose calls carry no phase, the EM of
  \sQuote{Haploid subjects}: a phased VCF of the X chromosome, diploid
  calls \code{"0|1"} and haploid ones \code{"1"}, is read as such). The
  count and the allele form and PLINK files hold no phase and are refused
  with \code{phase = "known"}.
}
\section{Haploid subjects}{
  A subject of \code{ploidy} 1 (a male at markers of the X chromosome
  outside its pseudo-autosomal regions, a gamete, a haploid cell line)
  carries one haplotype: its probability is the sum of the frequencies of
  the haplotypes consistent with its calls, and it adds one haplotype, not
  two, to the counts the frequencies are estimated from, so the
  log-likelihood is \eqn{\sum_i n_i \log P_i} with \eqn{P_i} a sum of
  frequencies for a haploid genotype and of Hardy-Weinberg pair
  probabilities for a diploid one. In the count form a haploid subject's
  allele is coded 0 or 2 (as PLINK codes haploid calls); genotype strings
  of a haploid subject may be its homozygote (\code{"1/1"}) or the single
  allele of a VCF haploid call (\code{"1"}, \code{"A"}; \code{"."}
  missing), which is read only in rows of ploidy 1 and only in a table of
  genotype strings (\code{format = "strings"}, or a table some of whose
  calls have a separator). A heterozygous call
  of a haploid subject is set missing, with one warning of class
  \code{"tolvane_haploid_warning"} that counts them and names the first.

  A fit with haploid subjects enumerates every candidate fully
  (\code{method = "progressive"} is refused with it) and runs an EM of the
  package's second library that keeps the arithmetic of the compiled
  routine for the pairs, every sum in ascending order; its second-order
  check, \code{vcov()} and \code{logLik()} include the haploid terms.
  Verified means there what it means for any fit: both checks pass and
  the EM ratios (the gradient over the haplotypes counted) meet the
  first-order conditions within \eqn{10^{-6}}{1e-6}, EM running on at
  tolerance 0 where they do not yet; its starts share the budget of
  \code{max_passes}, and \code{n_pass} counts the passes of every one. Each
  haploid pattern's candidates in the fit's \code{pairs} are single
  haplotypes, with \code{hap2} \code{NA}, and so is a haploid subject's
  most likely \dQuote{pair} in \code{subjects}, which gains a column
  \code{ploidy}. A fit whose subjects are all diploid (\code{ploidy = 2})
  is the default fit, bit for bit. \code{\link{haplotype_glm}} and
  \code{\link{haplotype_score}}, which model two haplotypes per subject,
  refuse fits with haploid subjects (error class
  \code{"tolvane_ploidy_error"}), as does \code{\link{compare_haplotypes}}
  given such a fit; given the genotypes and \code{ploidy}, it compares
  fits with ploidy.

  From a genotype file, when \code{ploidy} is left out, the file gives
  it. In a VCF or BCF file a haploid call (\code{"0"}, \code{"1"};
  \code{"."} says nothing) makes its subject haploid; a VCF that codes
  males as diploid homozygotes (\code{"1/1"}) needs \code{ploidy}. In
  PLINK 1 and PLINK 2 files, subjects of sex 1 (the \file{.fam} or
  \file{.psam}) are haploid at markers of chromosome X (coded
  \code{23}, \code{"X"} or \code{"chrX"}) outside its pseudo-autosomal
  regions; chromosome 25 (\code{"XY"}, PLINK's code of the
  pseudo-autosomal markers) and every other chromosome are diploid, as are
  subjects of sex 2 or unknown. The regions are those of GRCh37 (PAR1
  60001--2699520 and PAR2 154931044--155260560), or of GRCh38 (10001--2781479
  and 155701383--156030895) with \code{options(tolvane.build = "GRCh38")}.
  A subject is haploid when it is haploid at every chosen marker where the
  file says; one haploid at some and diploid at others (markers on both
  sides of a pseudo-autosomal boundary) is fitted as diploid, its haploid
  calls as their homozygotes, with a warning of class
  \code{"tolvane_ploidy_warning"}. A scan of a file takes the ploidy of
  each window's markers, so that a male's X is haploid outside the regions
  and diploid inside them.
}
\section{Genotype files}{
  A genotype file is read through a maintained reader (each a suggested
  package: install it to read such files), a block of markers at a time
  where a whole file need not be held, so that the memory a fit, a scan or
  \code{\link{ld}} takes follows the markers it reads, not the file; a
  scan's workers each read their own markers. Every function that takes
  genotypes takes a file the same way, with \code{markers},
  \code{region} and \code{samples}. The result's allele letters say which
  allele was counted.

  \strong{VCF and BCF} files, bgzipped or not, are read through
  \pkg{vcfppR} (which bundles htslib). The markers are the records, named
  by their ID, or \code{CHROM:POS} where the ID is \code{"."}, and
  records that share a name (as those of a site of several alleles split
  into biallelic records) by \code{CHROM:POS:REF:ALT}; their
  positions (POS) and chromosomes (CHROM) come from the file, and REF and
  ALT label the alleles. The GT field (which must come first in FORMAT, as
  VCF has it) is read in every form a pipeline writes: unphased
  (\code{"0/1"}) and phased (\code{"0|1"}, read as unphased by the fit),
  missing (\code{"."}, \code{"./."}, and a call with one allele missing,
  \code{"0/."}), and haploid (\code{"1"}, held as the homozygous pair of
  its allele, as PLINK files hold haploid calls, and making its subject
  haploid: see \sQuote{Haploid subjects}). A biallelic record counts
  its ALT allele (REF the other). A record of more alleles (ALT as
  \code{"T,G"}) is read in the allele form, with the letters of its
  alleles; \code{\link{ld}} and the functions built on it keep the
  biallelic records and say how many others they skipped. A record that
  cannot be read (a missing field, a GT value that is not a genotype of its
  alleles, a file cut short) is an error that names the file and the
  record.

  \strong{PLINK 2} files are read through \pkg{pgenlibr}: the \file{.pgen}
  gives the genotypes and the \file{.pvar} the markers (ID, position,
  chromosome, REF and ALT; the ALT allele is counted). The \file{.psam}
  names the subjects (its IID column, after a header line starting
  \code{#FID} or \code{#IID}; without a header, the columns of a
  \file{.fam} file) and gives their sex. Markers of more than two alleles,
  whose genotypes \pkg{pgenlibr} reads as alt counts only, are refused by
  the fits and skipped by \code{ld()}.

  \strong{PLINK binary files} are read through the package
  \pkg{BEDMatrix}, which
  maps the \file{.bed} file into memory and decodes only the markers asked
  for, so that the memory a fit, a scan or \code{\link{ld}} takes follows
  the markers it reads, not the file. The counts are those of the first
  allele of each marker's \file{.bim} line (PLINK's A1), the counted allele;
  the \file{.bim} file's two alleles label the haplotypes (the counted
  allele second in \code{alleles}), its positions serve a scan or
  \code{ld()} that is given none (when they do not decrease along the
  file; where they decrease, as in a file of several chromosomes, a
  request that needs positions, as \code{max_distance} or windows by
  distance, says so and takes them as \code{positions}), and the
  \file{.fam} file's individual identifiers name the subjects. A line of
  the \file{.bim} or \file{.fam} file that is not of six fields is an
  error naming the file and the line.

  A fit of a file keeps the markers' chromosomes, positions, identifiers
  and REF and ALT alleles as the file gives them, for
  \code{\link{write_haplotypes}}.

  In every format, positions serve only where they do not decrease along
  the markers read; \code{samples} may name subjects of the file in any
  order, and a name the file does not hold is an error.
}

\section{Genotype forms}{
  With \code{format = "auto"} each column is looked at in this order
  (factors by their labels):
  \enumerate{
    \item numbers, or \code{NA} alone: counts;
    \item text of only \code{"0"}, \code{"1"}, \code{"2"} and \code{NA}
      (as \code{read.csv(colClasses = "character")} or a spreadsheet gives
      it): counts, read as the numbers they show with a warning;
    \item text in which some value holds a separator (\code{/} or
      \code{|}) or a letter: genotype strings;
    \item other text of numbers only (\code{"-9"}, \code{"3"}): counts,
      refused as counts out of range are;
    \item any other text: genotype strings, refused string by string with
      what is wrong.
  }
  A table holding genotype strings in some column is read in the string
  form and must hold them in every column that is not all \code{NA};
  otherwise it is read in the count form. A factor of counts (or a factor
  matrix) is refused with the conversion to use, as its codes are not its
  labels.

  \strong{Genotype strings.} A string is read as the first of these that
  it is, spaces around an allele dropped: \code{NA}, missing; two alleles
  around \code{/} or \code{|} (\code{"0/1"}, \code{"1|0"}, \code{"A/G"},
  \code{"AT/A"}); two characters, two single-letter alleles
  (\code{"AG"}); \code{"."}, \code{"-"} or \code{"0"}, missing. Phase
  is not kept unless \code{phase = "known"}: \code{"1|0"} is read as
  \code{"0/1"}. The allele
  \code{"."} is missing everywhere (\code{"./."}) and so is \code{"-"}
  (\code{"--"}); \code{"0"} is missing in a marker of letters (PLINK's
  \code{"00"}, \code{"0/0"}) but an allele, the reference, in a marker
  whose alleles are all whole numbers (VCF's allele indices, which sort as
  numbers: \code{"10"} after \code{"2"}). A genotype with one allele
  missing (\code{"./1"}) is missing. The letters label the haplotypes.

  \strong{One kind of allele per marker.} A marker's alleles are all whole
  numbers (VCF's allele indices) or all labels, among which \code{"0"} is
  missing; a marker holding both (a \code{"*/1"}, \code{"A/1"} or
  \code{"N/N"} among \code{"0/1"} calls, or a \code{"1/1"} among
  \code{"A/G"} calls) is refused, naming the marker, the subject and the
  call of the rarer kind, rather than read either way. Refused as well,
  naming the cell: a call with VCF FORMAT fields (\code{"0/1:35:99"}:
  keep only the GT field, as \code{sub(":.*", "", x)} does), the text
  \code{"NA"} (give missing genotypes as \code{NA}), a lone digit (a
  haploid call, as VCF gives on chromosome X or Y in males: genotypes are
  diploid), and alleles of one marker that differ only in case
  (\code{"A/G"} beside \code{"a/g"}: give them in one case, as with
  \code{toupper()}); alleles in another case in another marker are
  alleles of their own. Labels in the allele form are taken as given.

  \strong{Missing counts as text.} Beside counts as text, \code{""},
  \code{"."} and \code{"NA"} (as a spreadsheet or a CSV file gives a
  missing value) are missing, and the warning that the counts were read
  as text says which of them were taken as missing.

  \strong{Subject names.} Subjects are named by the row names; rows
  without a name (\code{NA} or \code{""}) take their row number. As the
  trait functions match subjects by name, a name given to two rows, or a
  row number that is another row's name, is an error naming both rows:
  give copies of a subject names of their own (\code{make.unique()}), or
  drop the row names.

  \strong{Codes of other programs.} Values that are not counts stop with
  what they probably mean and how to recode them: PLINK's \code{-9} for a
  missing genotype, a column coding the three genotypes as 1, 2, 3, and
  dosages. Count columns named in pairs as the two alleles of one marker
  (\code{rs1.1} and \code{rs1.2}, \ldots), as PLINK's 1/2 allele codes
  are, are read as counts with a warning that they take
  \code{format = "alleles"}.

  \strong{Subjects in rows.} A table of fewer than 20 rows and at least
  ten times as many markers (5 rows of 503 markers) warns that it may be
  transposed; real data sets (2,500 subjects of 10,000 markers) and small
  examples (one subject of two markers) do not.

  Warnings about the input are of class \code{"tolvane_input_warning"},
  errors of class \code{"tolvane_input_error"}.
}
\value{
  An object of class \code{"tolvane_haplotypes"}, a list with
  \item{haplotypes}{a data frame of the haplotypes of frequency at least
    \code{report_freq}, by decreasing frequency: one column per marker,
    named after it (0 or 1 in the count form, the allele label in the allele
    form), \code{label} (the allele labels pasted together, with \code{-}
    between them when any label has more than one character, or where some
    label holds a \code{-} the first of \code{|}, \code{/}, \code{:},
    \code{_}, \code{~}, \code{+}, \code{^} that none holds) and
    \code{freq}.}
  \item{pairs}{the candidate pairs of each distinct genotype:
    \code{pattern}, \code{hap1} and \code{hap2} (factors whose levels are
    the haplotype labels, by decreasing frequency) and \code{posterior}.}
  \item{subjects}{one row per subject in the order given: \code{subject}
    (its name), \code{pattern} (\code{NA} when left out), and its most
    likely pair \code{hap1}, \code{hap2} with its \code{posterior}.}
  \item{freq_below}{the total frequency below \code{report_freq}.}
  \item{freq}{the frequency of every haplotype of the fit, named by
    label, by decreasing frequency.}
  \item{loglik, starts}{the log-likelihood, and that of every start.}
  \item{maximum, maximum_note, escapes, stationarity}{\code{"verified"}
    when the estimate meets the first- and second-order conditions of a
    maximum (see \emph{Maxima}), otherwise \code{"not verified"} with the
    reason in \code{maximum_note}; the number of stationary points that
    are not maxima the kept start escaped; and the largest violation of
    the first-order conditions at the estimate (\code{NA} where it was not
    checked).}
  \item{search_cut}{\code{TRUE} where \code{max_passes} ran out before the
    search of the screened starts for a higher maximum ended (see
    \emph{Maxima}).}
  \item{n_pass, converged, interrupted}{the passes run in all (every
    start, block, order, polish and escape), and how the fit stopped.}
  \item{n_subjects, n_counted, n_uninformative, n_patterns, n_pairs, n_haps}{
    the numbers of subjects, of subjects counted with \code{count}, of
    subjects left out, of distinct genotypes, of candidate pairs and of
    haplotypes.}
  \item{method, approximate, dropped_mass}{how the pairs were built, and
    for progressive insertion the share of posterior mass that pruning
    dropped.}
  \item{refined}{progressive insertion: a list of \code{rounds} (the
    rounds of refinement run), \code{gain} (the log-likelihood they
    added), \code{last_gain} (that of the last round) and \code{score}
    (the largest relative score of a haplotype outside the table, \code{NA}
    when not computed) and \code{order} (\code{"forward"} or
    \code{"reverse"}, the order of insertion kept).}
  \item{markers, alleles, format, patterns}{the markers, their allele
    labels, the form of the input, and the genotypes of the patterns (with
    haploid subjects, also each pattern's \code{ploidy}).}
  \item{ploidy}{with haploid subjects, the ploidy of every subject;
    \code{NULL} otherwise.}
  \item{settings, seed, seconds, call}{the settings; the state of the
    random number generator before the random starts (\code{NULL} with one
    start); the seconds spent in each stage; the call.}
  One row per candidate pair of every subject is not stored: see
  \code{\link{expand_pairs}}. A fit that reaches \code{max_passes} with a
  positive tolerance warns, and so does one whose maximum is not verified.
}
\references{
Biernacki, C., Celeux, G. and Govaert, G. (2003). Choosing starting
values for the EM algorithm for getting the highest likelihood in
multivariate Gaussian mixture models. \emph{Computational Statistics and
Data Analysis} \bold{41}, 561--575.
}
\seealso{\code{\link{tolvane_haplotypes-methods}}, \code{\link{expand_pairs}},
  \code{\link{most_likely_pairs}}, \code{\link{scan_haplotypes}},
  \code{\link{ld}}, \code{\link{haplotype_em}}}
\examples{
## Genotypes of 200 subjects at 4 markers, drawn from 3 haplotypes.
set.seed(1)
h <- rbind(c(0, 0, 1, 1), c(1, 0, 0, 1), c(0, 1, 1, 0))
pick <- function() h[sample(3, 200, TRUE, c(0.5, 0.3, 0.2)), ]
genotypes <- pick() + pick()
genotypes[sample(length(genotypes), 20)] <- NA
fit <- estimate_haplotypes(genotypes)
fit
head(most_likely_pairs(fit))
summary(fit)

## One double heterozygote: EM from the uniform start stops at a saddle
## point (each haplotype 0.25); the check escapes it to 0.5 and 0.5.
one <- estimate_haplotypes(matrix(1, 1, 2))
one$freq
one$maximum

## Haploid subjects: the last 50 carry one haplotype each, coded 0 or 2.
haploid <- rbind(genotypes, 2 * h[sample(3, 50, TRUE, c(0.5, 0.3, 0.2)), ])
mixed <- estimate_haplotypes(haploid, ploidy = rep(2:1, c(200, 50)))
mixed
tail(most_likely_pairs(mixed), 3)

## Known phase: "0|1" calls say which allele is on which haplotype.
phased <- matrix(c("0|1", "1|0", "0/0", "1|1", "0|1", "0|1", "1/0", "./.", "1|1"), 3,
                 dimnames = list(NULL, c("a", "b", "c")))
estimate_haplotypes(phased[rep(1:3, 2), ], phase = "known")$freq

## Allele letters label the haplotypes.
letters4 <- cbind(c("A", "C", "G", "T"), c("G", "T", "A", "C"))
estimate_haplotypes(genotypes, alleles = letters4)$haplotypes

## The same data in the allele form: two columns per marker.
alleles <- do.call(cbind, lapply(1:4, function(j) {
  a <- cbind(ifelse(genotypes[, j] >= 1, "T", "C"), ifelse(genotypes[, j] == 2, "T", "C"))
  colnames(a) <- paste0("snp", j, c(".1", ".2"))
  a
}))
head(alleles)
estimate_haplotypes(alleles, format = "alleles")$haplotypes

## And as genotype strings, one column per marker, which are recognised.
strings <- array(paste(alleles[, c(1, 3, 5, 7)], alleles[, c(2, 4, 6, 8)], sep = "/"),
                 dim(genotypes), list(NULL, paste0("snp", 1:4)))
strings[is.na(genotypes)] <- "./."
head(strings)
estimate_haplotypes(strings)$haplotypes

## From a file: the shipped segment as a bgzipped, indexed VCF.
if (requireNamespace("vcfppR", quietly = TRUE)) {
  vcf <- system.file("extdata", "chromosome.vcf.gz", package = "tolvane")
  estimate_haplotypes(vcf, markers = 1:6)$haplotypes
  estimate_haplotypes(vcf, region = "6:31500000-31600000", samples = sprintf("s\%03d", 1:100))
}
}
\keyword{models}
