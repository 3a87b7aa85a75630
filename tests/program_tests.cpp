#include <gtest/gtest.h>

#include "model_pc.h"

TEST(Run, EndsWithZeroAfterAKey) {
    ModelPc pc(80, 0x07);
    pc.PressKey({'a', 0x1e});
    EXPECT_EQ(RunOn(pc), 0);
}
