// Changes to the worked example that each break one invariant of the pair
// table: for the tests of refused tables and for the fuzzer's seeds.

#ifndef TOLVANE_INVALID_TABLES_H
#define TOLVANE_INVALID_TABLES_H

#include <functional>
#include <vector>

#include "em_call.h"

struct table_change {
    const char *what;
    std::function<void(em_call &)> apply;
};

const std::vector<table_change> &invalid_table_changes();

#endif
