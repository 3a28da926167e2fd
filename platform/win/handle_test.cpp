// Handles, the wait on them and the sleep.
#include "platform/win/handle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

#include "basekit/hooks/systemhooks.h"
#include "testsupport/childprocess.h"
#include "testsupport/signalstorm.h"

namespace {

// An object whose wait answers what it is told and keeps the time-out it was given.
class ScriptedObject : public CWaitableObject {
public:
    ScriptedObject(int answer, int& deleted) : m_answer(answer), m_deleted(deleted) {}
    ~ScriptedObject() override { ++m_deleted; }
    int Wait(DWORD milliseconds) override {
        ++m_waits;
        m_asked = milliseconds;
        return m_answer;
    }
    int m_answer;
    int& m_deleted;
    int m_waits = 0;
    DWORD m_asked = 12345;
};

}  // namespace

// A null or invalid handle is refused without touching any object; a real
// one gives its object's answer for the time-out asked, and the watched wait
// turns a negative time-out into no limit. Closing deletes the object once
// and tells success; closing nothing tells failure.
TEST(Handles, WaitAndCloseRefuseNullAndInvalidHandles) {
    for (HANDLE bad : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
        EXPECT_EQ(WaitForSingleObject(bad, INFINITE), WAIT_FAILED);
        EXPECT_EQ(My_WaitForSingleObject(bad, -1), WAIT_FAILED);
        EXPECT_EQ(CloseHandle(bad), FALSE);
    }
    const struct {
        int answer;
        DWORD wait;  // passed to WaitForSingleObject
        int watched; // passed to My_WaitForSingleObject
        DWORD asked; // what the object sees from the watched wait
    } cases[] = {
        {WAIT_OBJECT_0, 0, 0, 0},
        {WAIT_TIMEOUT, 250, 250, 250},
        {WAIT_ABANDONED, INFINITE, -1, INFINITE},
        {WAIT_FAILED, 7, -20, INFINITE},
    };
    for (const auto& c : cases) {
        int deleted = 0;
        auto* object = new ScriptedObject(c.answer, deleted);
        HANDLE handle = object;
        EXPECT_EQ(WaitForSingleObject(handle, c.wait), c.answer);
        EXPECT_EQ(object->m_asked, c.wait);
        EXPECT_EQ(My_WaitForSingleObject(handle, c.watched), c.answer);
        EXPECT_EQ(object->m_asked, c.asked) << c.watched;
        EXPECT_EQ(object->m_waits, 2);
        EXPECT_EQ(CloseHandle(handle), TRUE);
        EXPECT_EQ(deleted, 1);
    }
}

// A signal that interrupts the sleep does not end it early: the sleep goes
// on for the rest of its time.
TEST(Handles, SleepLastsItsWholeTimeThroughSignals) {
    zrtest::SignalStorm storm(2000);
    for (const DWORD ms : {DWORD(120), DWORD(1150)}) {
        // The storm's thread may be held off by a loaded machine for a whole
        // sleep: the sleep is tried again until a signal came during one.
        bool signalled = false;
        for (int attempt = 0; attempt < 20 && !signalled; ++attempt) {
            const long before = zrtest::SignalStorm::Delivered();
            const auto start = std::chrono::steady_clock::now();
            Sleep(ms);
            const auto slept = std::chrono::steady_clock::now() - start;
            EXPECT_GE(slept, std::chrono::milliseconds(ms)) << ms;
            signalled = zrtest::SignalStorm::Delivered() > before;
        }
        EXPECT_TRUE(signalled) << "no signal came during any of the sleeps of " << ms << " ms";
    }
}

// The watched sleep with a negative time has no limit, as Sleep(INFINITE):
// a child sleeping so is still asleep when the bound ends and is killed.
TEST(Handles, ANegativeWatchedSleepNeverReturns) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        My_Sleep(-1);
        ::_exit(0);
    }
    EXPECT_EQ(zrtest::WaitChild(child, 400), -1);
}
