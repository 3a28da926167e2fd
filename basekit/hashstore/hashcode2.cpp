#include "basekit/hashstore/hashcode2.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "basekit/buffers/buffer.h"
#include "basekit/buffers/crc32c.h"
#include "basekit/hashstore/blobio.h"
#include "basekit/hashstore/hashgather.h"
#include "basekit/hashstore/hashobject.h"
#include "basekit/hooks/systemhooks.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/filereplace.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

namespace {
constexpr uint32_t kHeadBytes = 16;
constexpr uint32_t kFirstSlots = 16;
constexpr uint32_t kFirstChunkBlocks = 8;
constexpr uint32_t kMaxChunkBytes = 64 * 1024;
static_assert(sizeof(CHashRecord) == 16, "the record header is 16 bytes");

// Frees what a record owns (its object or its data block), not the record.
void ReleasePayload(CHashRecord* r) {
    if (r->HasObject()) delete r->Object();
    else if (!r->IsInline()) ::operator delete(r->Pointer());
    r->dataCap = 0;
    r->dataLen = 0;
}

uint64_t Mix(uint64_t k) {
    k *= 0x87c37b91114253d5ull;
    k = (k << 31) | (k >> 33);
    return k * 0x4cf5ad432745937full;
}

inline uint64_t LoadTail(const unsigned char* p, uint32_t n) {
    uint64_t k = 0;
    std::memcpy(&k, p, n);
    return k;
}

inline uint64_t Load8(const unsigned char* p) {
    uint64_t k;
    std::memcpy(&k, p, 8);
    return k;
}

const CCrc32_X86& Crc() {
    static const CCrc32_X86 crc;
    return crc;
}

std::string AbsolutePath(const WCHAR* path, bool fromProgramFolder) {
    std::string p = Utf16ToUtf8(std::u16string_view(path, WStrLen(path)));
    if (fromProgramFolder && (p.empty() || p[0] != '/')) {
        const CString folder = ZR_ProgramFolder();
        p = Utf16ToUtf8(std::u16string_view(folder.GetString(), static_cast<size_t>(folder.GetLength()))) + p;
    }
    return p;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Reads the file whole into out; false when it is missing, too large, ends
// early or does not read. unreadable (when given) is set when the file is
// there but the system failed to open or read it (an I/O error of the
// medium): what it holds is then not known.
bool ReadWholeFile(const std::string& path, CBuffer& out, bool* unreadable = nullptr) {
    if (unreadable) *unreadable = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (unreadable) *unreadable = errno != ENOENT && errno != ENOTDIR;
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && st.st_size >= 0 && st.st_size < 0x7FFFFFFF;
    if (ok) {
        out.AllocateBuffer(static_cast<ULONGLONG>(st.st_size), 0);
        size_t done = 0;
        while (ok && done < static_cast<size_t>(st.st_size)) {
            const ssize_t n = read(fd, out.GetBuffer() + done, static_cast<size_t>(st.st_size) - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && unreadable) *unreadable = true;
            if (n <= 0) ok = false;
            else done += static_cast<size_t>(n);
        }
    }
    close(fd);
    return ok;
}

// The blob checks that need no table: head, version, length, checksum.
// Returns an empty text when they pass, else why not (the mark aside).
const char* CheckHead(const unsigned char* p, uint32_t n) {
    if (n < kHeadBytes + 4) return "shorter than its head and record count";
    if (BlobGetU32(p + 4) != CHashCode2::kFormatVersion) return "unknown version";
    if (BlobGetU32(p + 8) != n) return "length does not match";
    if (Crc().UpdateCrc32Val(0, p + kHeadBytes, static_cast<int>(n - kHeadBytes)) != BlobGetU32(p + 12))
        return "checksum does not match";
    return "";
}
// Reads the file whole into blob; true when it is a complete blob (the head
// with a matching length and checksum): a save that got to its end.
// unreadable as for ReadWholeFile.
bool ReadCompleteBlobFile(const std::string& path, CBuffer& blob, bool* unreadable = nullptr) {
    return ReadWholeFile(path, blob, unreadable) && blob.GetLogicalBufferSize() >= static_cast<int>(kHeadBytes) &&
           BlobGetU32(blob.GetBuffer()) == CHashCode2::kFormatMark &&
           !*CheckHead(blob.GetBuffer(), static_cast<uint32_t>(blob.GetLogicalBufferSize()));
}
// Writes n bytes as the record's data (its object or old block already
// released, or a data record).
void SetRecordData(CHashRecord* r, const unsigned char* p, uint32_t n) {
    if (n > (r->IsInline() ? CHashRecord::InlineCap(r->keyLen) : r->dataCap)) {
        unsigned char* block = static_cast<unsigned char*>(::operator new(n, std::nothrow));
        MY_ASSERT(block != nullptr, AFormat("CHashCode2: cannot allocate %u bytes", n).c_str());
        if (!r->IsInline()) ::operator delete(r->Pointer());
        r->dataCap = n;
        r->SetPointer(block);
    }
    if (n) std::memcpy(r->Data(), p, n);
    r->dataLen = n;
}
}  // namespace

uint64_t CHashCode2::HashLongKey(const unsigned char* key, uint32_t keyLen) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(keyLen) * 0xff51afd7ed558ccdull);
    uint32_t i = 0;
    for (; i + 8 <= keyLen; i += 8) {
        h = (h ^ Mix(Load8(key + i))) * 0x9E3779B97F4A7C15ull;
        h = (h << 27) | (h >> 37);
    }
    if (i < keyLen) h ^= Mix(LoadTail(key + i, keyLen - i));
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 29;
    return h;
}

