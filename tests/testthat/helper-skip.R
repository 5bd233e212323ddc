# The memcheck run sets TOLVANE_VALGRIND; tests that would take minutes
# under Valgrind, or that start worker processes, skip there.
skip_on_valgrind <- function() {
  skip_if(nzchar(Sys.getenv("TOLVANE_VALGRIND")), "slow under Valgrind's memcheck")
}
