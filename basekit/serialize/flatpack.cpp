/*
 * Packs arrays into one contiguous buffer as a chain of records and reads them back in the same
 * order. Each record has a 16-byte header with element size, element count, data offset and next
 * offset, all counted from the buffer's start, so the buffer can be copied elsewhere as a block.
 * CStructDataPackToFlatDataBase runs a structure's OptPackStructData over such a chain in either
 * direction, with m_bPackMode telling which. Reading with a length checks each offset and reports
 * failure by result; reading without one takes the offsets as they are and asserts on a mismatch.
 */
#include "basekit/serialize/flatpack.h"

#include <cstdint>
#include <string>

#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

namespace {
constexpr int kHeader = 16;

// Records follow each other without padding, so a header can start at an odd offset; memcpy reads
// it without needing alignment.
inline int32_t GetI32(const unsigned char* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void PutI32(unsigned char* p, int32_t v) { std::memcpy(p, &v, 4); }
}  // namespace

void CPackArray2FlatBufferDatas::InitStoreArray() {
    m_gData.SetArraySize(0);
    m_nLastHeader = -1;
}

void CPackArray2FlatBufferDatas::StoreRawArray(int elementSize, const void* p, int count) {
    MY_ASSERT(count >= 0 && elementSize > 0, AFormat("StoreArray: %d elements of %d bytes", count, elementSize).c_str());
    MY_ASSERT(p != nullptr || count == 0, "StoreArray: no data");
    // The new record starts where the buffer ends. Two records of one int each have headers at 0
    // and 20 and data at 16 and 36.
    const int header = m_nLastHeader < 0 ? 0 : m_gData.GetSize();
    // Computed in 64 bits, so that a large count times the element size cannot wrap before the
    // limit is tested.
    const int64_t end = static_cast<int64_t>(header) + kHeader + static_cast<int64_t>(count) * elementSize;
    MY_ASSERT(end <= 0x7FFFFFFF, "StoreArray: the chain would pass 2 GiB");
    // Growing asserts on failure before anything changes: the chain stays as it was.
    m_gData.SetArraySize(static_cast<int>(end));
    // Fetched after the resize, because a pointer from before it might no longer be valid.
    unsigned char* base = m_gData.GetData();
    const int data = header + kHeader;
    if (count) std::memcpy(base + data, p, static_cast<size_t>(count) * static_cast<size_t>(elementSize));
    PutI32(base + header, elementSize);
    PutI32(base + header + 4, count);
    PutI32(base + header + 8, data);
    PutI32(base + header + 12, -1);
    // The previous record ended the chain with -1 until now; the first record has none before it
    // to link.
    if (m_nLastHeader >= 0) PutI32(base + m_nLastHeader + 12, header);
    m_nLastHeader = header;
}

// The pointer leads into this object's own buffer, so use or copy the bytes before storing more or
// starting over.
void* CPackArray2FlatBufferDatas::GetStoreLinearArraysData(int& len) {
    len = m_gData.GetSize();
    return m_gData.GetData();
}

void CPackArray2FlatBufferDatas::InitGetArray(const void* data) {
    m_pRead = static_cast<const unsigned char*>(data);
    // -1 selects the unchecked reading in GetRawArray; a length of 0 or more selects the checked
    // one.
    m_nReadLength = -1;
    m_nReadHeader = data ? 0 : -1;
    m_bReadFailed = false;
}

void CPackArray2FlatBufferDatas::InitGetArray(const void* data, int length) {
    m_pRead = static_cast<const unsigned char*>(data);
    // Null data or a length of 0 or less is an empty chain, still in checked mode: the first read
    // gives 0 for the end, not -1.
    m_nReadLength = data && length > 0 ? length : 0;
    m_nReadHeader = m_nReadLength > 0 ? 0 : -1;
    m_bReadFailed = false;
}

// Gives 1 for a record, 0 at the end of the chain and -1 for a refused one. The pointer leads into
// the caller's buffer and may be unaligned.
int CPackArray2FlatBufferDatas::GetRawArray(int elementSize, void*& p, int& n) {
    p = nullptr;
    // At the end (or after a refusal) the count is 0 too: a caller that does
    // not test the pointer then reads nothing rather than a stale count.
    n = 0;
    if (m_bReadFailed) return -1;
    if (m_nReadHeader < 0) return 0;
    const int h = m_nReadHeader;
    if (m_nReadLength >= 0) {
        // A refusal is remembered, so later reads also give -1 until InitGetArray starts again.
        auto refuse = [this]() {
            m_bReadFailed = true;
            m_nReadHeader = -1;
            return -1;
        };
        // The header has to fit before its fields are read.
        if (static_cast<int64_t>(h) + kHeader > m_nReadLength) return refuse();
        const int32_t size = GetI32(m_pRead + h), count = GetI32(m_pRead + h + 4);
        const int32_t data = GetI32(m_pRead + h + 8), next = GetI32(m_pRead + h + 12);
        if (size != elementSize || count < 0 || data < h + kHeader) return refuse();
        if (static_cast<int64_t>(data) + static_cast<int64_t>(count) * size > m_nReadLength) return refuse();
        // Records only go forward: a chain cannot loop.
        if (next != -1 && (next < static_cast<int64_t>(data) + static_cast<int64_t>(count) * size ||
                           static_cast<int64_t>(next) + kHeader > m_nReadLength))
            return refuse();
        n = count;
        // An empty record gives a null pointer but still returns 1, so test the result and not the
        // pointer.
        p = count ? const_cast<unsigned char*>(m_pRead + data) : nullptr;
        m_nReadHeader = next;
        return 1;
    }
    const int32_t size = GetI32(m_pRead + h);
    MY_ASSERT(size == elementSize,
              AFormat("GetStoreArray: the record holds elements of %d bytes, %d expected", size, elementSize).c_str());
    n = GetI32(m_pRead + h + 4);
    p = n ? const_cast<unsigned char*>(m_pRead + GetI32(m_pRead + h + 8)) : nullptr;
    m_nReadHeader = GetI32(m_pRead + h + 12);
    return 1;
}

// Writes the number of texts as one record, then one record per text with its closing zero. The
// list "ab", "" becomes records of 1 int, 3 units and 1 unit.
void CVariableArg2FlatData::StoreStringArray(CPackArray2FlatBufferDatas& pack, const CMyArray<CMyStringW>& list) {
    const int n = list.GetSize();
    pack.StoreArray(&n, 1);
    for (int i = 0; i < n; ++i) {
        const CMyStringW& s = list.GetAt(i);
        std::u16string units(s.GetBuffer() ? s.GetBuffer() : u"", static_cast<size_t>(s.GetLength()));
        pack.StoreArray(units.c_str(), static_cast<int>(units.size()) + 1);
    }
}

int CVariableArg2FlatData::ReadStringArray(CPackArray2FlatBufferDatas& pack, CMyArray<CMyStringW>& list) {
    int* count = nullptr;
    int records = 0;
    if (pack.GetStoreArray(count, records) != 1) return 0;
    if (!pack.IsBoundedRead()) MY_ASSERT(records == 1, AFormat("string list: count record of %d elements", records).c_str());
    // A checked read gets here without an assertion and reports the wrong count by returning 0.
    if (records != 1) return 0;
    int n;
    std::memcpy(&n, count, sizeof n);
    // Each text needs at least a 16-byte header, which bounds n before the
    // list is resized on a peer's word.
    if (n < 0 || (pack.IsBoundedRead() && n > 0x7FFFFFFF / kHeader)) return 0;
    // From here on a failure leaves the list holding the texts read so far; the earlier returns
    // leave it unchanged.
    list.SetArraySize(0);
    std::u16string text;
    for (int i = 0; i < n; ++i) {
        WCHAR* units = nullptr;
        int len = 0;
        if (pack.GetStoreArray(units, len) != 1 || len < 1) return 0;
        text.resize(static_cast<size_t>(len));
        std::memcpy(text.data(), units, sizeof(WCHAR) * static_cast<size_t>(len));  // may be unaligned
        // The closing zero must be in the record itself, as the text is next used as a
        // zero-terminated string.
        if (text.back() != 0) return 0;
        list.Add(CMyStringW(text.c_str()));
    }
    return 1;
}

// The result belongs to m_cPack and is replaced by the next translation to flat data.
void* CStructDataPackToFlatDataBase::TranslateStructDataToFlatData(int& len) {
    m_cPack.InitStoreArray();
    m_pCur = &m_cPack;
    m_bPackMode = 1;
    m_bFailed = false;
    OptPackStructData(*m_pCur);
    return m_cPack.GetStoreLinearArraysData(len);
}

int CStructDataPackToFlatDataBase::TranslateFlatDataToStructData(const void* p) {
    m_cPack.InitGetArray(p);
    m_pCur = &m_cPack;
    m_bPackMode = 0;
    m_bFailed = false;
    OptPackStructData(*m_pCur);
    return 1;
}

int CStructDataPackToFlatDataBase::TranslateFlatDataToStructData(const void* p, int length) {
    m_cPack.InitGetArray(p, length);
    m_pCur = &m_cPack;
    m_bPackMode = 0;
    m_bFailed = false;
    OptPackStructData(*m_pCur);
    // A failed read may have filled part of the structure already, so its contents count only when
    // this returns 1.
    return m_bFailed ? 0 : 1;
}

// Lets a nested structure work on the outer chain in place of its own, so its records stand
// between those of the outer structure. Failure passes both ways: a member entered after a failure
// reads nothing through ReadRecord, and its own failure stops the outer one. At the end the member
// points back to its own pack.
void CStructDataPackToFlatDataBase::PackMember(CStructDataPackToFlatDataBase& member) {
    member.m_pCur = m_pCur;
    member.m_bPackMode = m_bPackMode;
    member.m_bFailed = m_bFailed;
    member.OptPackStructData(*m_pCur);
    m_bFailed = m_bFailed || member.m_bFailed;
    member.m_pCur = &member.m_cPack;
}

// Returns the element count, or -1 on failure; a negative count accepts a record of any length.
// After a wrong count p can already be set, so go by the result.
int CStructDataPackToFlatDataBase::ReadRecord(int elementSize, int count, void*& p) {
    p = nullptr;
    if (m_bFailed) return -1;
    int n = 0;
    const int r = m_pCur->GetRawArray(elementSize, p, n);
    const bool ok = r == 1 && (count < 0 || n == count);
    if (ok) return n;
    // Checked reads turn both a refused record and an early end into a lasting failure; unchecked
    // reads go on to the assertions.
    if (m_pCur->IsBoundedRead()) {
        m_bFailed = true;
        return -1;
    }
    MY_ASSERT(r == 1, "TranslateFlatDataToStructData: the chain ends before the structure");
    MY_ASSERT(false, AFormat("TranslateFlatDataToStructData: a record of %d elements, %d expected", n, count).c_str());
    return -1;
}
