// CRemoteCall_Misc: the request object of the remote maintenance operations.
//
// A client method fills the object's records, sets m_nOperation and calls
// RemoteCall. Through a connection the object's image runs in the process at
// the other end (a user process of the remote-call host that loaded a library
// with this class); without one the same executor runs here. The client then
// reads its results out of the same records and empties the object (Clear).
//
// The records are a wire format: both sides list the same fields in the same
// order (PackStruct2Serializer), and the memory image carries them without
// keys. Operation codes: 0 environment, 1 list, 3 properties with checksum,
// 4 read pieces, 5 write pieces, 6 copy, 7 delete, 8 message box, 9 start a
// program, 10 processes, 11 end processes, 12 windows, 13 window command;
// any other code gives "未知操作".
//
// Executors never end or throw out of the process they run in: a failure sets
// m_strMsg to a text naming the operation, the path and the system error, and
// the executor returns. Every client operation empties m_strMsg before it
// sends, raises the assertion report with a non-empty m_strMsg, and raises it
// as well when the call came back without a reply ("远程调用没有返回 , 操作代码 %d .").
//
// Paths: "\" becomes "/"; a leading "/" is absolute, anything else is taken
// against the executing program's folder; a trailing "/" marks a folder. In a
// user process of the remote-call host (VIREO_ROOT set) the executing
// program's folder is the folder of this library, every path must lie inside
// the root (symbolic links resolved), and a path outside is refused with
// "路径不在允许的目录内 : " + path before anything is read or written.
//
// Threads: an object has no lock; one operation at a time runs on one object.
#pragma once

#include <cstdint>

#include "axisplus/remote/connector.h"
#include "axisplus/remote/vireo_registry.h"
#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/persist/membertexts.h"
#include "platform/win/oledatetime.h"

class CRemoteCall_Misc : public CVireo::CVireoBase<CRemoteCall_Misc, CBuffer&>, public CRemoteCall_Connector {
public:
    // One file, or one piece of a file.
    struct tFile : public CStructSerialize_Base {
        CMyStringW strFilePath;    // path on the executing side
        CMyStringW strRefMsg;      // second path: destination of a fetch or a copy
        CBuffer cCtx;              // content of one piece
        int nCheckSum = 0;         // CRC-32C of the file; 0 folder or empty; -1 missing
        uint64_t nModifyTime = 0;  // seconds since 1970 UTC
        int64_t nFileSize = 0;     // size; -1 folder; -2 missing; in a read request the length asked
        int64_t nFileOffset = 0;   // offset of cCtx in the file
        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    };
    // One listing request.
    struct tListVar : public CStructSerialize_Base {
        CMyStringW strPath;
        CMyStringW strFilter;
        int bSearchSubDir = 0;
        double cCreatTimeFrom = 0;  // day values of COleDateTime; both 0: no window
        double cCreateTimeTo = 0;
        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    };
    // The environment of one PC, as the process that executed operation 0 sees it.
    struct tEnvMsg : public CStructSerialize_Base {
        CMyStringW strComputerName;
        int processorPackageCount = 0;
        int processorCoreCount = 0;
        int logicalProcessorCount = 0;
        int64_t nProcessID = 0;
        CMyStringW strServerDir;  // folder of the executing program
        CMyStringW strWorkDir;    // the same folder
        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
        // Fills the record with this process's values.
        void Collect();
    };
    // One process.
    struct tProcessMsg : public CStructSerialize_Base {
        int nPID = 0;
        CMyStringW strFileName;
        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    };
    // The host list kept by host discovery.
    struct tConfig : public CStructSerialize_Base {
        struct tEnvMsg : public CRemoteCall_Misc::tEnvMsg {
            int nMaxThread = 0;  // the most workers used on that host
            void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
        };
        CMyArray<tEnvMsg> gcMsg;
        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    };

