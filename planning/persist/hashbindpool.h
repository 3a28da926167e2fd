// The pool of hash objects that the planning library keeps between its calls.
//
// The planning library's keyed stores (CHashData) each own one
// CMatlabHashBindInterface from this process-wide pool, known to the library
// only by its address. Creation and deletion may come from any thread and
// are serialised by the pool's one re-entrant lock; an object is used by one
// thread at a time. Objects still live at process exit are destroyed.
#pragma once

#include "basekit/buffers/buffer.h"
#include "basekit/hashstore/hashgather.h"
#include "basekit/hashstore/hashopt.h"
#include "platform/win/wintypes.h"

class CMatlabHashBindInterface {
public:
    CHashOpt m_HashOpt;      // the store the planning library fills and reads
    CHashGather m_HashGather;  // carried with the object; unused here
    CBuffer m_Buffer;        // the store's saved bytes, copied out by MatlabHashBind_CopyBuffer

    // Copies len bytes of m_Buffer to dst when len equals its logical size
    // (returns 1); otherwise copies nothing and returns 0.
    int MatlabHashBind_CopyBuffer(unsigned char* dst, int len);
};

// A new empty object (never null); the pool owns it until MatlabHashBind_Delete.
CMatlabHashBindInterface* MatlabHashBind_Create(int unused);
// Destroys the live object at address and releases its ID: 1. An address
// that is not a live object (null, never created, deleted already): 0.
int MatlabHashBind_Delete(int unused, void* address);
// The directory of the running program's file (/proc/self/exe) without a
// trailing '/', as a zero-terminated row of UTF-16 units (at most PATH_MAX
// units). Filled once; the pointer stays valid for the life of the process.
const WCHAR* MatlabHashBind_FillRunDir();
// For tests: a folder (without a trailing '/') that MatlabHashBind_FillRunDir
// gives in place of the program's, so that a test's run-folder files (the
// placement search's resume state among them) are its own; null gives the
// program's folder again. Set before the calls that read the folder start.
void MatlabHashBind_SetRunDirForTest(const WCHAR* folder);

// For tests: the pool ID of a live object, -1 when address is not one; and
// the number of live objects.
int MatlabHashBind_PoolID(const void* address);
int MatlabHashBind_LiveCount();
