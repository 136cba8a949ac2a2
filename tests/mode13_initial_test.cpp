// The mode 13h module's variables before InitMode13 has ever run (a
// program of its own, so that no other test has run InitMode13 first).
#include "emulated_pc/pc.h"
#include "mode13/mode13.h"

#include <gtest/gtest.h>

TEST(Mode13BeforeInit, VariablesHoldTheirStartValues) {
    EXPECT_EQ(oldVideoMode, 3);
    EXPECT_TRUE(usingDoubleBuffer);
    EXPECT_EQ(pVideoMemory, pc::MK_FP(0xA000, 0));
    EXPECT_EQ(pDoubleBuffer, nullptr);
}