    // ---- Connection generation (genconnect.h) ----
    // One host of a generation run.
    struct CGenConnect_HostMsg {
        CMyStringW strHost;               // the host list entry it was connected through
        tEnvMsg cEnvMsg;                  // its environment (strWorkDir may come from Config.json)
        CMyArray<CMyStringW> gcWorkDir;   // one worker folder per slot
        CMyArray<int64_t> gcPID;          // per slot, the worker process
        int nThreadCount = 0;             // worker slots
    };
    // Request and result of a generation run; the caller owns it for the run.
    struct CGenConnect_Var {
        int bShowState = 1;               // 1: every phase shows a state display
        CMyArray<CMyStringW> gcHostName;  // hosts given by the caller
        CMyArray<CMyStringW> gcIgnoreRule;  // patterns (case folded) of names left out
        CMyStringW strWorkerDir;          // set to "VireoWorker/" by every run
        CMyStringW strModuleName;         // library every worker loads (empty: libAxisPlus.so)
        CMyArray<CMyStringW> gcUserFile;  // files deployed to every host
        CMyArray<CMyStringW> gcUserFileDst;
        CMyArray<CMyStringW> gcUserDir;   // folders deployed to every host
        CMyArray<CMyStringW> gcUserDirDst;
        int nFindHostMode = 0;            // sources of the host list
        double fThreadMode = 0;           // worker count rule
        CMyStringW strGatherDir;          // Config.json and the gathered files (empty: default)
        int nGatherClean = 0;
        int nGatherDump = 0;
        CMyArray<int> gcWorkerHost;       // result: host of worker k
        CMyArray<int> gcWorkerSlot;       // result: slot of worker k
        CMyArray<CGenConnect_HostMsg> gcHost;  // result: the hosts
    };
    // Phases 1 and 2: prepares the hosts of var's host list in parallel and
    // connects one daemon per prepared host (genconnect.cpp).
    static void GenConnect_FindHost(CGenConnect_Var& var, CMyArray<CRemoteCall_Misc>& daemons);
    // Asks the connected service to load its update library: 1, 2 when the
    // service updated itself and drops the connection, 0.
    int UpdateService();
    // Asks the connected service to load its second library: 1 or 0.
    int LoadServiceLibrary();

    CRemoteCall_Misc();
    ~CRemoteCall_Misc() override;
    // The object is never copied: each connection has its own.
    CRemoteCall_Misc(const CRemoteCall_Misc&) = delete;
    CRemoteCall_Misc& operator=(const CRemoteCall_Misc&);

    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    void OnInvoke(CBuffer& image) override { Slave_Handler<CRemoteCall_Misc>(image); }
    void RemoteCall_OnAttach() override {}
    // Runs the executor of m_nOperation: 1, or 0 with "未知操作" for an unknown code.
    int RemoteCall_Client() override;
    void RemoteCall_OnDeAttach() override {}

    // Empties the four arrays (releasing content kept in their spare slots) and m_strMsg.
    void Clear();

    // ---- Client operations: 1, or the assertion report ----
    // Paths under strPath on the executing side; folders end in "/".
    int ListAllPath(CMyStringW strPath, CMyArray<CMyStringW>& result, CMyStringW strFilter, int bSearchSubDir,
                    COleDateTime from, COleDateTime to);
    // One checksum per path: CRC-32C, 0 folder or empty file, -1 missing.
    int GetMultiFileCRC(CMyArray<CMyStringW> files, CMyArray<int>& crcs);
    // Remote file i to local path i (same lengths); only what differs moves.
    int GetMultiFile(CMyArray<CMyStringW> localFiles, CMyArray<CMyStringW> remoteFiles);
    // Local file i to remote path i (a missing or empty remote path: the local path).
    int DeployMultiFile(CMyArray<CMyStringW> localFiles, CMyArray<CMyStringW> remoteFiles);
    // Every file and folder under local folder i to the same place under
    // remote folder i (empty: the local folder; "/": the remote program's folder).
    int DeployMultiFolder(CMyArray<CMyStringW> localFolders, CMyArray<CMyStringW> remoteFolders);
    // On the remote PC: source i (file or folder) to destination i (same lengths).
    int RemoteCopy(CMyArray<CMyStringW> sources, CMyArray<CMyStringW> destinations);
    // On the remote PC: deletes every file, and every folder given with a trailing "/".
    int DelMultiFile(CMyArray<CMyStringW> files);
    // The environment of the executing process.
    int GetRemoteEnvMsg(tEnvMsg& envMsg);
    // Fetches the logs (and, dumpMode 1, the dumps) under remoteFolder (null
    // or empty: envMsg's work folder) to localFolder (empty: the program's
    // folder + "VireoWorkerGather/") + computer name + "/"; deletes the dumps
    // there (dumpMode 1 or -1) and shows the list (mode 1); cleanFolder 1
    // deletes everything listed but the host's own files in the root.
    int Gather_Error(const tEnvMsg& envMsg, const WCHAR* localFolder, const WCHAR* remoteFolder, int dumpMode,
                     int cleanFolder);
    // Copies source i of this object's side to destination i (empty: the
    // same path) of target's side, only what differs, through this process.
    int RemoteCopy2(CRemoteCall_Misc& target, CMyArray<CMyStringW> sources, CMyArray<CMyStringW> destinations);
    // Starts a program on the executing side (relative: below its program's folder).
    int RunExe(CMyStringW path);
    // The processes of the executing side.
    int ListProess(CMyArray<tProcessMsg>& list);
    // Ends a process of the executing side; failures pass silently.
    int Kill_Process(int pid);

