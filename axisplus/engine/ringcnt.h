// Ring counters and the encoder count extender, with two small helpers of the
// extension engine (the reader/writer scope lock and the cosine ramp).
//
// The encoders of the CAN devices deliver a count that wraps (28 bits wide).
// C_RingCNT<T> is a counter that runs 0 ... scale and wraps to 0; its modulus
// scale + 1 is computed in T, so a full-range counter (scale = largest T) has
// modulus 0 and its arithmetic is plain wrapping arithmetic of T.
// C_ChangeCounterScale combines three ring counters into the extender every
// encoder record holds: it takes raw device counts, filters jumps and adds the
// steps to a 64-bit position (which may itself wrap at a range of the
// application's), and turns positions back into raw device counts.
//
// The counters are plain values without locks; their owners guard them.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/mycriticalsection_rw.h"

namespace Orvik {

template <typename T>
class C_RingCNT {
    static_assert(std::is_unsigned_v<T>, "a ring counter counts in an unsigned type");

public:
    using Step = std::make_signed_t<T>;  // signed steps of the width of T

    C_RingCNT() = default;

    // value := v; v above the scale raises the assertion report.
    C_RingCNT& operator=(T v) {
        MY_ASSERT(v <= m_nScale, "ring counter: value above the scale");
        m_nValue = v;
        return *this;
    }

    // The signed shortest distance from other to this counter, as a
    // two's-complement T (read it as Step). Both scales must be equal.
    // The two halves test differently: the first strictly against scale / 2,
    // the second not strictly against (scale + 1) / 2.
    T operator-(const C_RingCNT& other) const {
        MY_ASSERT(m_nScale == other.m_nScale, "ring counters of different scales");
        const T modulus = static_cast<T>(m_nScale + 1);
        if (m_nValue > other.m_nValue) {
            const T d = static_cast<T>(m_nValue - other.m_nValue);
            return d < m_nScale / 2 ? d : static_cast<T>(d - modulus);
        }
        const T d = static_cast<T>(other.m_nValue - m_nValue);
        return d <= static_cast<T>(modulus / 2) ? static_cast<T>(T(0) - d) : static_cast<T>(modulus - d);
    }

    // scale := s; s below 3 or below the current value raises the report.
    T SetScale(T s) {
        MY_ASSERT(s >= 3, "ring counter: scale below 3");
        MY_ASSERT(m_nValue <= s, "ring counter: scale below the current value");
        m_nScale = s;
        return s;
    }

    // Moves the value along the ring by a signed step.
    C_RingCNT& operator+=(Step step) {
        const bool full = m_nScale == std::numeric_limits<T>::max();
        const T modulus = static_cast<T>(m_nScale + 1);
        if (step < 0) {
            T a = static_cast<T>(T(0) - static_cast<T>(step));
            if (!full) a %= modulus;
            m_nValue = m_nValue >= a ? static_cast<T>(m_nValue - a) : static_cast<T>(m_nValue - a + modulus);
        } else {
            T a = static_cast<T>(step);
            if (!full) a %= modulus;
            const T old = m_nValue;
            m_nValue = static_cast<T>(old + a);
            if (static_cast<T>(m_nScale - a) < old) m_nValue = static_cast<T>(m_nValue - modulus);
        }
        return *this;
    }
    C_RingCNT operator+(Step step) const {
        C_RingCNT r(*this);
        r += step;
        return r;
    }

    T Scale() const { return m_nScale; }
    T Value() const { return m_nValue; }

    T m_nScale = std::numeric_limits<T>::max();  // largest value; the counter wraps after it to 0
    T m_nValue = 0;                              // never above m_nScale
};

// The encoder count extender: raw device counts (T32) to an extended
// position (T64). Its arguments are always unsigned int and unsigned __int64.
template <typename T32, typename T64>
class C_ChangeCounterScale {
public:
    using StepTransform = T32 (*)(T32);

    explicit C_ChangeCounterScale(bool hold) : m_bHold(hold) {}

