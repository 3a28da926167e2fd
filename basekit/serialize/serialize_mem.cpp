/*
 * Turns a record's members into one flat run of self-describing byte records and back. When
 * writing, the On... hooks end in WriteRecord, which appends a head and its data and links the
 * previous head to it. When reading, BeginChain checks the whole run and fills m_aRecord, and the
 * same hooks then take records one by one through NextRecord, so the members must be listed in the
 * order they were written. The first mismatch sets m_bBroken, after which no further member is
 * filled. The scope object at the end runs one direction at once and the other in its destructor.
 */
#include "basekit/serialize/serialize_mem.h"

#include <cstdint>
#include <cstring>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Heads are not aligned: after a one-byte value at offset 0 the next head starts at 17. Copying
// the bytes avoids a misaligned int access.
int32_t ReadI32(const unsigned char* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void WriteI32(unsigned char* p, int32_t v) { std::memcpy(p, &v, 4); }

void TraceChain(const char* why, int64_t offset) {
    char text[160];
    std::snprintf(text, sizeof text, "memory chain refused: %s at offset %lld", why, static_cast<long long>(offset));
    TraceLog2File(__FILE__, __LINE__, text);
}

}  // namespace

// ---- Writing ----

void CStructSerializeMethod_Mem::OnBeginWrite() {
    m_cOut.AllocateBuffer(0, 0);
    m_nBase = 0;
    // -1 means there is no earlier head to link, so the first record patches nothing.
    m_nLastHead = -1;
}

int CStructSerializeMethod_Mem::OnEndWrite(CBuffer& out) {
    out = std::move(m_cOut);
    m_cOut = CBuffer();
    return 1;
}

// An int followed by the text "ab" gives a head at 0 with data 16 to 19, then a head at 20 with 3
// elements in bytes 36 to 41. Writing the second record changes the first head's next offset from
// -1 to 20. The last record keeps -1, which ends the chain.
void CStructSerializeMethod_Mem::WriteRecord(int size, int count, const void* data) {
    const int64_t end = m_cOut.GetLogicalBufferSize64();
    const int64_t at = end - m_nBase;
    // Widened before multiplying, so that a large size times count reaches the limit check below
    // without overflowing an int.
    const int64_t bytes = static_cast<int64_t>(size) * count;
    MY_ASSERT(end + 16 + bytes <= INT32_MAX, "a memory chain cannot exceed 2 GiB");
    unsigned char head[16];
    WriteI32(head, static_cast<int32_t>(at + 16));
    WriteI32(head + 4, size);
    WriteI32(head + 8, count);
    WriteI32(head + 12, -1);
    m_cOut.AppendBuffer(head, 16);
    if (bytes > 0) m_cOut.AppendBuffer(data, static_cast<int>(bytes));
    // The buffer pointer is fetched again after the appends, since growing the buffer may move it.
    if (m_nLastHead >= 0) WriteI32(m_cOut.GetBuffer() + m_nBase + m_nLastHead + 12, static_cast<int32_t>(at));
    m_nLastHead = static_cast<int>(at);
}

int CStructSerializeMethod_Mem::SerializeCall(CBuffer& out, CMyStringW& text, CStructSerialize_Base& record) {
    BeginListing(1, nullptr);
    // The bytes record's head first; its count is known once the record's
    // chain behind it is written, with offsets from its own start.
    WriteRecord(1, 0, nullptr);
    const int outerHead = m_nLastHead;
    // From here offsets count from the byte after the outer head, so the inner chain reads as if
    // it stood alone. Clearing m_nLastHead keeps its first record from being linked to the outer
    // head.
    m_nBase = 16;
    m_nLastHead = -1;
    record.PackStruct2Serializer(*this);
    const int64_t image = m_cOut.GetLogicalBufferSize64() - 16;
    m_nBase = 0;
    // With the outer head restored, the text record is linked from it and not from the inner
    // chain's last record, which keeps its -1.
    m_nLastHead = outerHead;
    // Byte 8 is the count field of the outer head at offset 0, written as 0 above.
    WriteI32(m_cOut.GetBuffer() + 8, static_cast<int32_t>(image));
    WriteRecord(2, text.GetLength() + 1, text.GetBuffer());
    return EndListing(&out);
}

// Needs the outer chain in m_aRecord, so it must run before BeginChain parses the inner one. The
// image is a pointer into the caller's bytes, not a copy, and is valid only as long as they are.
int CStructSerializeMethod_Mem::CallParts(CMyStringW& text, const unsigned char*& image, int& imageLength) {
    if (m_aRecord.GetSize() != 2 || m_aRecord[0].m_nSize != 1 || m_aRecord[1].m_nSize != 2) {
        TraceChain("not a call message of two records", 0);
        return 0;
    }
    ReadText(m_aRecord[1], text);
    image = m_pIn + m_aRecord[0].m_nData;
    imageLength = m_aRecord[0].m_nCount;
    return 1;
}

