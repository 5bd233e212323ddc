// A test whose R_alloc requests start from an empty record.

#ifndef TOLVANE_RECORDED_TEST_H
#define TOLVANE_RECORDED_TEST_H

#include <gtest/gtest.h>

#include "r_alloc_recorder.h"

class RecordedTest : public ::testing::Test {
  protected:
    void SetUp() override { r_alloc_recorder::reset(); }
    void TearDown() override { r_alloc_recorder::reset(); }
};

#endif
