// The alternate signal stack of one thread, held inside the thread's own
// stack. The crash handler runs on the alternate stack (SA_ONSTACK): a thread,
// or a fiber of it, that has run its stack out has no room left for the
// handler, and without an alternate stack the fault ends the process with
// neither report nor dump.
//
// Use: the first object of a thread's entry function, so the thread's own
// frames all lie below it and run away from it when they overflow:
//
//     void* Entry(void* p) {
//         CThreadAltStack altStack;
//         ...
//     }
//
// The memory is the object itself, on the thread's stack: no mapping is made,
// so a thread that gets its stack has its alternate stack too, and a thread
// the system refuses fails as it always did (at pthread_create). A thread
// that sizes its stack gives it kBytes more (see ThreadStackWithAltStack). A
// thread that has an alternate stack already (a sanitizer's) keeps it.
#pragma once

#include <signal.h>

#include <cstddef>

class CThreadAltStack {
public:
    // What the crash handler needs: the signal frame, the dump writer's texts
    // and the stack trace.
    static constexpr std::size_t kBytes = 64 * 1024;

    CThreadAltStack() noexcept {
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
        stack_t alt{};
        alt.ss_sp = m_bytes;
        alt.ss_size = sizeof(m_bytes);
        m_bSet = ::sigaltstack(&alt, nullptr) == 0;
    }
    // Turned off before the memory goes: the frames of the thread's end run
    // where it lay.
    ~CThreadAltStack() {
        if (!m_bSet) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
    // The memory is where the kernel was told it is: never moved or copied.
    CThreadAltStack(const CThreadAltStack&) = delete;
    CThreadAltStack& operator=(const CThreadAltStack&) = delete;

    // true when this object's memory is the thread's alternate stack.
    bool set() const { return m_bSet; }

private:
    alignas(16) unsigned char m_bytes[kBytes];
    bool m_bSet = false;
};

// The stack size to ask for a thread whose own frames need stackBytes and
// whose entry holds a CThreadAltStack.
constexpr std::size_t ThreadStackWithAltStack(std::size_t stackBytes) { return stackBytes + CThreadAltStack::kBytes; }