const CHashRecord* CHashCode2::FindLongRecord(uint64_t hash, const unsigned char* key, uint32_t keyLen) const {
    const uint64_t s = m_pSlots[FindSlot(hash, key, keyLen)];
    return reinterpret_cast<const CHashRecord*>(s & kPointerMask);
}

CHashCode2::CHashCode2() = default;

CHashCode2::CHashCode2(const CHashCode2& other) { CopyFrom(other); }

CHashCode2& CHashCode2::operator=(const CHashCode2& other) {
    if (this != &other) {
        CHashCode2 copy(other);  // a failure while copying leaves this store intact
        Swap(copy);
        OnRecordsReplaced();
    }
    return *this;
}

CHashCode2::~CHashCode2() {
    DeleteAllData();
    std::free(m_pSlots);
    std::free(m_pOrder);
}

void CHashCode2::Swap(CHashCode2& other) {
    std::swap(m_pSlots, other.m_pSlots);
    std::swap(m_nMask, other.m_nMask);
    std::swap(m_nCount, other.m_nCount);
    std::swap(m_pOrder, other.m_pOrder);
    std::swap(m_nOrderSize, other.m_nOrderSize);
    std::swap(m_nOrderCap, other.m_nOrderCap);
    std::swap(m_nIncID, other.m_nIncID);
    std::swap(m_cPool32, other.m_cPool32);
    std::swap(m_cPool64, other.m_cPool64);
}

void CHashCode2::CopyFrom(const CHashCode2& other) {
    for (uint32_t k = 0; k < other.m_nOrderSize; ++k) {
        const CHashRecord* r = other.m_pOrder[k];
        if (!r) continue;
        CHashRecord* copy = NewRecord(r->Key(), r->keyLen);
        InsertNew(copy, HashKey(r->Key(), r->keyLen));
        if (r->HasObject()) {
            copy->dataCap = CHashRecord::kObject;
            copy->SetPointer(r->Object()->CloneHashObject());
        } else {
            SetRecordData(copy, r->Data(), r->dataLen);
        }
    }
    m_nIncID = other.m_nIncID;
}

void CHashCode2::DeleteAllData() {
    for (uint32_t k = 0; k < m_nOrderSize; ++k) {
        CHashRecord* r = m_pOrder[k];
        if (!r) continue;
        ReleasePayload(r);
        if (CHashRecord::Bytes(r->keyLen) > 64) ::operator delete(r);
    }
    for (CHashRecordPool* pool : {&m_cPool32, &m_cPool64}) {
        for (void* c = pool->chunks; c;) {
            void* next = *static_cast<void**>(c);
            std::free(c);
            c = next;
        }
        *pool = CHashRecordPool();
    }
    if (m_pSlots) std::memset(m_pSlots, 0, sizeof(Slot) * (static_cast<size_t>(m_nMask) + 1));
    m_nOrderSize = 0;
    m_nCount = 0;
    OnRecordsReplaced();
}

