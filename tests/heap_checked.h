// A test that starts with every allocation allowed and ends with every
// block of the emulated heap given back.
#pragma once

#include "emulated_pc/memory.h"

#include <gtest/gtest.h>

class HeapChecked : public ::testing::Test {
  protected:
    void SetUp() override { platform::FailAllocation(-1); }
    void TearDown() override {
        platform::FailAllocation(-1);
        EXPECT_EQ(platform::BlocksInUse(), 0) << "a block was not released";
    }
};
