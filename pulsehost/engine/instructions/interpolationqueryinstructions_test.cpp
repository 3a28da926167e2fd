// Interpolation status queries through the harness (no line running).
#include <gtest/gtest.h>

#include <string>

#include "pulsehost/engine/testing/enginefixture_testhelper.h"

TEST_F(EngineTest, InterpolationStatusOfUnusedGroupsAndFreeAxes) {
    S().WriteLocalRegVal(0, 1, 9.0);
    S().WriteLocalRegVal(0, 2, 9.0);
    S().WriteLocalRegVal(0, 3, 9.0);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_CHECK_THREAD_BE_INTERPOLATION_RUN, Ints({63, 1}));
    Add(0, OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD, Ints({7, 2}));
    Add(0, OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH, PackBlock({PackOf<int32_t>({1}), PackOf<int32_t>({0}), PackOf<int32_t>({3})}));
    ASSERT_TRUE(h->Step());
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 0.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), -1.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 3), -1.0);

    struct Case {
        int op;
        Bytes block;
        std::string text;
    };
    const Case cases[] = {
        {OP_CHECK_THREAD_BE_INTERPOLATION_RUN, Ints({64, 1}), "参数 iBindInterpolationThread 的值 64 超出了允许范围, 允许范围为 [0 - 63]"},
        {OP_CHECK_THREAD_BE_INTERPOLATION_RUN, Ints({-1, 1}), "参数 iBindInterpolationThread 的值 -1 超出了允许范围"},
        {OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD, Ints({8, 1}), "参数 nCheckAxisID 的值 8 超出了允许范围, 允许范围为 [0 - 7]"},
        {OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH,
         PackBlock({PackOf<int32_t>({2}), PackOf<int32_t>({0, -1}), PackOf<int32_t>({1, 2})}), "参数 nCheckAxisID 的值 -1 超出了允许范围"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Start(CEngineHarness::Options());
        Add(0, OP_USE_LOCAL_REG);
        Add(0, c.op, c.block);
        ASSERT_TRUE(h->Step());
        EXPECT_NE(ErrorText().find(c.text), std::string::npos) << ErrorText();
    }
}