int CStructSerializeMethod_Mem::ReadCallMessage(const void* p, int64_t length, CMyStringW& text,
                                                const unsigned char*& image, int& imageLength) {
    const int ok = BeginChain(static_cast<const unsigned char*>(p), length) && CallParts(text, image, imageLength);
    m_pIn = nullptr;
    return ok;
}

int CStructSerializeMethod_Mem::DeSerializeCall(const CBuffer& in, CMyStringW& text, CStructSerialize_Base& record) {
    if (!BeginListing(0, &in)) return 0;
    CMyStringW name;
    const unsigned char* image = nullptr;
    int imageLength = 0;
    // The record's chain is checked whole before the text or the record is
    // filled.
    if (!CallParts(name, image, imageLength) || !BeginChain(image, imageLength)) {
        m_pIn = nullptr;
        return 0;
    }
    // The text was held in a local until the inner chain passed its check, so a refused message
    // leaves the caller's text as it was. m_pIn and m_aRecord now describe the inner chain.
    text = name;
    record.PackStruct2Serializer(*this);
    return EndListing(nullptr);
}

// ---- Reading ----

int CStructSerializeMethod_Mem::OnBeginRead(const CBuffer& in) {
    return BeginChain(in.GetBuffer(), static_cast<int64_t>(in.GetLogicalBufferSize64()));
}

int CStructSerializeMethod_Mem::BeginChain(const unsigned char* p, int64_t length) {
    m_aRecord.SetArraySize(0);
    m_nNext = 0;
    m_bBroken = 0;
    m_pIn = p;
    if (length < 16) {
        TraceChain("shorter than one record head", 0);
        return 0;
    }
    // The whole chain is checked before anything is filled.
    int64_t at = 0;
    // The loop ends because next may not lie before end, which is at least 16 past the current
    // head. A gap between two records is accepted.
    for (;;) {
        if (at + 16 > length) {
            TraceChain("record head outside the message", at);
            return 0;
        }
        const unsigned char* h = m_pIn + at;
        const int64_t data = ReadI32(h);
        const int64_t size = ReadI32(h + 4);
        const int64_t count = ReadI32(h + 8);
        const int64_t next = ReadI32(h + 12);
        if (data != at + 16) {
            TraceChain("data offset does not follow its head", at);
            return 0;
        }
        if (size < 0 || count < 0) {
            TraceChain("negative element size or count", at);
            return 0;
        }
        // Both factors come from int32 values, so the 64-bit product cannot overflow.
        const int64_t end = data + size * count;
        if (end > length) {
            TraceChain("data runs past the end", at);
            return 0;
        }
        // Only texts have two-byte elements: each ends in its zero.
        if (size == 2) {
            // Starting at 1 makes a text record with no elements fail too; ReadText relies on a
            // count of at least 1.
            WCHAR last = 1;
            if (count >= 1) std::memcpy(&last, m_pIn + end - 2, 2);
            if (last != 0) {
                TraceChain("text without its closing zero", at);
                return 0;
            }
        }
        m_aRecord.Add(CRecord{static_cast<int>(data), static_cast<int>(size), static_cast<int>(count)});
        if (next == -1) break;
        if (next < end) {
            TraceChain("next record offset points backwards", at);
            return 0;
        }
        at = next;
    }
    return 1;
}

// Leftover records count as a different layout. EndListing turns a 1 here into -1 (same layout)
// unless a difference was marked, and a 0 into 1.
int CStructSerializeMethod_Mem::OnEndRead() {
    const int same = !m_bBroken && m_nNext == m_aRecord.GetSize();
    m_pIn = nullptr;
    return same ? 1 : 0;
}

// The element size is the only type information checked here, so kinds of equal size, such as
// Double and Int64, are interchangeable. A mismatched record is not consumed.
const CStructSerializeMethod_Mem::CRecord* CStructSerializeMethod_Mem::NextRecord(int size) {
    if (m_bBroken || m_nNext >= m_aRecord.GetSize()) {
        MarkLayoutDiffers();
        return nullptr;
    }
    const CRecord* r = &m_aRecord[m_nNext];
    if (r->m_nSize != size) {
        m_bBroken = 1;  // the rest of the chain no longer lines up with the members
        return nullptr;
    }
    ++m_nNext;
    return r;
}

