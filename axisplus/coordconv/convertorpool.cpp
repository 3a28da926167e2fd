/*
 * Each accessor returns one process-wide static, whose first construction C++ makes thread-safe.
 */
#include "axisplus/coordconv/convertorpool.h"

CMyPoolSimple<DEZUvavevUzavurodu>& cVovoziVuzodoverPool() {
    static CMyPoolSimple<DEZUvavevUzavurodu> pool;
    return pool;
}

CMyCriticalSection& cConvertorLock() {
    static CMyCriticalSection lock;
    return lock;
}