    // ---- Desktop of the executing side (remotemisc_window.cpp) ----
    // Shows text in an OK box on the executing side and returns 1 once it was
    // dismissed; payloadSize bytes travel there and back with it.
    int PopMsgBox(CMyStringW text, int payloadSize);
    // The top-level windows without an owner of process pid on the executing
    // side, as 32-bit handles (none for a process that does not exist).
    int GetWindowMsg(int pid, CMyArray<int>& windows);
    // Sends the system command (SC_CLOSE 0xF060, SC_RESTORE 0xF120, ...) to
    // the window and returns once the window has handled it.
    int Post_WindowMsg(int window, int command);

    // ---- Executors ----
    void RemoteCall_ListPath();
    void RemoteCall_GetFileCRC();
    void RemoteCall_GetFileProp();
    void RemoteCall_GetFileCtx();
    void RemoteCall_DeployFile();
    void RemoteCall_Copy();
    void RemoteCall_DelFile();
    void RemoteCall_RunExe();
    void RemoteCall_ListProcess();
    void RemoteCall_KillProcess();
    void RemoteCall_GetWindowMsg();
    void RemoteCall_PostWindowMsg();

    // ---- File primitives (on whichever side executes) ----
    // Size, time and (bCRC 1) checksum of f's file. 1; 0 with m_strMsg set
    // when the path is refused or the checksum cannot be read.
    int Get_FileProp(tFile& f, int bCRC);
    // Sets only the modification time (writes nothing when it is equal). 1;
    // 0 with m_strMsg set when the file is missing or the time cannot be set.
    int Modify_FileEditTime(const WCHAR* path, uint64_t t);
    // Reads at most maxLen bytes of f's file from nFileOffset into cCtx and
    // sets nFileSize to the file's size. 1; 0 with m_strMsg set. With budget,
    // the bytes to read are taken from *budget first; more than it holds are
    // refused (0, nothing read).
    int Read_File_Ex(tFile& f, int64_t maxLen, int64_t* budget = nullptr);
    // Writes cCtx at nFileOffset into the file pre-sized to nFileSize
    // (nFileSize -1: creates the folder). 1; 0 with m_strMsg set.
    int Write_File_Ex(tFile& f);

    // ---- Diagnostics (local) ----
    // Copies the program path of process pid (at most 259 units and a zero)
    // into path: 1; 0 and nothing written when it cannot be read.
    static int GetProcessImagePath(int pid, WCHAR* path);
    // Shows "[n] : Process Name:<exe>  ProcessID:<id>" per process in a box: 1;
    // 0 without a box when no process can be listed.
    static int ShowProcessList();
    // Traces the modules (mapped files) of process pid: 1 when at least one
    // was listed, else 0.
    static int PrintProcessModules(int pid);

    // ---- Paths ----
    // The folder relative paths are taken against, ending in "/".
    static CMyStringW ExecutingFolder();
    // 1 in a user process of the remote-call host (paths confined to its root).
    static int Confined();
    // The peer's path made absolute into abs; 0 with m_strMsg set when it
    // lies outside the root of a confined process.
    int ResolvePath(const CMyStringW& path, CMyStringW& abs);

    int m_nOperation = 0;
    CMyArray<tFile> m_gcFile;
    CMyArray<tListVar> m_pcListVar;
    CMyArray<tEnvMsg> m_pcEnvMsg;
    CMyArray<tProcessMsg> m_gcProcessMsg;
    CMyStringW m_strMsg;
    int m_nMaxPackSize = 0xA00000;  // most content bytes of one batch; not sent
    // Most content bytes one reply carries back: the remote-call host's frame
    // maximum. A read batch asking more could never travel back whole.
    static constexpr int64_t kMaxReadBatchBytes = int64_t{64} << 20;

    // The window title of the programs RunExe starts (nine characters).
    static const WCHAR kRunTitle[];

private:
    // Sends m_nOperation = op and checks the reply: m_strMsg or a lost reply
    // raise the report.
    void Exchange(int op);
    // Sets m_strMsg to what + " : " + path + " : " + the system's text of err.
    void Fail(const char* what, const CMyStringW& path, int err);
    // Runs the batch of pieces read elsewhere or written there.
    void RunFetchBatch();
};
ZR_DECLARE_CLASS_TEXT("class CRemoteCall_Misc", CRemoteCall_Misc)
