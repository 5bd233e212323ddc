# make demo   installs the package into ./lib and fits the shipped example
# make check  every test: native tests under sanitizers, then R CMD check
R ?= R
RSCRIPT ?= Rscript
CMAKE ?= cmake
JOBS ?= 2
BUILD := build
GTEST_HEADER := /usr/include/gtest/gtest.h

.PHONY: demo install check native-test rcheck tools clean

demo: install
	$(RSCRIPT) scripts/demo.R

install:
	mkdir -p lib
	$(R) CMD INSTALL --preclean --clean --library=lib .

check: native-test rcheck

tools:
	sh scripts/ensure-tools.sh cmake=cmake $(GTEST_HEADER)=libgtest-dev \
	  checkbashisms=devscripts

native-test: tools
	$(CMAKE) -S native -B $(BUILD)/native -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON
	$(CMAKE) --build $(BUILD)/native -j $(JOBS)
	$(BUILD)/native/native_tests
	$(BUILD)/native/native_tests_portable

rcheck: tools
	sh scripts/rcheck.sh

clean:
	rm -rf $(BUILD) lib
	sh cleanup
