// The inverse jog's sync objects through the engine on the shared machine:
// the object a jog keeps counts as unused only while it is created and
// signalled; a wait that takes it and a destroy both free it.
#include <gtest/gtest.h>

#include "axisplus/api/exports_machine_testhelper.h"
#include "axisplus/curve/curve_invjog.h"
#include "testsupport/childprocess.h"

namespace {

class JogSyncObjects : public zrplus::ProgramExportsOnMachine {
protected:
    JogSyncObjects() { realClock = true; }
};

}  // namespace

TEST_F(JogSyncObjects, AnObjectIsUnusedFromItsSignalUntilAWaitOrADestroyFreesIt) {
    CCurveJogServices& s = CurveJogServices();
    int a = 0, b = 0;
    ASSERT_EQ(s.SyncObject_Create(a), 1);
    ASSERT_EQ(s.SyncObject_Create(b), 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(s.SyncObject_IsSignalledUnused(a), 0);  // created, not signalled
    ASSERT_EQ(s.SyncObject_SetSignal(a), 1);
    ASSERT_EQ(s.SyncObject_SetSignal(b), 1);
    EXPECT_EQ(s.SyncObject_IsSignalledUnused(a), 1);
    EXPECT_EQ(s.SyncObject_IsSignalledUnused(b), 1);

    // A thread's wait takes a and frees it.
    s.SYNC_OBJECT_WAIT(2, a, -1, -1);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return Idle(2); }, 20000));
    EXPECT_EQ(s.SyncObject_IsSignalledUnused(a), 0);
    // b, never waited for, is given back.
    EXPECT_EQ(s.SyncObject_IsSignalledUnused(b), 1);
    ASSERT_EQ(s.SyncObject_Destroy(b), 1);
    EXPECT_EQ(s.SyncObject_IsSignalledUnused(b), 0);
    // Ids outside the engine's range are never unused.
    EXPECT_EQ(s.SyncObject_IsSignalledUnused(0), 0);
}
