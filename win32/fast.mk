# The part of R's Windows Makeconf that src/Makevars.win builds
# tolvane_fast.dll with, for a cross-build by scripts/build-win-fast.sh:
# the 64-bit mingw-w64 compiler with POSIX threads (as R's toolchain for
# Windows has it), R's headers, and the import libraries of R.dll,
# Rlapack.dll and Rblas.dll made beside it.
# Read after Makevars.win, so that its rules and object list are the ones
# used.
CROSS = x86_64-w64-mingw32
CXX17 = $(CROSS)-g++-posix -std=gnu++17
CXX_VISIBILITY =
ALL_CPPFLAGS = -I"$(R_INCLUDE_DIR)" -DNDEBUG
ALL_CXXFLAGS = $(PKG_CXXFLAGS) -O2 -Wall -mfpmath=sse -msse2 -mstackrealign
SHLIB_LD = $(CROSS)-g++-posix
# Everything of the compiler's runtime linked in: the DLL needs R.dll and
# Windows' own libraries alone.
DLLFLAGS = -static-libgcc -static-libstdc++ -static
ALL_LIBS = -L. -lR
# R's LAPACK and BLAS; no Fortran runtime, as nothing here is Fortran.
LAPACK_LIBS = -L. -lRlapack
BLAS_LIBS = -L. -lRblas
FLIBS =

%.o: %.cpp
	$(CXX17) $(ALL_CPPFLAGS) $(ALL_CXXFLAGS) -c $< -o $@
