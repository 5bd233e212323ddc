# Writes data/chromosome.rda: genotypes of 300 subjects at 60 biallelic
# markers of a simulated chromosome segment of 1 Mb, with their map. Run
# from the package root:
#   Rscript data-raw/chromosome.R
#
# Every haplotype of the population is a mosaic of six founder haplotypes:
# it starts on a founder drawn by the founders' frequencies and, between
# neighbouring markers d base pairs apart, switches to a newly drawn founder
# with probability 1 - exp(-d / 400 kb), as after recombination, and with
# probability 0.5 across each of three recombination hotspots; each allele
# then mutates with probability 0.01. Markers close together thus tend to
# come from the same founder, LD decays with distance, and the hotspots
# split the segment into blocks. Two haplotypes make a subject; about 1% of
# the genotypes are missing.

set.seed(20261223)
n_subjects <- 300L
n_markers <- 60L
n_founders <- 6L
founder_freq <- c(0.30, 0.22, 0.17, 0.13, 0.10, 0.08)
switch_scale <- 400e3
hotspot_switch <- 0.5
mutation <- 0.01
missing <- 0.01

position <- sort(sample(1e6, n_markers)) + 31250000L
# Founder alleles, 1 for the counted allele; every marker polymorphic among
# the founders.
repeat {
  founders <- matrix(rbinom(n_founders * n_markers, 1L, 0.45), n_founders, n_markers)
  if (all(colSums(founders) %in% seq_len(n_founders - 1L))) break
}

n_haps <- 2L * n_subjects
switch_prob <- 1 - exp(-diff(position) / switch_scale)
hotspots <- c(14L, 29L, 45L) # after these markers
switch_prob[hotspots] <- 1 - (1 - switch_prob[hotspots]) * (1 - hotspot_switch)
origin <- matrix(0L, n_haps, n_markers)
origin[, 1L] <- sample.int(n_founders, n_haps, replace = TRUE, prob = founder_freq)
for (k in seq_len(n_markers)[-1L]) {
  redraw <- runif(n_haps) < switch_prob[k - 1L]
  origin[, k] <- origin[, k - 1L]
  origin[redraw, k] <- sample.int(n_founders, sum(redraw), replace = TRUE, prob = founder_freq)
}
haps <- matrix(founders[cbind(c(origin), rep(seq_len(n_markers), each = n_haps))], n_haps, n_markers)
mutated <- runif(length(haps)) < mutation
haps[mutated] <- 1L - haps[mutated]

counts <- haps[seq(1L, n_haps, by = 2L), ] + haps[seq(2L, n_haps, by = 2L), ]
counts[runif(length(counts)) < missing] <- NA_integer_
storage.mode(counts) <- "integer"
markers <- sprintf("snp%02d", seq_len(n_markers))
dimnames(counts) <- list(sprintf("s%03d", seq_len(n_subjects)), markers)

# Two different allele letters per marker; the genotypes count the first
# drawn. The map gives the other allele, then the counted one, the order
# that 'alleles' of estimate_haplotypes() takes.
letters_drawn <- t(replicate(n_markers, sample(c("A", "C", "G", "T"), 2L)))
map <- data.frame(
  marker = markers, position = as.integer(position),
  other = letters_drawn[, 2L], counted = letters_drawn[, 1L],
  stringsAsFactors = FALSE
)

chromosome <- list(genotypes = counts, map = map)
save(chromosome, file = "data/chromosome.rda", compress = "xz")