    // The scale of the raw device counts (both raw counters).
    void Encoder_RingCNT_SetScale(T32 s) {
        m_cNewRaw.SetScale(s);
        m_cRaw.SetScale(s);
    }
    // The range at which the extended position wraps.
    void Encoder_RingCNT_SetRange(T64 r) { m_cExtended.SetScale(r); }

    // Takes over a raw device count: 1 when its step was accepted, 0 when the
    // jump filter rejected it. With hold false a rejected sample changes
    // nothing (the next one is measured against the same raw count); with
    // hold true the last accepted step is applied instead.
    int Encoder_RingCNT_Update(T32 raw) {
        using S32 = std::make_signed_t<T32>;
        m_cNewRaw = raw;
        S32 step = static_cast<S32>(m_cNewRaw - m_cRaw);
        int accepted = 1;
        const T32 up = static_cast<T32>(step), down = static_cast<T32>(T32(0) - static_cast<T32>(step));
        if (up > m_nJumpThreshold && down > m_nJumpThreshold) {
            step = m_bHold ? m_nLastStep : 0;
            accepted = 0;
        } else {
            m_nLastStep = step;
        }
        if (m_bHold || accepted) {
            m_cRaw += step;
            if (m_pStepTransform) step = static_cast<S32>(m_pStepTransform(static_cast<T32>(step)));
            m_cExtended += static_cast<std::make_signed_t<T64>>(step);
        }
        return accepted;
    }

    // The raw device count of an extended position (the compare value of a
    // position trigger). asSigned 0: the count 0 ... scale; otherwise counts
    // above half the scale are given as the negative number they stand for
    // in the device's two's complement, value - (scale + 1).
    int Encoder_RingCNT_RawOfPos(T64 position, int asSigned) const {
        C_RingCNT<T64> t(m_cExtended);
        t = position;
        const int d = static_cast<int>(static_cast<T32>(t - m_cExtended));
        const C_RingCNT<T32> r = m_cRaw + d;
        if (asSigned == 0) return static_cast<int>(r.m_nValue);
        if (r.m_nValue > r.m_nScale / 2) return static_cast<int>(static_cast<T32>(r.m_nValue - r.m_nScale - 1));
        return static_cast<int>(r.m_nValue);
    }

    C_RingCNT<T32> m_cRaw;        // the last raw device count taken over
    C_RingCNT<T64> m_cExtended;   // the extended position
    C_RingCNT<T32> m_cNewRaw;     // the raw count being taken over
    T32 m_nJumpThreshold = std::numeric_limits<T32>::max();  // largest accepted step magnitude
    bool m_bHold;                 // a rejected step: true applies the last step, false drops the sample
    std::make_signed_t<T32> m_nLastStep = 0;  // the last accepted step
    StepTransform m_pStepTransform = nullptr;  // applied to each step before it is added; none by default
};

// Holds a reader/writer lock for a scope: mode 1 the write lock, any other
// mode a read lock, both waited for without limit.
class CAutoLock_RW {
public:
    CAutoLock_RW(CMyCriticalSection_RW* lock, int mode) : m_nMode(mode), m_pLock(lock) {
        MY_ASSERT(m_pLock != nullptr, "scope lock without a lock");
        if (m_nMode == 1)
            m_pLock->Lock_Write(-1);
        else
            m_pLock->Lock_Read(-1);
    }
    ~CAutoLock_RW() {
        if (m_nMode == 1)
            m_pLock->Unlock_Write();
        else
            m_pLock->Unlock_Read();
    }
    CAutoLock_RW(const CAutoLock_RW&) = delete;
    CAutoLock_RW& operator=(const CAutoLock_RW&) = delete;

private:
    int m_nMode;
    CMyCriticalSection_RW* m_pLock;
};

// 0.5 - 0.5 cos(pi x): rises from 0 at x = 0 to 1 at x = 1 with zero slope at
// both ends; the blending weight of the engine's geometry services.
inline double Cosine_Ramp(double x) { return 0.5 - 0.5 * std::cos(3.141592653589793 * x); }

}  // namespace Orvik