uint32_t CHashCode2::FindSlot(uint64_t hash, const unsigned char* key, uint32_t keyLen) const {
    const uint64_t tag = hash & ~kPointerMask;
    uint32_t i = static_cast<uint32_t>(hash) & m_nMask;
    while (const uint64_t slot = m_pSlots[i]) {
        if ((slot & ~kPointerMask) == tag) {
            const CHashRecord* r = reinterpret_cast<const CHashRecord*>(slot & kPointerMask);
            if (r->keyLen == keyLen && std::memcmp(r->Key(), key, keyLen) == 0) return i;
        }
        i = (i + 1) & m_nMask;
    }
    return i;
}

void* CHashCode2::PoolBlock(CHashRecordPool& pool, uint32_t blockBytes) {
    if (void* mem = pool.freeBlocks) {
        pool.freeBlocks = *static_cast<void**>(mem);
        return mem;
    }
    if (pool.next == pool.end) {
        // A new chunk, twice the last up to 64 KiB (small stores stay
        // small); its first block links the chunks.
        pool.chunkBlocks = pool.chunkBlocks ? std::min(2 * pool.chunkBlocks, kMaxChunkBytes / blockBytes) : kFirstChunkBlocks;
        const size_t bytes = size_t(blockBytes) * pool.chunkBlocks;
        unsigned char* chunk = static_cast<unsigned char*>(std::aligned_alloc(64, bytes));
        MY_ASSERT(chunk != nullptr, "CHashCode2: cannot allocate a record");
        *reinterpret_cast<void**>(chunk) = pool.chunks;
        pool.chunks = chunk;
        pool.next = chunk + blockBytes;
        pool.end = chunk + bytes;
    }
    void* mem = pool.next;
    pool.next += blockBytes;
    return mem;
}

CHashRecord* CHashCode2::NewRecord(const unsigned char* key, uint32_t keyLen) {
    const uint32_t bytes = CHashRecord::Bytes(keyLen);
    void* mem;
    if (bytes == 32) mem = PoolBlock(m_cPool32, 32);
    else if (bytes == 64) mem = PoolBlock(m_cPool64, 64);
    else mem = ::operator new(bytes, std::nothrow);
    MY_ASSERT(mem != nullptr, "CHashCode2: cannot allocate a record");
    // The slot keeps the address in 48 bits (user space on x86-64 and arm64).
    MY_ASSERT((reinterpret_cast<uintptr_t>(mem) & ~kPointerMask) == 0, "CHashCode2: a record address above 48 bits");
    CHashRecord* r = new (mem) CHashRecord;
    r->keyLen = keyLen;
    r->dataLen = 0;
    r->dataCap = 0;
    r->order = 0;
    if (keyLen) std::memcpy(r->Key(), key, keyLen);
    return r;
}

void CHashCode2::DestroyRecord(CHashRecord* r) {
    ReleasePayload(r);
    const uint32_t bytes = CHashRecord::Bytes(r->keyLen);
    if (bytes > 64) {
        ::operator delete(r);
        return;
    }
    CHashRecordPool& pool = bytes == 32 ? m_cPool32 : m_cPool64;
    *reinterpret_cast<void**>(r) = pool.freeBlocks;
    pool.freeBlocks = r;
}

