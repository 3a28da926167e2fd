// The process-wide curve table.
//
// Every curve export names a curve index and works on the curve editor the
// table keeps under it. The table creates editors on first use, in
// ascending order up to the index asked for, and keeps them for the life of
// the library: elements are never removed or replaced, the array only grows.
//
// An index outside 0 .. CurveTable_MaxIndex() raises the report naming the
// index and the bound before the lock is taken, so a refused access leaves
// the table unchanged and free for other callers. Every editor carries a
// worker thread, so an unbounded index would start thousands of them.
//
// Concurrency: the lock guards growth, creation and the copy of a holder as
// one step (concurrent first calls for one index create one editor). The
// editors themselves have no lock: one thread per curve index at a time.
#pragma once

#include <atomic>
#include <cstdio>

#include "axisplus/curve/curve_edit_async.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/basekithooks.h"

// The object the table keeps per curve index: the editor with its queued
// worker (created with the editor, stopped when its last holder goes).
using CCurveTable_Object = CCurve_Edit_Async;

// Highest curve index the table accepts (a setting; 1023 by default).
std::atomic<int>& CurveTable_MaxIndex();

// A growing table of shared holders of T, one per index.
template <class T>
class CCurveTable {
public:
    using Holder = CSmartPointer<T, 0>;

    Holder Get(int n) {
        const int bound = CurveTable_MaxIndex().load(std::memory_order_relaxed);
        if (n < 0 || n > bound) {
            char text[96];
            snprintf(text, sizeof text, "Get_Curve_Object(n) == %d 超出范围 0 .. %d", n, bound);
            MY_ASSERT(false, static_cast<const char*>(text));
        }
        Holder local;
        {
            CAutoLock<CMyCriticalSection> lock(&m_hLock);
            const int c = m_gcTable.GetSize();
            if (c < n + 1) {
                m_gcTable.SetArraySize(n + 1);
                for (int i = c; i <= n; ++i) m_gcTable[i] = Holder(1);
            }
            local = m_gcTable[n];
        }
        return local;
    }
    int GetSize() {
        CAutoLock<CMyCriticalSection> lock(&m_hLock);
        return m_gcTable.GetSize();
    }

private:
    CMyCriticalSection m_hLock;
    CMyArray<Holder> m_gcTable;
};

// The holder of the curve editor of index n, sharing ownership with the
// process-wide table (created with every missing lower index on first use).
CSmartPointer<CCurveTable_Object, 0> Get_Curve_Object(int n);
