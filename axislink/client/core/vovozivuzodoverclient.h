// CVovoziVuzodoverClient: the client object of AxisLink, the part that does
// not depend on the transport.
//
// It is the instruction builders' sink (OnAppendMotionCode: one record ->
// one message 55 {int32 thread, int32 flat length, flat record}), translates
// remapped thread ids (RemapThreadID / GetOrgThreadID), keeps the error
// record (SetLocalErrorMsg) and the call-trace flag of the exported class.
// The transport operations (sending, the server's thread count, the link
// state) are implemented by CVovoziVuzodoverClient_Tcp.
//
// Thread safety: the remap tables are written by RemapThreadID without a
// lock and must not change while builders on other threads translate ids;
// the error record is guarded by its own lock.
#pragma once

#include <unordered_map>
#include <vector>

#include "axislink/client/builders/motioncodeprocessfunpack.h"
#include "basekit/threads/mycriticalsection.h"
#include "platform/win/wintypes.h"

// The message that carries one instruction record.
constexpr int kClientMsgAppendMotionCode = 55;

class CVovoziVuzodoverClient : public CMotionCodeProcessFun_Pack {
public:
    CVovoziVuzodoverClient();
    ~CVovoziVuzodoverClient() override;

    // Sends pIns to server thread iThread as message 55 and deletes it.
    // Returns 1 sent, 0 not sent (the reason is stored as the local error,
    // or raised while the error watcher runs).
    int OnAppendMotionCode(int iThread, CMotionCodeStruct* pIns) override;
    // The own id of an alias; a thread that was remapped is refused with the report.
    int GetOrgThreadID(int iThread) override;

    // ---- transport ----
    // Sends a one-way message; 1 sent, 0 not sent.
    virtual int SendNormalPackMsg_Client(int nMsg, void* pData, int nLen) = 0;
    // 1 while the link is up.
    virtual int BeConnect() = 0;

    // Gives thread nOrgThreadID (0..n-1) an alias id, a non-negative 31-bit
    // number that is no thread number of the server. A thread is remapped
    // once; the alias addresses it from then on. Nothing is sent.
    int RemapThreadID(int nOrgThreadID);

    // One-way message 24: synchronises the device nCanID (0..256; the server
    // refuses what it does not know). 1 sent, 0 not sent.
    int SynTargetDevice(int nCanID);

    // Stores a client-made error record; 0 when an error is already pending.
    int SetLocalErrorMsg(const WCHAR* pText);
    // Empties the error record and clears the pending flag.
    void ClearLocalErrorMsg();
    // 1 while an error record is pending.
    int IsErrorPending();
    // A copy of the error record (layout: docs/arch/axislink-client.md).
    std::vector<unsigned char> GetErrorRecordCopy();

    // A one-way message of the server (a push), on the link's receive path.
    // Push 67 replaces the error record when it is well formed (n and the
    // text fit the payload, the text ends in its zero); anything else is
    // dropped and traced, never raised: the server's bytes are outside input.
    void OnServerPush(int nMsg, const void* pData, int nLen);

    // Call-trace flag of the exported class: 0 off.
    int m_bCallTrace = 0;
    // 1 while the error watcher runs (a failed send is then raised, not stored).
    int m_bErrorWatcherRunning = 0;

protected:
    // The generator of alias ids: 0..32767, the same sequence in every process.
    int NextAliasRandom();

private:
    std::unordered_map<int, int> m_cOwnToAlias;
    std::unordered_map<int, int> m_cAliasToOwn;
    unsigned m_nAliasSeed = 1;
    CMyCriticalSection m_cErrorLock;
    std::vector<unsigned char> m_cErrorRecord;
    int m_bErrorPending = 0;
};
