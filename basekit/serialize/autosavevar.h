// CAutoSaveVar2File: the process's store of saved variables and recorded call
// arguments, kept in one hash-store file beside the program.
//
// Each entry (CDataCell) holds the time (an OLE date), a function or variable
// name, a signature text and the values in the hash-store form of
// Serialize_VariableArg. SaveLoadCache keeps one entry per (name, signature)
// and brings a variable back in a later run; RecordArgs appends an entry per
// call. Every change trims the store (at most 20 entries per name and 1,000 in
// all, oldest first; both settable) and saves it at once, so that "1" means
// the file holds the change.
//
// The file is "CAutoSaveVar2File.dat" in the program's folder unless
// SetFilePath names another. It is read once per process (OneTimeLoad): a
// missing file is an empty store. Several processes (applications started
// from one program folder) share the file: each save takes the lock file
// "<file>.lock" beside it, reads the file again and applies this process's
// changes since its last save to what the file holds then (entries appended,
// entries of SaveLoadCache replaced), so a save of one process never drops
// what another saved; the load takes the lock too. A file that is there but
// does not read (an I/O error) is never saved over: the save gives 0 and
// keeps its changes for the next one. A file that reads but holds no store
// (damaged) gives an empty store and is moved aside to "<file>.damaged"
// (".damaged.2", ... beside earlier ones) before it is saved over. Each case
// leaves a trace line.
//
// Thread safety: every operation holds m_cLock (re-entrant).
#pragma once

#include "basekit/serialize/serialize_hashopt.h"
#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"

class CAutoSaveVar2File {
public:
    class CDataCell : public CStructSerialize_Base {
    public:
        double fTime = 0;        // OLE date of the last change
        CMyStringW strFunction;  // function or variable name
        CMyStringW strFuncSig;   // signature text
        CBuffer cVarBuf;         // the values, hash-store form
        // Not stored: how this process changed the entry since its last
        // save (kAppended, kReplaced), 0 for none.
        int nUnsaved = 0;
        static constexpr int kAppended = 1, kReplaced = 2;
        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    };
    class CImp : public CStructSerialize_Base {
    public:
        CMyArray<CDataCell> m_arrCell;  // in the order appended
        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    };

    static CImp m_cImp;
    static CMyCriticalSection m_cLock;

    // Reads the file the first time it is called in the process; later calls
    // return 1 at once. 1 read or missing; 0 when the file did not read.
    static int OneTimeLoad();
    // Drops the oldest entries beyond the counts and saves the store now.
    // 1 when the file was written.
    static int Trim2Save();

    // Mode 1: stores var under (name, sig), stamps the time and saves.
    // Mode 0: reads var back when the store has it (else var is unchanged).
    // Returns 1.
    template <class T>
    static int SaveLoadCache(const WCHAR* name, const WCHAR* sig, int mode, T& var) {
        OneTimeLoad();
        CAutoLock<CMyCriticalSection> lock(&m_cLock);
        CStructSerializeMethod_HashOpt method;
        if (mode == 1) {
            CDataCell& cell = TouchCell(name, sig);
            method.Serialize_VariableArg(cell.cVarBuf, sig, var);
            Trim2Save();
        } else {
            const int index = FindCell(name, sig);
            if (index >= 0) method.DeSerialize_VariableArg(m_cImp.m_arrCell[index].cVarBuf, sig, var);
        }
        return 1;
    }
    // Appends one entry with the arguments' values and saves; the result of
    // the save. Inside the remote-call host nothing is recorded and the
    // result is 1. The arguments are only read. Callers pass their
    // __PRETTY_FUNCTION__ (widened) as sig.
    template <class... A>
    static int RecordArgs(const WCHAR* function, const WCHAR* sig, A&... args) {
        if (BeInsideRemoteCallHost()) return 1;
        OneTimeLoad();
        CAutoLock<CMyCriticalSection> lock(&m_cLock);
        CDataCell& cell = AppendCell(function, sig);
        CStructSerializeMethod_HashOpt method;
        method.Serialize_VariableArg(cell.cVarBuf, sig, args...);
        return Trim2Save();
    }

    // The same operation under the name the math tools and the engine use.
    template <class... A>
    static int RecordCallArgs(const WCHAR* function, const WCHAR* sig, A&... args) {
        return RecordArgs(function, sig, args...);
    }

    // The file (absolute, or relative to the working folder); "" restores the
    // default beside the program. Takes effect for the next load and save.
    static void SetFilePath(const WCHAR* path);
    static CMyStringW GetFilePath();
    // Entries kept per name and in all (each at least 1).
    static void SetMaxCounts(int perName, int total);
    // Forgets the store and the load (tests start a new "process").
    static void ResetForTest();

private:
    static int BeInsideRemoteCallHost();
    static int FindCell(const WCHAR* name, const WCHAR* sig);
    // The entry of (name, sig), appended when absent, stamped with the time.
    static CDataCell& TouchCell(const WCHAR* name, const WCHAR* sig);
    static CDataCell& AppendCell(const WCHAR* name, const WCHAR* sig);
    static void Trim(CMyArray<CDataCell>& cells);
};
