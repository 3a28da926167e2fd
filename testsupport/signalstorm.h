// A storm of signals for the tests of blocking calls: a no-op handler without
// SA_RESTART, as an application's own timer or profiler installs, makes a
// blocked read, write, connect, poll, flock or sleep return early with EINTR.
// The storm sends its signal to every thread of the process, again and again,
// from a thread of its own until it ends.
#pragma once

#include <signal.h>

#include <atomic>
#include <thread>

namespace zrtest {

class SignalStorm {
public:
    // Installs the handler and starts sending every periodUs microseconds.
    explicit SignalStorm(int periodUs = 200);
    // Stops sending. The no-op handler stays installed for the rest of the
    // program, so a signal still pending in some thread ends nothing.
    ~SignalStorm();
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    // The signal the storm sends: a spare real-time one.
    static int Signal() { return SIGRTMIN + 4; }
    // How many signals were delivered to a handler so far (of this storm and
    // earlier ones): a test can wait until the storm has reached its path.
    static long Delivered();

private:
    void Run(int periodUs);

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace zrtest
