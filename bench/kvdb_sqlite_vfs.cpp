/*
 * Lets SQLite keep a database and its rollback journal on a block device by mapping byte offsets
 * to logical blocks. RegisterBlockVfs has to run first, because it sets the globals that the
 * callbacks work from. Open then picks a range by file name, and SQLite reaches the read, write
 * and sync functions through g_methods. The file length is cached in the range, loaded on first
 * need by Length and put back by StoreLength.
 */
#include "kvdb_sqlite_vfs.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kvbench {
namespace {

// The state belongs to the range and not to an open file, so handles on the same name share one
// length.
struct tRange {
    int nFirst = 0;
    int nCount = 0;
    sqlite3_int64 nLength = -1;  // -1: not read from the device yet
    // Set when WriteAt grows the file and cleared only after the length block is written, so a
    // failed Sync can be repeated.
    bool bDirty = false;
};

C_Block_Device* g_pDevice = nullptr;
tRange g_range[2];
sqlite3_vfs g_vfs;

// base must stay the first member: SQLite allocates szOsFile bytes and passes a sqlite3_file
// pointer, which the callbacks cast back to tFile.
struct tFile {
    sqlite3_file base;
    tRange* pRange;
};

int BlockSize() { return g_pDevice->Get_Block_Size(); }

sqlite3_int64 Length(tRange& r) {
    if (r.nLength < 0) {
        CBuffer b;
        // Set before the read, so a failed read or a block under 8 bytes counts as an empty file
        // and is not tried again.
        r.nLength = 0;
        if (g_pDevice->Read_Block(r.nFirst, b) == 1 && b.GetLogicalBufferSize() >= 8) {
            sqlite3_int64 n = 0;
            std::memcpy(&n, b.GetBuffer(), 8);
            r.nLength = n;
        }
    }
    return r.nLength;
}

int StoreLength(tRange& r) {
    CBuffer b;
    b.AllocateBuffer(BlockSize(), 0);
    std::memset(b.GetBuffer(), 0, BlockSize());
    std::memcpy(b.GetBuffer(), &r.nLength, 8);
    if (g_pDevice->Write_Block(r.nFirst, b) != 1) return SQLITE_IOERR_WRITE;
    r.bDirty = false;
    return SQLITE_OK;
}

// The range and its cached length outlive the handle, so there is nothing to release.
int Close(sqlite3_file*) { return SQLITE_OK; }

int ReadAt(sqlite3_file* f, void* out, int n, sqlite3_int64 off) {
    tRange& r = *reinterpret_cast<tFile*>(f)->pRange;
    const int S = BlockSize();
    const sqlite3_int64 len = Length(r);
    unsigned char* p = static_cast<unsigned char*>(out);
    // SQLite requires the unread part of a short read to be zero, so the whole output is cleared
    // first.
    std::memset(p, 0, n);
    const sqlite3_int64 end = std::min<sqlite3_int64>(off + n, len);
    CBuffer b;
    // Each pass handles the part of the request inside one block. With S = 4096, 100 bytes at
    // offset 4090 become 6 bytes from data block 0 and 94 from data block 1.
    for (sqlite3_int64 at = off; at < end;) {
        const sqlite3_int64 blk = at / S;
        const int in = static_cast<int>(at % S);
        const int take = static_cast<int>(std::min<sqlite3_int64>(S - in, end - at));
        // The length block shifts the data by one, so a range of 10 blocks has data blocks 0 to 8.
        if (1 + blk >= r.nCount) return SQLITE_IOERR_READ;
        if (g_pDevice->Read_Block(r.nFirst + 1 + static_cast<int>(blk), b) != 1) return SQLITE_IOERR_READ;
        // A block whose buffer is not exactly S bytes long leaves its part of the output zero.
        if (b.GetLogicalBufferSize() == S) std::memcpy(p + (at - off), b.GetBuffer() + in, take);
        at += take;
    }
    // With a length of 100, reading 16 bytes at 96 copies 4, leaves 12 zeros and reports a short
    // read.
    return off + n > len ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

int WriteAt(sqlite3_file* f, const void* data, int n, sqlite3_int64 off) {
    tRange& r = *reinterpret_cast<tFile*>(f)->pRange;
    const int S = BlockSize();
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // All pieces are gathered before anything is written, so a full range or a failed read returns
    // with the device unchanged by this call.
    CMyArray<int> blocks;
    CMyArray<CBuffer> bufs;
    for (sqlite3_int64 at = off; at < off + n;) {
        const sqlite3_int64 blk = at / S;
        const int in = static_cast<int>(at % S);
        const int take = static_cast<int>(std::min<sqlite3_int64>(S - in, off + n - at));
        if (1 + blk >= r.nCount) return SQLITE_FULL;
        const int index = r.nFirst + 1 + static_cast<int>(blk);
        CBuffer b;
        // Only a partial piece needs the old contents; a full one overwrites every byte of its
        // block.
        if (take < S) {
            if (g_pDevice->Read_Block(index, b) != 1) return SQLITE_IOERR_READ;
            if (b.GetLogicalBufferSize() != S) {
                b.AllocateBuffer(S, 0);
                std::memset(b.GetBuffer(), 0, S);
            }
        } else {
            b.AllocateBuffer(S, 0);
        }
        std::memcpy(b.GetBuffer() + in, p + (at - off), take);
        blocks.Add(index);
        bufs.Add(b);
        at += take;
    }
    if (g_pDevice->Write_MultiBlock(blocks, bufs) != 1) return SQLITE_IOERR_WRITE;
    // The length grows only after the data write succeeded, and just in the cache until Sync
    // stores it. Length also loads the stored value if needed, so an overwrite inside the file
    // does not shorten it.
    if (off + n > Length(r)) {
        r.nLength = off + n;
        r.bDirty = true;
    }
    return SQLITE_OK;
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {

    tRange& r = *reinterpret_cast<tFile*>(f)->pRange;
    Length(r);
    r.nLength = size;
    return StoreLength(r);
}

int Sync(sqlite3_file* f, int) {
    tRange& r = *reinterpret_cast<tFile*>(f)->pRange;
    // Overwrites that leave the length alone cost no extra block write here.
    return r.bDirty ? StoreLength(r) : SQLITE_OK;
}

int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    *size = Length(*reinterpret_cast<tFile*>(f)->pRange);
    return SQLITE_OK;
}

// Fills both the lock and the unlock slot of g_methods.
int Lock(sqlite3_file*, int) { return SQLITE_OK; }
int CheckReservedLock(sqlite3_file*, int* out) {
    *out = 0;
    return SQLITE_OK;
}
int FileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int SectorSize(sqlite3_file*) { return BlockSize(); }
// A block write never disturbs its neighbours.
int DeviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_POWERSAFE_OVERWRITE; }

// Version 1 tells SQLite not to call the shared-memory and memory-mapping entries, which is why
// they can be null.
const sqlite3_io_methods g_methods = {1,    Close,     ReadAt,          WriteAt,     Truncate,   Sync,
                                      FileSize, Lock,  Lock,            CheckReservedLock, FileControl, SectorSize,
                                      DeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The range of the database, of its journal, or null for any other file
// (a write-ahead log, a temporary file): the benchmark uses none.
tRange* RangeOf(const char* name) {
    if (name == nullptr) return nullptr;
    const std::string s = name;
    // For example, bench.db maps to the first range, bench.db-journal to the second and
    // bench.db-wal to null.
    if (s.find('-') == std::string::npos) return &g_range[0];
    return s.size() >= 8 && s.compare(s.size() - 8, 8, "-journal") == 0 ? &g_range[1] : nullptr;
}

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int, int* outFlags) {

    tFile* file = reinterpret_cast<tFile*>(f);
    // SQLite calls xClose only when pMethods is set, so a refused open must leave it null.
    file->base.pMethods = nullptr;
    file->pRange = RangeOf(name);
    if (file->pRange == nullptr) return SQLITE_CANTOPEN;
    file->base.pMethods = &g_methods;
    if (outFlags != nullptr) *outFlags = 0;
    return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* name, int) {

    tRange* r = RangeOf(name);
    if (r == nullptr) return SQLITE_OK;
    // A file exists here only while its length is above zero, as Access tests, so storing zero
    // deletes it. The data blocks keep their bytes.
    r->nLength = 0;
    return StoreLength(*r);
}

int Access(sqlite3_vfs*, const char* name, int, int* out) {
    tRange* r = RangeOf(name);
    *out = r != nullptr && Length(*r) > 0 ? 1 : 0;

    return SQLITE_OK;
}

int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    sqlite3_snprintf(n, out, "%s", name);
    return SQLITE_OK;
}