void CHashCode2::Grow() {
    const uint32_t oldSlots = m_pSlots ? m_nMask + 1 : 0;
    const uint32_t slots = oldSlots ? oldSlots * 2 : kFirstSlots;
    MY_ASSERT(slots > oldSlots, "CHashCode2: too many records");
    Slot* table = static_cast<Slot*>(std::calloc(slots, sizeof(Slot)));
    MY_ASSERT(table != nullptr, AFormat("CHashCode2: cannot allocate %u slots", slots).c_str());
    Slot* old = m_pSlots;
    m_pSlots = table;
    m_nMask = slots - 1;
    for (uint32_t i = 0; i < oldSlots; ++i) {
        if (!old[i]) continue;
        const CHashRecord* r = reinterpret_cast<const CHashRecord*>(old[i] & kPointerMask);
        uint32_t j = static_cast<uint32_t>(HashKey(r->Key(), r->keyLen)) & m_nMask;
        while (m_pSlots[j]) j = (j + 1) & m_nMask;
        m_pSlots[j] = old[i];
    }
    std::free(old);
}

void CHashCode2::CompactOrder() {
    uint32_t n = 0;
    for (uint32_t k = 0; k < m_nOrderSize; ++k) {
        if (CHashRecord* r = m_pOrder[k]) {
            r->order = n;
            m_pOrder[n++] = r;
        }
    }
    m_nOrderSize = n;
}

void CHashCode2::InsertNew(CHashRecord* r, uint64_t hash) {
    // At most half full: probe sequences stay short.
    if (!m_pSlots || (m_nCount + 1) * 2 > m_nMask + 1) Grow();
    uint32_t i = static_cast<uint32_t>(hash) & m_nMask;
    while (m_pSlots[i]) i = (i + 1) & m_nMask;
    m_pSlots[i] = (hash & ~kPointerMask) | reinterpret_cast<uintptr_t>(r);
    if (m_nOrderSize == m_nOrderCap) {
        // Deletions left at least half the list empty: close the gaps
        // instead of growing, so the list stays within twice the records.
        if (m_nCount < m_nOrderSize / 2) {
            CompactOrder();
        } else {
            const uint32_t cap = m_nOrderCap ? 2 * m_nOrderCap : 16;
            MY_ASSERT(cap > m_nOrderCap, "CHashCode2: too many records");
            CHashRecord** list = static_cast<CHashRecord**>(std::realloc(m_pOrder, sizeof(CHashRecord*) * cap));
            MY_ASSERT(list != nullptr, "CHashCode2: cannot allocate the record list");
            m_pOrder = list;
            m_nOrderCap = cap;
        }
    }
    r->order = m_nOrderSize;
    m_pOrder[m_nOrderSize++] = r;
    ++m_nCount;
}

void CHashCode2::Unlink(uint32_t slot) {
    CHashRecord* r = reinterpret_cast<CHashRecord*>(m_pSlots[slot] & kPointerMask);
    m_pOrder[r->order] = nullptr;
    --m_nCount;
    if (!m_nCount) m_nOrderSize = 0;
    // Backward-shift deletion: move later entries of the probe run into the
    // hole unless their home slot lies cyclically in (hole, entry].
    uint32_t i = slot, j = slot;
    for (;;) {
        j = (j + 1) & m_nMask;
        if (!m_pSlots[j]) break;
        const CHashRecord* e = reinterpret_cast<const CHashRecord*>(m_pSlots[j] & kPointerMask);
        const uint32_t k = static_cast<uint32_t>(HashKey(e->Key(), e->keyLen)) & m_nMask;
        const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (stays) continue;
        m_pSlots[i] = m_pSlots[j];
        i = j;
    }
    m_pSlots[i] = 0;
    DestroyRecord(r);
}

void CHashCode2::WriteRecord(const unsigned char* key, uint32_t keyLen, const unsigned char* data, uint32_t dataLen) {
    CHashRecord* r = const_cast<CHashRecord*>(FindRecord(key, keyLen));
    if (!r) {
        r = NewRecord(key, keyLen);
        InsertNew(r, HashKey(key, keyLen));
    }
    if (r->HasObject()) ReleasePayload(r);
    SetRecordData(r, data, dataLen);
}

int CHashCode2::DeleteRecord(const unsigned char* key, uint32_t keyLen) {
    if (!m_pSlots) return 0;
    const uint32_t i = FindSlot(HashKey(key, keyLen), key, keyLen);
    if (!m_pSlots[i]) return 0;
    Unlink(i);
    return 1;
}

