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
// runs no loop: every millisecond it reads the scan thread's registers 8
// (flag), 9 (request) and 10 (answer) and serves a pending request in one
// write (granted while the flag is free, refused otherwise).
class CLockAnswerer {
public:
    explicit CLockAnswerer(int scan)
        : m_thread([this, scan] {
              while (!m_bStop.load()) {
                  double r[3] = {0.0, 0.0, 0.0};
                  if (AxisLinkPort().ReadControlerRegVal(scan, 8, 10, r) == 1 && r[1] != 0.0) {
                      if (r[0] == 0.0) {
                          double grant[3] = {1.0, 0.0, 0.0};
                          AxisLinkPort().WriteControlerRegVal(scan, 8, 10, grant);
                      } else {
                          double refuse[2] = {0.0, 1.0};
                          AxisLinkPort().WriteControlerRegVal(scan, 9, 10, refuse);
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
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

}  // namespace zrplus
