// The process-wide calculation controllers and the convertor lock.
//
// cVovoziVuzodoverPool(): one pool of unconnected DEZUvavevUzavurodu
// objects that serve as offline calculators (outline slots, data slots,
// conversion slots). Every computation borrows one for its whole duration
// through CPooledController (a CMyPoolSimple_pTarget with limit 0: never
// waits, a new object when none is free) and gives it back when the holder
// ends, also when an assertion report unwinds the call. A returned object
// keeps what its slots held; each borrower loads what it needs first. A
// text that points into a borrowed object's convertor must be copied
// before the object goes back.
//
// cConvertorLock(): the one lock around convertor work whose results live
// in memory owned by a controller object; taken through CAutoLock.
//
// Both are function-local statics created on first use and destroyed when
// the library is finalised (before AxisLink's own objects go).
#pragma once

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/containers/mypool.h"
#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"

CMyPoolSimple<DEZUvavevUzavurodu>& cVovoziVuzodoverPool();
CMyCriticalSection& cConvertorLock();
// The curve editor's name for the same pool.
inline CMyPoolSimple<DEZUvavevUzavurodu>& g_CalcControllerPool() { return cVovoziVuzodoverPool(); }

// A controller object borrowed from the pool for the holder's lifetime.
class CPooledController : public CMyPoolSimple_pTarget<DEZUvavevUzavurodu> {
public:
    CPooledController() : CMyPoolSimple_pTarget<DEZUvavevUzavurodu>(cVovoziVuzodoverPool(), 0) {}
    DEZUvavevUzavurodu& Get() const { return *GetTarget(); }
};
