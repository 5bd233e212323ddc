# make demo         installs the package into ./lib, fits the shipped example
#                   and scans it on 2 multisession workers
# make figures      the README's figures, from the shipped data, into man/figures
# make check        every test: lint, native tests under sanitizers (and the
#                   largest pass limit in a release build), fuzzing, R CMD
#                   check, the README's R blocks each run alone, memcheck,
#                   quick benchmarks, the Windows module
#                   and the second library's Windows build
# make bench        the benchmarks: the pass, a call from R (BENCH=--large
#                   adds 10^8 rows), chunked fits, reading the genotype
#                   forms, collapsing, enumeration,
#                   estimate_haplotypes() at 10^6 subjects, scans on 1, 2 and
#                   4 workers, ld(), pruning and tagging against ld(), the
#                   coverage of confint(), the level,
#                   power and speed of score tests, the memory estimates of
#                   the size guards, progressive insertion against full
#                   enumeration, fits short of the maximum, the check of
#                   maxima on large supports against EM, haploid
#                   subjects, known phase and phased output; make bench-quick
#                   enumeration, fits short of the maximum, haploid
#                   subjects, known phase and phased output, LD and files
#                   with haploid subjects; make bench-quick
#                   proves that all run
# make win32        cross-builds the 32-bit Windows module build/win32/tolvane.dll
# make win32-test   checks it and runs it under Wine against the Linux build
# make win-fast     cross-builds the second library for 64-bit Windows by
#                   src/Makevars.win and checks its exports and imports
# make fuzz         fuzzes the routine for FUZZ_SECONDS (default 600)
# make lint         clang-tidy, cppcheck, clang-format and checkbashisms
# make valgrind     the R tests under Valgrind's memcheck
R ?= R
RSCRIPT ?= Rscript
CMAKE ?= cmake
JOBS ?= 2
BUILD := build
RSITE := /usr/lib/R/site-library
GTEST_HEADER := /usr/include/gtest/gtest.h
FUZZER_RUNTIME := /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a

# The benchmark is built as R CMD INSTALL builds the package.
BENCH_CXXFLAGS := $(shell $(R) CMD config CXX17FLAGS) $(shell $(R) CMD config CXX17PICFLAGS)
BENCH ?=
FUZZ_SECONDS ?= 600

.PHONY: demo rdeps install check script-test native-test native-release-test rcheck readme-test tools bench bench-build \
  bench-quick win32 win32-tools win32-test win-fast fuzz fuzz-quick fuzz-seeds lint valgrind clean

demo: install
	$(RSCRIPT) scripts/demo.R

# The README's figures, drawn from the shipped data into man/figures.
.PHONY: figures
figures: install
	$(RSCRIPT) scripts/figures.R

# The R packages the package imports and suggests, and pandoc for its
# vignette: from Debian's packages where Debian has them (with the compiled
# dependencies of the suggested PLINK reader, genio: Rcpp, readr, tibble),
# the rest from CRAN by scripts/install-suggests.R. The VCF reader vcfppR
# builds htslib against libcurl's headers; tabix indexes the VCF files of
# the tests.
rdeps:
	sh scripts/ensure-tools.sh pandoc=pandoc \
	  /usr/include/$(shell dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)/curl/curl.h=libcurl4-openssl-dev \
	  tabix=tabix \
	  $(RSITE)/future/DESCRIPTION=r-cran-future $(RSITE)/future.apply/DESCRIPTION=r-cran-future.apply \
	  $(RSITE)/progressr/DESCRIPTION=r-cran-progressr $(RSITE)/knitr/DESCRIPTION=r-cran-knitr \
	  $(RSITE)/rmarkdown/DESCRIPTION=r-cran-rmarkdown $(RSITE)/Rcpp/DESCRIPTION=r-cran-rcpp \
	  $(RSITE)/readr/DESCRIPTION=r-cran-readr $(RSITE)/tibble/DESCRIPTION=r-cran-tibble
	$(RSCRIPT) scripts/install-suggests.R
	sh scripts/ensure-locale.sh

install: rdeps
	mkdir -p lib
	$(R) CMD INSTALL --preclean --clean --install-tests --library=lib .

check: script-test lint native-test native-release-test fuzz-quick rcheck readme-test valgrind bench-quick win32-test win-fast

tools:
	sh scripts/ensure-tools.sh cmake=cmake $(GTEST_HEADER)=libgtest-dev \
	  checkbashisms=devscripts clang++-14=clang-14 $(FUZZER_RUNTIME)=libclang-rt-14-dev \
	  clang-tidy=clang-tidy clang-format=clang-format cppcheck=cppcheck valgrind=valgrind \
	  qpdf=qpdf

native-test: tools
	$(CMAKE) -S native -B $(BUILD)/native -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON
	$(CMAKE) --build $(BUILD)/native -j $(JOBS)
	$(BUILD)/native/native_tests
	$(BUILD)/native/native_tests_portable
	$(BUILD)/native/fast_tests
	$(BUILD)/native/fast_tests_portable