CHashObjectBase* CHashCode2::BindObject(const unsigned char* key, uint32_t keyLen, int kind, CHashObjectBase* (*create)()) {
    CHashRecord* r = const_cast<CHashRecord*>(FindRecord(key, keyLen));
    if (r) {
        CHashObjectBase* object = r->Object();
        const int found = object ? object->GetHashObjectKind() : CHashObjectBase::KIND_DATA;
        MY_ASSERT(found == kind, AFormat("CHashCode2: the key holds a record of kind %d, not %d", found, kind).c_str());
        return object;
    }
    CHashObjectBase* object = create();
    r = NewRecord(key, keyLen);
    r->dataCap = CHashRecord::kObject;
    r->SetPointer(object);
    InsertNew(r, HashKey(key, keyLen));
    return object;
}

int CHashCode2::SaveToMem(CBuffer& out) const {
    out.AllocateBuffer(kHeadBytes, 0);
    std::memset(out.GetBuffer(), 0, kHeadBytes);
    uint32_t count = 0;
    CBuffer payload;
    for (uint32_t k = 0; k < m_nOrderSize; ++k) {
        const CHashRecord* r = m_pOrder[k];
        if (!r) continue;
        uint8_t kind = CHashObjectBase::KIND_DATA;
        const unsigned char* bytes = r->HasObject() ? nullptr : r->Data();
        uint32_t n = r->dataLen;
        if (CHashObjectBase* object = r->Object()) {
            payload.AllocateBuffer(0, 0);
            if (!object->SaveHashObject(payload)) continue;  // kept in memory only
            kind = static_cast<uint8_t>(object->GetHashObjectKind());
            bytes = payload.GetBuffer();
            n = static_cast<uint32_t>(payload.GetLogicalBufferSize());
        }
        out.AppendBuffer(&kind, 1);
        BlobPutU32(out, r->keyLen);
        out.AppendBuffer(r->Key(), static_cast<int>(r->keyLen));
        BlobPutU32(out, n);
        out.AppendBuffer(bytes, static_cast<int>(n));
        ++count;
    }
    BlobPutU32(out, count);
    unsigned char* p = out.GetBuffer();
    const uint32_t total = static_cast<uint32_t>(out.GetLogicalBufferSize());
    const unsigned char head[12] = {
        static_cast<unsigned char>(kFormatMark), static_cast<unsigned char>(kFormatMark >> 8),
        static_cast<unsigned char>(kFormatMark >> 16), static_cast<unsigned char>(kFormatMark >> 24),
        static_cast<unsigned char>(kFormatVersion), 0, 0, 0,
        static_cast<unsigned char>(total), static_cast<unsigned char>(total >> 8),
        static_cast<unsigned char>(total >> 16), static_cast<unsigned char>(total >> 24)};
    std::memcpy(p, head, 12);
    const uint32_t crc = Crc().UpdateCrc32Val(0, p + kHeadBytes, static_cast<int>(total - kHeadBytes));
    for (int i = 0; i < 4; ++i) p[12 + i] = static_cast<unsigned char>(crc >> (8 * i));
    return 1;
}

namespace {
CHashObjectBase* CreateOfKind(uint8_t kind) {
    switch (kind) {
        case CHashObjectBase::KIND_GATHER: return new CHashGather;
        case CHashObjectBase::KIND_BUFFER: return new CHashObject_Buffer;
        case CHashObjectBase::KIND_STRING: return new CHashObject_String;
        default: return nullptr;
    }
}
}  // namespace

