# The memory estimates behind the size guards against what the work takes:
# full enumeration (estimate_haplotypes(method = "exact")) on windows of
# the shipped chromosome and on random genotypes, and ld() on all pairs of
# random markers. Each case runs in a fresh R process that reports the
# growth of its peak resident memory over the fit (the floor, that
# process's peak before the fit, is measured in the same run); printed is
# the ratio of the estimate to that growth, which the guards need to be 1
# or more (and not far above it).
#   Rscript bench/bench_memory.R [--quick]
# With --quick, the smaller cases only. Linux only (/proc/self/status).
# The package comes from ./lib (make install), or from TOLVANE_LIB.
quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
lib <- normalizePath(Sys.getenv("TOLVANE_LIB", "lib"))
if (!file.exists("/proc/self/status")) {
  cat("bench_memory.R: no /proc/self/status here; nothing measured\n")
  quit(save = "no")
}

child <- function(setup, run, estimate) {
  code <- sprintf('
    library(tolvane, lib.loc = "%s")
    options(tolvane.max_memory = Inf) # measured, not refused
    peak <- function() as.numeric(gsub("[^0-9]", "", grep("VmHWM", readLines("/proc/self/status"), value = TRUE))) * 1024
    %s
    estimate <- %s
    invisible(gc()); floor <- peak()
    out <- suppressWarnings(%s)
    cat(estimate, peak() - floor, floor, "\\n")', lib, setup, estimate, run)
  file <- tempfile(fileext = ".R")
  writeLines(code, file)
  as.numeric(strsplit(trimws(system2(file.path(R.home("bin"), "Rscript"), file, stdout = TRUE)), " ")[[1]])
}

exact_case <- function(label, setup) {
  got <- child(paste(setup, '
    p <- tolvane:::collapse_patterns(tolvane:::read_genotypes(g))
    np <- tolvane:::count_pairs(p$allele1, p$allele2, p$n_alleles)'),
    'estimate_haplotypes(g, method = "exact", max_passes = 5)', 'tolvane:::exact_fit_bytes(p, np)')
  cat(sprintf("%-34s estimate %7.0f MB  growth %7.0f MB (floor %4.0f MB)  ratio %.2f\n", label,
              got[1] / 2^20, got[2] / 2^20, got[3] / 2^20, got[1] / got[2]))
}

random <- function(n, m) {
  sprintf('set.seed(1); g <- matrix(sample(0:2, %d * %d, TRUE, prob = c(0.1, 0.8, 0.1)), %d, %d)', n, m, n, m)
}
cat("Full enumeration: estimated memory against the growth of the peak\n")
exact_case("chromosome, markers 1-20", 'g <- chromosome$genotypes[, 1:20]')
exact_case("chromosome, markers 1-22", 'g <- chromosome$genotypes[, 1:22]')
if (!quick) exact_case("chromosome, markers 1-24", 'g <- chromosome$genotypes[, 1:24]')
exact_case("random, 200 subjects x 20 markers", random(200, 20))
if (!quick) exact_case("random, 400 subjects x 20 markers", random(400, 20))

cat("ld() on all pairs: estimated memory against the growth of the peak\n")
for (m in if (quick) 1000 else c(1000, 3000, 5000)) {
  got <- child(sprintf('set.seed(1); g <- matrix(sample(0:2, 50 * %d, TRUE), 50, %d)', m, m), 'ld(g)',
               sprintf('%d * (%d - 1) / 2 * tolvane:::ld_pair_bytes', m, m))
  cat(sprintf("%-34s estimate %7.0f MB  growth %7.0f MB (floor %4.0f MB)  ratio %.2f\n",
              sprintf("%d markers, %s pairs", m, format(m * (m - 1) / 2, big.mark = ",")),
              got[1] / 2^20, got[2] / 2^20, got[3] / 2^20, got[1] / got[2]))
}