int Randomness(sqlite3_vfs*, int n, char* out) {
    // The sequence is fixed, 7, 138, 13 and so on modulo 256, so it is the same on every run.
    for (int i = 0; i < n; ++i) out[i] = static_cast<char>(i * 131 + 7);
    return n;
}
int Sleep(sqlite3_vfs*, int us) { return us; }
int CurrentTime(sqlite3_vfs* vfs, double* out) {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    // Borrows the clock of the default VFS; the comparison prevents endless recursion should this
    // VFS be the default.
    return base != vfs ? base->xCurrentTime(base, out) : SQLITE_ERROR;
}
int GetLastError(sqlite3_vfs*, int, char*) { return 0; }

}  // namespace

int RegisterBlockVfs(C_Block_Device* device, int nDbBlocks) {
    // Only the pointer is kept, so the device must outlive every use of the VFS.
    g_pDevice = device;
    // The members not listed take their defaults, so the length is unread again and nothing cached
    // from an earlier device survives.
    g_range[0] = tRange{0, nDbBlocks};
    g_range[1] = tRange{nDbBlocks, device->Get_Block_Count() - nDbBlocks};
    std::memset(&g_vfs, 0, sizeof g_vfs);
    g_vfs.iVersion = 1;
    g_vfs.szOsFile = sizeof(tFile);
    g_vfs.mxPathname = 512;
    g_vfs.zName = "zrblock";
    g_vfs.xOpen = Open;
    g_vfs.xDelete = Delete;
    g_vfs.xAccess = Access;
    g_vfs.xFullPathname = FullPathname;
    g_vfs.xRandomness = Randomness;
    g_vfs.xSleep = Sleep;
    g_vfs.xCurrentTime = CurrentTime;
    g_vfs.xGetLastError = GetLastError;
    // The 0 registers it without making it the default, so a connection must ask for it by name.
    return sqlite3_vfs_register(&g_vfs, 0);
}

}  // namespace kvbench
