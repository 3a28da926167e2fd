// A stand-in for the looping program's lock part, for tests whose engine
// has its scan thread fixed but no loop running there.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "axisplus/program/axislinkport.h"

namespace zrplus {

// Plays the looping program's lock part from the PC while it lives, for
// tests that take the controller lock on a controller whose scan thread
// runs no loop yet: every millisecond it reads the scan thread's registers 8
// (flag), 9 (request) and 10 (answer) and serves a pending request in one
// write (granted while the flag is free, refused otherwise).
//
// It leaves a request alone while the scan thread holds a program: set-ups
// that regenerate the loop put one there, and that loop serves the lock
// itself. Two servers of one request break the lock: when this one reads
// the flag just after the loop took it for the request, it refuses, and the
// PC gives up a flag that was taken for it and stays taken.
class CLockAnswerer {
public:
    explicit CLockAnswerer(int scan)
        : m_thread([this, scan] {
              CAxisLinkPort& port = AxisLinkPort();
              while (!m_bStop.load()) {
                  double r[3] = {0.0, 0.0, 0.0};
                  // The program is looked for after the read, so a loop that
                  // came before the read is seen. None comes while a request
                  // waits: the tests ask for the lock only when no generation
                  // is under way.
                  if (port.ReadControlerRegVal(scan, 8, 10, r) == 1 && r[1] != 0.0 && !ProgramOn(port, scan)) {
                      if (r[0] == 0.0) {
                          double grant[3] = {1.0, 0.0, 0.0};
                          port.WriteControlerRegVal(scan, 8, 10, grant);
                      } else {
                          double refuse[2] = {0.0, 1.0};
                          port.WriteControlerRegVal(scan, 9, 10, refuse);
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~CLockAnswerer() {
        m_bStop = true;
        m_thread.join();
    }
    CLockAnswerer(const CLockAnswerer&) = delete;
    CLockAnswerer& operator=(const CLockAnswerer&) = delete;

private:
    // A failed query counts as a program: the request is left to the loop.
    static bool ProgramOn(CAxisLinkPort& port, int scan) {
        int buffered = 0, finished = 0;
        return port.GetThreadInsBufferRemainCount(scan, buffered, finished) != 1 || buffered > 0 || finished == 0;
    }
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

}  // namespace zrplus