int CHashCode2::LoadFromMem(const CBuffer& blob, const WCHAR* name) {
    const unsigned char* p = blob.GetBuffer();
    const ULONGLONG size = blob.GetLogicalBufferSize64();
    auto refuse = [name](const char* why) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                      AFormat("hash-store blob refused (%s)%s%S", why, name ? ": " : "", name ? name : u"").c_str());
        return 0;
    };
    if (size < kHeadBytes) return refuse("shorter than its 16-byte head");
    if (size > 0x7FFFFFFFull) return refuse("too large");
    const uint32_t n = static_cast<uint32_t>(size);
    const uint32_t mark = BlobGetU32(p);
    if (mark != kFormatMark) {
        std::u16string text = WFormat(u"CHashCode2 文件格式不一致，当前文件格式标记码为 %x , 之前为 %x", kFormatMark, mark);
        if (name) {
            text += u"\r\n";
            text += name;
        }
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
        return refuse("wrong format mark");
    }
    const char* why = CheckHead(p, n);
    if (*why) return refuse(why);

    CHashCode2 table;
    CBlobReader r(p + kHeadBytes, n - kHeadBytes - 4);
    uint32_t count = 0;
    while (!r.AtEnd()) {
        uint8_t kind;
        uint32_t keyLen, len;
        const unsigned char *key, *bytes;
        if (!r.U8(kind) || !r.U32(keyLen) || !r.Bytes(key, keyLen) || !r.U32(len) || !r.Bytes(bytes, len))
            return refuse("a record runs past the end");
        if (table.FindRecord(key, keyLen)) return refuse("a key appears twice");
        CHashRecord* rec = table.NewRecord(key, keyLen);
        table.InsertNew(rec, HashKey(key, keyLen));
        if (kind == CHashObjectBase::KIND_DATA) {
            SetRecordData(rec, bytes, len);
        } else {
            CHashObjectBase* object = CreateOfKind(kind);
            if (!object) return refuse("unknown record kind");
            rec->dataCap = CHashRecord::kObject;
            rec->SetPointer(object);
            if (!object->LoadHashObject(bytes, len)) return refuse("a stored object is malformed");
        }
        ++count;
    }
    if (count != BlobGetU32(p + n - 4)) return refuse("the record count does not match");
    table.m_nIncID = m_nIncID;
    Swap(table);
    OnRecordsReplaced();
    return 1;
}

namespace {

// Writes bytes whole into fd, on the disk, and closes fd; false when any step
// fails (device: see zrfile::WriteFlushClose).
bool WriteWhole(int fd, const CBuffer& bytes, bool device) {
    return zrfile::WriteFlushClose(fd, bytes.GetBuffer(), static_cast<size_t>(bytes.GetLogicalBufferSize()), device);
}

// The lock of a ".tmp" left by an interrupted save (flock on the file the
// name holds). A save and a load that find one decide what becomes of it
// (kept, deleted or renamed over the file) only while holding it, so a load
// in another process cannot restore it over the blob such a save has just
// renamed into place, nor two loads both act on it.
class CSideLock {
public:
    // true when side names a file, held locked when it can be opened.
    bool Take(const std::string& side) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            struct stat named, held;
            if (lstat(side.c_str(), &named) != 0) return false;
            m_fd = open(side.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (m_fd < 0) {
                if (errno == ENOENT) continue;  // deleted meanwhile: look again
                return true;                    // there, but no lock can be taken
            }
            int r;
            do {
                r = flock(m_fd, LOCK_EX);
            } while (r != 0 && errno == EINTR);
            // Still the file locked: the holder before may have deleted it or
            // renamed it over the store.
            if (r != 0 || (lstat(side.c_str(), &named) == 0 && fstat(m_fd, &held) == 0 &&
                           named.st_dev == held.st_dev && named.st_ino == held.st_ino))
                return true;
            close(m_fd);
            m_fd = -1;
        }
        return FileExists(side);
    }
    ~CSideLock() {
        if (m_fd >= 0) close(m_fd);
    }

private:
    int m_fd = -1;
};
}  // namespace

