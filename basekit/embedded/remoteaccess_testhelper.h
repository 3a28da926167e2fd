// Fixtures for the tests of the remote access client and of the clients
// built on it: a client and a server on one loop-back group, the server
// counting what it took and sent, on a thread of its own that a test can
// pause to make a reply come late.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>

#include "basekit/embedded/blockxmit.h"
#include "basekit/embedded/remoteaccess.h"
#include "testsupport/mcusim/simstm32f10x.h"

namespace remotetest {

// The server's end of the link: counts the requests it took and the
// replies it sent (a reply counts once it is at the client's end).
struct CountingXmit : C_Block_Xmit {
    explicit CountingXmit(C_Block_Xmit& inner) : m_inner(inner) {}
    int Recv_Block(CMyArray<char>& out, int bWait) override {
        const int r = m_inner.Recv_Block(out, bWait);
        if (r == 1 && out.GetSize() > 0) ++requests;
        return r;
    }
    int Send_Block(const CMyArray<char>& block) override {
        const int r = m_inner.Send_Block(block);
        ++replies;
        return r;
    }
    C_Block_Xmit& m_inner;
    std::atomic<int> requests{0}, replies{0};
};

// Waits, bounded, until done() holds.
inline bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct Pair {
    Pair() {
        a = group.Get_New_Port();
        b = group.Get_New_Port();
        xa.Init(a);
        xb.Init(b);
        srv = std::make_unique<C_MyAccess_Server>(&sim, &link);
        srv->SetMemory(&sim);  // a client's accesses reach the simulated target
    }
    CMyArray<char> Ask(const CMyArray<char>& request) {
        EXPECT_EQ(xa.Send_Block(request), 1);
        EXPECT_EQ(srv->Loop(), 1);
        CMyArray<char> reply;
        EXPECT_EQ(xa.Recv_Block(reply, 0), 1);
        return reply;
    }
    C_Stream_LoopBack_Xmit_Group group;
    C_Stream_Xmit* a = nullptr;
    C_Stream_Xmit* b = nullptr;
    C_Block2Stream_Xmit xa, xb;
    CountingXmit link{xb};
    CSimSTM32F10x sim;
    std::unique_ptr<C_MyAccess_Server> srv;
};

// A server on its own thread, serving until the pair goes.
struct Served : Pair {
    // ownArena: the server reads and writes its own arena, not the simulated target.
    explicit Served(bool ownArena = false) {
        if (ownArena) srv->SetMemory(nullptr);
        xa.m_nWaitTimeoutMs = 2000;
        client.SetXmitPort(&xa);
        thread = std::thread([this] {
            while (!stop.load()) {
                if (serve.load())
                    srv->Loop();
                else
                    ++idleTurns;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    ~Served() {
        stop = true;
        thread.join();
    }
    // Stops serving; returns once the server thread has seen it, so no
    // request is answered from then on until Resume.
    void Pause() {
        serve = false;
        const int turns = idleTurns.load();
        EXPECT_TRUE(WaitFor([&] { return idleTurns.load() > turns; }));
    }
    void Resume() { serve = true; }
    // Runs late() with the server paused and the client's bound short, so
    // its exchange gives up; then serves again and returns once the reply
    // late() gave up on is at the client's end, the bound long again:
    // true, or false when that reply did not come.
    bool AnswerLate(const std::function<void()>& late) {
        Pause();
        xa.m_nWaitTimeoutMs = 50;
        late();
        const int sent = link.replies.load();
        Resume();
        const bool came = WaitFor([&] { return link.replies.load() > sent; });
        xa.m_nWaitTimeoutMs = 2000;
        return came;
    }
    C_MyAccess_Client client;
    std::atomic<bool> stop{false}, serve{true};
    std::atomic<int> idleTurns{0};
    std::thread thread;
};

// A first exchange the paused device answers late, then a second one that
// must get its own answer.
struct LateCase {
    const char* what;
    std::function<void()> late, next;
};

// Runs each case from in step (a version round trip first).
inline void RunLateCases(Served& s, std::initializer_list<LateCase> cases) {
    for (const LateCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(s.client.GetVer(), kRemoteAccessVersion);  // in step
        ASSERT_TRUE(s.AnswerLate(c.late)) << "the late reply is at the client";
        c.next();
    }
}

// Served from its own arena, with two words written through the client:
// 0x11111111 at a, 0x22222222 at b.
struct TwoWords : Served {
    TwoWords() : Served(true) {
        EXPECT_EQ(client.Access_Malloc(a, 4), 1);
        EXPECT_EQ(client.Access_Malloc(b, 4), 1);
        uint32_t va = 0x11111111, vb = 0x22222222;
        EXPECT_EQ(client.Access_WriteBase(a, &va, 1, 4), 1);
        EXPECT_EQ(client.Access_WriteBase(b, &vb, 1, 4), 1);
        EXPECT_EQ(client.GetVer(), kRemoteAccessVersion);  // a round trip: the writes are handled
    }
    void* a = nullptr;
    void* b = nullptr;
};

}  // namespace remotetest
