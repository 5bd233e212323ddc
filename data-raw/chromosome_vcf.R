# Writes inst/extdata/chromosome.vcf.gz and its index chromosome.vcf.gz.tbi:
# the genotypes of the shipped data set `chromosome` as a bgzipped VCF of
# chromosome 6, unphased GT calls counting the alt allele (the data's
# counted allele), missing calls as "./.". Needs vcfppR, and tabix for the
# index. Run from the package root:
#   Rscript data-raw/chromosome_vcf.R

load("data/chromosome.rda")
g <- chromosome$genotypes
map <- chromosome$map
gt <- t(g)
gt[] <- c("0/0", "0/1", "1/1")[gt + 1L]
gt[is.na(gt)] <- "./."
header <- c(
  "##fileformat=VCFv4.2",
  "##contig=<ID=6,length=171115067>",
  "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">",
  paste(c("#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT", rownames(g)), collapse = "\t")
)
body <- apply(cbind("6", map$position, map$marker, map$other, map$counted, ".", "PASS", ".", "GT", gt), 1L,
              paste, collapse = "\t")
text <- tempfile(fileext = ".vcf")
writeLines(c(header, body), text)
out <- "inst/extdata/chromosome.vcf.gz"
reader <- vcfppR::vcfreader$new(text)
reader$output(out)
while (reader$variant()) reader$write()
reader$close()
unlink(paste0(out, ".tbi"))
system2("tabix", c("-p", "vcf", out))