int CHashCode2::SaveToFile(const WCHAR* path, int) {
    MY_ASSERT(path != nullptr, "CHashCode2::SaveToFile: no path");
    const std::string file = AbsolutePath(path, true);
    const std::string side = file + ".tmp";
    CBuffer blob;
    CSideLock lock;
    const bool hadSide = lock.Take(side);
    // A ".tmp" beside a complete file is older than it (a save finished but
    // did not get to delete it): the complete file becomes the one kept, so
    // a failure while writing cannot fall back past it.
    const bool exists = FileExists(file);
    if (exists && hadSide && ReadCompleteBlobFile(file, blob)) unlink(side.c_str());
    SaveToMem(blob);
    // A saver killed before its rename (a power cut, kill -9) leaves its
    // temporary beside the file for good.
    zrfile::RemoveTemporariesOfGoneWritersBeside(file);
    // The blob goes to a temporary of this save's own and is renamed over the
    // file: at every moment the path names a whole blob, the old one or the
    // new one, also while another process saves or loads the same path (two
    // applications started from one program folder); the last rename wins.
    // A new file is writable by its owner alone (0644 less the umask, as one
    // written in place below): made 0666 less an open umask (000), a
    // machine's settings could be changed by any local user. An existing
    // file keeps its mode.
    const zrfile::ReplaceResult replaced = zrfile::ReplaceWholeWith(file, [&](int fd) {
        struct stat made {};
        if (!exists && (::fstat(fd, &made) != 0 || ::fchmod(fd, made.st_mode & 07755) != 0)) return false;
        return zrfile::WriteAll(fd, blob.GetBuffer(), static_cast<size_t>(blob.GetLogicalBufferSize()));
    });
    if (replaced == zrfile::ReplaceResult::Failed) return 0;
    if (replaced == zrfile::ReplaceResult::Replaced) {
        // A ".tmp" left beside an incomplete file by an interrupted save is
        // no longer needed.
        unlink(side.c_str());
        return 1;
    }
    // A path that must stay the file it is (no regular file, a second hard
    // link, a folder that takes no new file): the file is written in place.
    // A regular file's old content is kept as the ".tmp" until the new one is
    // on the disk, as a copy: moved aside, the path would name a new file (cut
    // from its other links, or a device node replaced by a regular file). A
    // ".tmp" that cannot be made (the folder takes no new file) is gone
    // without; one that cannot be written whole (a full disk) ends the save
    // before the file is touched. (Two such saves at once are not coordinated.)
    struct stat old {};
    const bool regular = exists && stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    CBuffer content;
    const bool read = regular && ReadWholeFile(file, content);
    bool madeSide = false;
    if (read && !FileExists(side)) {
        const int sideFd = open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old.st_mode & 07777);
        madeSide = sideFd >= 0;
        if (madeSide && !WriteWhole(sideFd, content, false)) {
            unlink(side.c_str());
            return 0;
        }
    }
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (madeSide) unlink(side.c_str());  // the file is as it was
        return 0;
    }
    // The new file must be on the disk before the old one (the ".tmp") goes.
    if (!WriteWhole(fd, blob, !regular)) {
        // The old content goes back where it was, so that every name of the
        // file holds it again; where that fails too, the ".tmp" stays for the
        // next load of this path. (A ".tmp" of an earlier interrupted save
        // holds the last good save: it stays in any case.)
        const int back = read ? open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC) : -1;
        if (back >= 0 && WriteWhole(back, content, false) && madeSide) unlink(side.c_str());
        return 0;
    }
    unlink(side.c_str());
    return 1;
}

int CHashCode2::LoadFromFile(const WCHAR* path, int relative) {
    MY_ASSERT(path != nullptr, "CHashCode2::LoadFromFile: no path");
    const std::string file = AbsolutePath(path, relative == 1);
    const std::string side = file + ".tmp";
    CBuffer blob;
    CSideLock lock;
    if (lock.Take(side)) {
        // A save was interrupted. Its new file is kept when it is complete
        // (the whole blob with a matching length and checksum): otherwise
        // a crash after the save finished, but before the ".tmp" was
        // deleted, would roll the store back to the older file.
        // The ".tmp" replaces the file in one rename, never a delete first:
        // a second load at the same moment that found the same incomplete
        // file must not delete the file the first one has just brought back.
        // A file that is there and does not read (an I/O error) may be
        // that complete newer file: neither name is touched, and the load
        // fails.
        bool unreadable = false;
        if (ReadCompleteBlobFile(file, blob, &unreadable)) unlink(side.c_str());
        else if (unreadable) return 0;
        else rename(side.c_str(), file.c_str());
    }
    if (!ReadWholeFile(file, blob)) return 0;
    const std::u16string name = Utf8ToUtf16(file);
    return LoadFromMem(blob, name.c_str());
}
