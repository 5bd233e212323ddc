library(testthat)
library(tolvane)

test_check("tolvane")