int CStructSerializeMethod_Mem::OnAtom(ESerialKind kind, void* p, const CSerializeKey&) {
    if (BeSerialize()) {
        switch (kind) {
        case ESerialKind::Text: {
            const CMyStringW& s = *static_cast<const CMyStringW*>(p);
            WriteRecord(2, s.GetLength() + 1, s.GetBuffer());
            break;
        }
        case ESerialKind::Bytes: {
            const CBuffer& b = *static_cast<const CBuffer*>(p);
            WriteRecord(1, b.GetLogicalBufferSize(), b.GetBuffer());
            break;
        }
        default: WriteRecord(SerialKindSize(kind), 1, p); break;
        }
        return 1;
    }
    const int size = kind == ESerialKind::Text ? 2 : kind == ESerialKind::Bytes ? 1 : SerialKindSize(kind);
    const int before = m_bBroken;
    const CRecord* r = NextRecord(size);
    // Gives -1 only to the member that broke the chain and 0 to later ones, so PackAtom reports
    // the mismatch once.
    if (r == nullptr) return m_bBroken && !before ? -1 : 0;
    const unsigned char* data = m_pIn + r->m_nData;
    switch (kind) {
    case ESerialKind::Text: {
        WCHAR last = 0;
        if (r->m_nCount >= 1) std::memcpy(&last, data + 2 * (r->m_nCount - 1), 2);
        if (r->m_nCount < 1 || last != 0) {
            m_bBroken = 1;
            return -1;
        }
        ReadText(*r, *static_cast<CMyStringW*>(p));
        return 1;
    }
    case ESerialKind::Bytes:
        static_cast<CBuffer*>(p)->SetBuffer(data, static_cast<ULONGLONG>(r->m_nCount));
        return 1;
    default:
        if (r->m_nCount != 1) {
            m_bBroken = 1;
            return -1;
        }
        std::memcpy(p, data, static_cast<size_t>(size));
        return 1;
    }
}

// The stored count includes the closing zero: 3 elements give a length of 2.
void CStructSerializeMethod_Mem::ReadText(const CRecord& r, CMyStringW& s) const {
    WCHAR* w = s.GetBufferSetLength(r.m_nCount - 1);
    std::memcpy(w, m_pIn + r.m_nData, 2 * static_cast<size_t>(r.m_nCount - 1));
    s.SetNull(r.m_nCount - 1);
}

int CStructSerializeMethod_Mem::OnBeginList(int& count, int) {
    int32_t n = count;
    if (BeSerialize()) {
        WriteRecord(4, 1, &n);
        return 1;
    }
    const int before = m_bBroken;
    const CRecord* r = NextRecord(4);
    if (r == nullptr) return m_bBroken && !before ? -1 : 0;
    n = ReadI32(m_pIn + r->m_nData);
    // A count is bounded by what the message could hold.
    const int length = m_aRecord.GetEndData().m_nData + m_aRecord.GetEndData().m_nSize * m_aRecord.GetEndData().m_nCount;
    if (r->m_nCount != 1 || n < 0 || n > length) {
        m_bBroken = 1;
        return -1;
    }
    count = n;
    return 1;
}

int CStructSerializeMethod_Mem::OnScalarList(ESerialKind kind, void* data, int& count, void* (*resize)(void*, int, int),
                                             void* ctx) {
    const int size = SerialKindSize(kind);
    if (BeSerialize()) {
        WriteRecord(size, count, data);
        return 1;
    }
    const int before = m_bBroken;
    const CRecord* r = NextRecord(size);
    if (r == nullptr) return m_bBroken && !before ? -1 : 0;
    count = r->m_nCount;
    // Reached only once a fitting record is found, so a mismatch leaves the list alone. An empty
    // record still resizes it to 0.
    void* target = resize(ctx, count, 0);
    if (count > 0) std::memcpy(target, m_pIn + r->m_nData, static_cast<size_t>(size) * count);
    return 1;
}

int CStructSerializeMethod_Mem::OnFixedArray(double* p, int n) {
    if (BeSerialize()) {
        WriteRecord(8, n, p);
        return 1;
    }
    const int before = m_bBroken;
    const CRecord* r = NextRecord(8);
    if (r == nullptr) return m_bBroken && !before ? -1 : 0;
    // A different length keeps the old values, but the record has been consumed, so later members
    // stay in step.
    if (r->m_nCount == n) std::memcpy(p, m_pIn + r->m_nData, 8 * static_cast<size_t>(n));
    else MarkLayoutDiffers();
    return 1;
}

// ---- CAutoSerialize ----

CAutoSerialize::CAutoSerialize(CStructSerialize_Base* object, CBuffer& buffer) : m_pObject(object), m_pTarget(&buffer) {
    MY_ASSERT(object != nullptr, "CAutoSerialize needs an object");
    // The result is not looked at: if the buffer is refused, the object keeps its values and the
    // destructor still writes them back.
    m_cMethod.DeSerialize(*object, buffer, 0);
}

CBuffer& CAutoSerialize::AutoSerialize(CStructSerialize_Base& object) {
    m_pObject = &object;
    // A null target makes the destructor read m_cOwn back instead of writing to a caller's buffer.
    m_pTarget = nullptr;
    m_cMethod.Serialize(object, m_cOwn, 0);
    return m_cOwn;
}

// Object and target are held by plain pointer, so both must outlive this scope object.
CAutoSerialize::~CAutoSerialize() {
    if (m_pObject == nullptr) return;
    if (m_pTarget != nullptr) m_cMethod.Serialize(*m_pObject, *m_pTarget, 0);
    else m_cMethod.DeSerialize(*m_pObject, m_cOwn, 0);
}