# The largest pass limit run to its end: too long for the sanitizers.
native-release-test: bench-build
	$(CMAKE) --build $(BUILD)/bench -j $(JOBS) --target native_release_tests
	$(BUILD)/bench/native_release_tests

# The scripts that judge the check's log, on logs of their own.
script-test:
	sh scripts/tests/check-log-cases.sh

rcheck: tools rdeps
	sh scripts/rcheck.sh

# Every R block of the README run on its own in a fresh Rscript with the
# installed package, its shown output compared; ends with a count line.
readme-test: install
	R_LIBS=lib $(RSCRIPT) scripts/readme-blocks.R README.md

bench-build: tools
	$(CMAKE) -S native -B $(BUILD)/bench -DTOLVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=None \
	  "-DCMAKE_CXX_FLAGS=$(BENCH_CXXFLAGS)"
	$(CMAKE) --build $(BUILD)/bench -j $(JOBS) --target bench_pass

bench: bench-build install
	$(BUILD)/bench/bench_pass $(BENCH) --csv $(BUILD)/bench/pass.csv
	$(RSCRIPT) bench/plot_pass.R $(BUILD)/bench/pass.csv $(BUILD)/bench/pass.png
	$(RSCRIPT) bench/time_em_call.R
	$(RSCRIPT) bench/time_chunked.R
	$(RSCRIPT) bench/bench_read.R
	$(RSCRIPT) bench/bench_collapse.R
	$(RSCRIPT) bench/bench_enumerate.R
	$(RSCRIPT) bench/bench_estimate.R --png $(BUILD)/bench/estimate.png
	$(RSCRIPT) bench/bench_scan.R
	$(RSCRIPT) bench/bench_ld.R
	$(RSCRIPT) bench/bench_plot.R
	$(RSCRIPT) bench/bench_coverage.R
	$(RSCRIPT) bench/bench_glm.R
	$(RSCRIPT) bench/bench_plink.R
	$(RSCRIPT) bench/bench_prune.R
	$(RSCRIPT) bench/bench_files.R
	$(RSCRIPT) bench/bench_score.R
	$(RSCRIPT) bench/bench_memory.R
	$(RSCRIPT) bench/bench_progressive.R
	$(RSCRIPT) bench/bench_maxima.R
	$(RSCRIPT) bench/bench_check.R
	$(RSCRIPT) bench/bench_ploidy.R
	$(RSCRIPT) bench/bench_ld_ploidy.R

bench-quick: bench-build install
	$(BUILD)/bench/bench_pass --quick --csv $(BUILD)/bench/pass-quick.csv
	$(RSCRIPT) bench/plot_pass.R $(BUILD)/bench/pass-quick.csv $(BUILD)/bench/pass-quick.png
	$(RSCRIPT) bench/time_em_call.R --quick
	$(RSCRIPT) bench/time_chunked.R --quick
	$(RSCRIPT) bench/bench_read.R --quick
	$(RSCRIPT) bench/bench_collapse.R --quick
	$(RSCRIPT) bench/bench_enumerate.R --quick
	$(RSCRIPT) bench/bench_estimate.R --quick
	$(RSCRIPT) bench/bench_scan.R --quick
	$(RSCRIPT) bench/bench_ld.R --quick
	$(RSCRIPT) bench/bench_plot.R --quick
	$(RSCRIPT) bench/bench_coverage.R --quick
	$(RSCRIPT) bench/bench_glm.R --quick
	$(RSCRIPT) bench/bench_plink.R --quick
	$(RSCRIPT) bench/bench_prune.R --quick
	$(RSCRIPT) bench/bench_files.R --quick
	$(RSCRIPT) bench/bench_score.R --quick
	$(RSCRIPT) bench/bench_memory.R --quick
	$(RSCRIPT) bench/bench_progressive.R --quick
	$(RSCRIPT) bench/bench_maxima.R --quick
	$(RSCRIPT) bench/bench_check.R --quick
	$(RSCRIPT) bench/bench_ploidy.R --quick
	$(RSCRIPT) bench/bench_ld_ploidy.R --quick

win32-tools:
	sh scripts/ensure-win32-tools.sh

win32: win32-tools
	sh scripts/build-win32.sh

win32-test: win32 bench-build
	$(CMAKE) --build $(BUILD)/bench -j $(JOBS) --target win32_cases
	sh scripts/test-win32.sh $(BUILD)/bench/win32_cases

win-fast: win32-tools
	sh scripts/build-win-fast.sh

fuzz: tools
	sh scripts/fuzz.sh $(FUZZ_SECONDS)

fuzz-quick: tools
	sh scripts/fuzz.sh 60

fuzz-seeds:
	sh scripts/fuzz-seeds.sh

lint: tools
	sh scripts/lint.sh

valgrind: tools install
	sh scripts/valgrind-tests.sh

clean:
	rm -rf $(BUILD) lib
	sh cleanup
