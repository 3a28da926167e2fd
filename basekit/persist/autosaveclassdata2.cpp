#include "basekit/persist/autosaveclassdata2.h"

#include <unistd.h>

#include <string>

#include "basekit/persist/persisttrace.h"
#include "basekit/persist/storekey.h"
#include "basekit/hashstore/hashgather.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"

using zr_storekey::ReadInt;

namespace {

CHashObjectBase* NewGather() { return new CHashGather; }
CHashObjectBase* NewBuffer() { return new CHashObject_Buffer; }
CHashObjectBase* NewString() { return new CHashObject_String; }

// The key of the current member: (0, area, name, index).
CStoreKey MemberKey(const CAutoSaveClassData_Data& d) {
    CStoreKey k(0);
    k.Int(d.m_cAreaIDList.GetEndData()).Text(d.m_cVarNameList.GetEndData().GetText()).Int(d.m_cIndexList.GetEndData());
    return k;
}

// Writes a save run's store to path (flag 1: relative to the program's
// folder; any other flag: the path as given, made absolute from the working
// folder, since SaveToFile takes a relative path from the program's folder).
void WriteStore(CHashOpt& store, const WCHAR* path, int flag) {
    CString target(path);
    if (flag != 1 && path != nullptr && path[0] != u'/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) != nullptr) target = CString(Utf8PathToUtf16(cwd)) + u"/" + CString(path);
    }
    // The save returns nothing: a file that could not be written (a full
    // disk) is at least traced; the file of the last good save stays.
    if (!store.SaveToFile(target, flag)) ZR_PERSIST_TRACE("class data: the file could not be written");
}

// The buffer object a save writes at key. Over a stored file the key may
// hold a record of another form (a later program lists the member as
// another type): this listing's member replaces it.
CHashObject_Buffer* BindSaveBuffer(CAutoSaveClassData_Data& d, const CStoreKey& key) {
    if (d.m_nOverStored == 1) {
        const unsigned char* data = nullptr;
        CHashObjectBase* object = nullptr;
        if (d.m_cSaveHash.LookupRecord(key.Data(), key.Size(), data, object) >= 0 &&
            (object == nullptr || object->GetHashObjectKind() != CHashObjectBase::KIND_BUFFER))
            d.m_cSaveHash.DeleteRecord(key.Data(), key.Size());
    }
    return static_cast<CHashObject_Buffer*>(
        d.m_cSaveHash.BindObject(key.Data(), key.Size(), CHashObjectBase::KIND_BUFFER, NewBuffer));
}

// One trace line for a refused record: the key, the type texts, the reason.
void Refuse(const CAutoSaveClassData_Data& d, const char* program, const char* stored, const char* reason) {
    ZR_PERSIST_TRACE("class data record refused: area %d, member %s, index %d, type %s, stored %s: %s",
                     d.m_cAreaIDList.GetEndData(), d.m_cVarNameList.GetEndData().GetText(),
                     d.m_cIndexList.GetEndData(), program, stored ? stored : "-", reason);
}

}  // namespace

// ---- Context ----

int CAutoSaveClassData_Data::GetAreaIDFrom_OptSaveFunctionCallInClassNameList() {
    CHashOpt& s = m_cSaveHash;
    const CStoreKey allocKey(3);
    const unsigned char* data = nullptr;
    CHashObjectBase* object = nullptr;
    // A loaded store may hold anything at the allocator's key: a load works
    // on a store that is discarded afterwards, so a record of the wrong kind
    // is simply replaced.
    if (s.LookupRecord(allocKey.Data(), allocKey.Size(), data, object) >= 0 &&
        (object == nullptr || object->GetHashObjectKind() != CHashObjectBase::KIND_GATHER)) {
        ZR_PERSIST_TRACE("class data: the area allocator record is of the wrong kind; a new one is used");
        s.DeleteRecord(allocKey.Data(), allocKey.Size());
    }
    auto* gather = static_cast<CHashGather*>(
        s.BindObject(allocKey.Data(), allocKey.Size(), CHashObjectBase::KIND_GATHER, NewGather));
    CStoreKey path(2);
    for (int i = 0; i < m_cClassNameList.GetSize(); ++i) path.Text(m_cClassNameList[i].GetText());
    for (int i = 0; i < m_cIndexList.GetSize(); ++i) path.Int(m_cIndexList[i]);
    const int len = s.LookupRecord(path.Data(), path.Size(), data, object);
    if (len == 4 && object == nullptr) return ReadInt(data);
    if (len >= 0) ZR_PERSIST_TRACE("class data: an area record of %d bytes is refused; a new area is used", len);
    // A loaded allocator near its end must not reach the allocator's own
    // limit (a report): it then hands out 0xFFFFFFFF, an area no record has.
    // A save over a stored file writes the allocator back with the maximum
    // every save writes (none).
    if (m_nLoadMode == 1 || m_nOverStored == 1) gather->SetMaxUniqueID(0x7FFFFFFDu);
    const unsigned id = gather->GetUniqueID();
    if (m_nLoadMode != 1 && m_nOverStored == 1) gather->SetMaxUniqueID(CHashGather::kNoID);
    s.WriteRecord(path.Data(), path.Size(), reinterpret_cast<const unsigned char*>(&id), 4);
    return static_cast<int>(id);
}

// ---- Runs ----

void CAutoSaveClassData2::OptSaveAndLoadDataStore(CAutoSaveClassData_Data&) {}

void CAutoSaveClassData2::SaveAllClassParameterToHashOpt(const WCHAR* path, int flag) {
    CAutoSaveClassData_Data d;
    OptSaveAndLoadDataStore(d);
    WriteStore(d.m_cSaveHash, path, flag);
}

void CAutoSaveClassData2::SaveAllClassParameterOverHashOpt(const WCHAR* path, int flag) {
    CAutoSaveClassData_Data d;
    // The stored paths keep their areas and the stored texts their ids, so
    // the records this listing does not write keep their meaning.
    if (d.m_cSaveHash.LoadFromFile(path, flag)) d.m_nOverStored = 1;
    OptSaveAndLoadDataStore(d);
    WriteStore(d.m_cSaveHash, path, flag);
}

int CAutoSaveClassData2::LoadAllClassParameterFromHashOpt(const WCHAR* path, int flag) {
    CAutoSaveClassData_Data d;
    if (!d.m_cSaveHash.LoadFromFile(path, flag)) return 0;  // a missing or refused file changes nothing
    d.m_nLoadMode = 1;
    OptSaveAndLoadDataStore(d);
    return 1;
}

void CAutoSaveClassData2::SaveAllClassParameterToHashOptInMem(CBuffer& blob) {
    CAutoSaveClassData_Data d;
    OptSaveAndLoadDataStore(d);
    d.m_cSaveHash.SaveToMem(blob);
}

void CAutoSaveClassData2::LoadAllClassParameterFromHashOptInMem(CBuffer& blob) {
    CAutoSaveClassData_Data d;
    if (!d.m_cSaveHash.LoadFromMem(blob)) return;
    d.m_nLoadMode = 1;
    OptSaveAndLoadDataStore(d);
}

// ---- Listing ----

void CAutoSaveClassData2::BeginListing(CAutoSaveClassData_Data& d) {
    CHashObject_String name;
    name = ZrDynamicClassText(typeid(*this));
    d.m_cClassNameList.Add(name);
    d.m_cAreaIDList.Add(d.GetAreaIDFrom_OptSaveFunctionCallInClassNameList());
    if (d.m_cIndexList.GetSize() == 0) d.m_cIndexList.Add(0);
}

void CAutoSaveClassData2::EndListing(CAutoSaveClassData_Data& d) {
    d.m_cAreaIDList.DelEndData();
    d.m_cClassNameList.DelEndData();
}

int CAutoSaveClassData2::SaveStrToSaveHash(const char* text, CAutoSaveClassData_Data& d) {
    const CStoreKey key = CStoreKey(0).Text(text);  // the index store holds only these keys
    const unsigned char* data = nullptr;
    CHashObjectBase* object = nullptr;
    if (d.m_cStrIDHash.LookupRecord(key.Data(), key.Size(), data, object) == 4) return ReadInt(data);
    // A save over a stored file finds the stored texts at their ids: an id
    // that holds this text is used again, one that holds another is passed
    // over, so the stored records keep their types. A fresh store holds no
    // text the run did not put there.
    int id = d.m_nNextStrID++;
    CStoreKey textKey = CStoreKey(1).Int(id);
    while (d.m_cSaveHash.LookupRecord(textKey.Data(), textKey.Size(), data, object) >= 0) {
        if (object != nullptr && object->GetHashObjectKind() == CHashObjectBase::KIND_STRING &&
            std::strcmp(static_cast<CHashObject_String*>(object)->GetText(), text) == 0)
            break;
        id = d.m_nNextStrID++;
        textKey = CStoreKey(1).Int(id);
    }
    auto* s = static_cast<CHashObject_String*>(
        d.m_cSaveHash.BindObject(textKey.Data(), textKey.Size(), CHashObjectBase::KIND_STRING, NewString));
    *s = text;
    d.m_cStrIDHash.WriteRecord(key.Data(), key.Size(), reinterpret_cast<const unsigned char*>(&id), 4);
    return id;
}

CHashObject_String* CAutoSaveClassData2::LoadStrFromSaveHash(int id, CAutoSaveClassData_Data& d) {
    const CStoreKey key = CStoreKey(1).Int(id);
    const unsigned char* data = nullptr;
    CHashObjectBase* object = nullptr;
    if (d.m_cSaveHash.LookupRecord(key.Data(), key.Size(), data, object) < 0) return nullptr;
    if (object == nullptr || object->GetHashObjectKind() != CHashObjectBase::KIND_STRING) return nullptr;
    return static_cast<CHashObject_String*>(object);
}

void CAutoSaveClassData2::ProcessScalar(void* value, int width, const char* typeText, CAutoSaveClassData_Data& d) {
    const CStoreKey key = MemberKey(d);
    const unsigned char* data = nullptr;
    CHashObjectBase* object = nullptr;
    const int len = d.m_cSaveHash.LookupRecord(key.Data(), key.Size(), data, object);
    if (d.m_nLoadMode != 1) {
        const int tid = SaveStrToSaveHash(typeText, d);
        // Over a stored file, the records there are replaced; a repeat is a
        // key this run wrote before.
        const bool repeated =
            d.m_nOverStored == 1 ? d.m_cWrittenHash.LookupRecord(key.Data(), key.Size(), data, object) >= 0 : len >= 0;
        if (repeated) {
            CMyStringW text;
            text.Format(u"CAutoSaveClassData2错误，变量 nCurAreaID:%d: %s %s(%d) 重复记录", d.m_cAreaIDList.GetEndData(),
                        CMyStringW(typeText).GetBuffer(), CMyStringW(d.m_cVarNameList.GetEndData().GetText()).GetBuffer(),
                        d.m_cIndexList.GetEndData());
            AfxMessageBox(text, MB_OK);
            MY_ASSERT(false, text);
        }
        std::string record(reinterpret_cast<const char*>(&tid), 4);
        record.append(static_cast<const char*>(value), static_cast<size_t>(width));
        d.m_cSaveHash.WriteRecord(key.Data(), key.Size(), reinterpret_cast<const unsigned char*>(record.data()),
                                  static_cast<uint32_t>(record.size()));
        if (d.m_nOverStored == 1) d.m_cWrittenHash.WriteRecord(key.Data(), key.Size(), nullptr, 0);
        return;
    }
    if (len < 0) return;  // not in the file: the member keeps its value
    if (object != nullptr || len < 4 + width) {
        Refuse(d, typeText, nullptr, object ? "an object where a number belongs" : "a number record too short");
        return;
    }
    CHashObject_String* stored = LoadStrFromSaveHash(ReadInt(data), d);
    if (stored == nullptr) {
        Refuse(d, typeText, nullptr, "its type-text id has no text");
        return;
    }
    if (std::strcmp(stored->GetText(), typeText) != 0) {
        Refuse(d, typeText, stored->GetText(), "the stored type differs");
        return;
    }
    std::memcpy(value, data + 4, static_cast<size_t>(width));
}

void CAutoSaveClassData2::SaveKindBuffer(CAutoSaveClassData_Data& d, int kind, int n, const void* bytes, int byteCount) {
    CHashObject_Buffer* b = BindSaveBuffer(d, MemberKey(d));
    b->m_cBuffer.AllocateBuffer(8 + byteCount, 0);
    unsigned char* p = b->m_cBuffer.GetBuffer();
    std::memcpy(p, &kind, 4);
    std::memcpy(p + 4, &n, 4);
    if (byteCount > 0) std::memcpy(p + 8, bytes, static_cast<size_t>(byteCount));
}

int CAutoSaveClassData2::LoadKindBuffer(CAutoSaveClassData_Data& d, int kind, const unsigned char*& payload, int& size,
                                        const char* typeText) {
    const CStoreKey key = MemberKey(d);
    const unsigned char* data = nullptr;
    CHashObjectBase* object = nullptr;
    if (d.m_cSaveHash.LookupRecord(key.Data(), key.Size(), data, object) < 0) return 0;
    if (object == nullptr || object->GetHashObjectKind() != CHashObjectBase::KIND_BUFFER) {
        Refuse(d, typeText, nullptr, "not a buffer record");
        return -1;
    }
    const CBuffer& buf = static_cast<CHashObject_Buffer*>(object)->m_cBuffer;
    size = buf.GetLogicalBufferSize();
    payload = buf.GetBuffer();
    if (size == 0) return 0;  // the empty object a load leaves behind reads as absent
    if (size < 8 || ReadInt(payload) != kind) {
        Refuse(d, typeText, nullptr, "a buffer record of another kind");
        return -1;
    }
    return 1;
}

int CAutoSaveClassData2::LoadBytesRecord(CAutoSaveClassData_Data& d, const unsigned char*& bytes, int& n,
                                         const char* typeText) {
    const unsigned char* p = nullptr;
    int size = 0;
    if (LoadKindBuffer(d, 2, p, size, typeText) != 1) return 0;
    n = ReadInt(p + 4);
    if (n < 0 || n != size - 8) {
        Refuse(d, typeText, nullptr, "the byte count does not match the record");
        return 0;
    }
    bytes = p + 8;
    return 1;
}

void CAutoSaveClassData2::ProcessData(CBuffer& v, CAutoSaveClassData_Data& d) {
    if (d.m_nLoadMode != 1) {
        const int n = v.GetLogicalBufferSize();
        SaveKindBuffer(d, 2, n, v.GetBuffer(), n);
        return;
    }
    const unsigned char* p = nullptr;
    int n = 0;
    if (LoadBytesRecord(d, p, n, ZrTypeText<CBuffer>())) v.SetBuffer(p, static_cast<ULONGLONG>(n));
}

void CAutoSaveClassData2::ProcessData(CHashOpt& v, CAutoSaveClassData_Data& d) {
    if (d.m_nLoadMode != 1) {
        CBuffer blob;
        v.SaveToMem(blob);
        const int n = blob.GetLogicalBufferSize();
        SaveKindBuffer(d, 2, n, blob.GetBuffer(), n);
        return;
    }
    const unsigned char* p = nullptr;
    int n = 0;
    if (!LoadBytesRecord(d, p, n, ZrTypeText<CHashOpt>())) return;
    CBuffer nested;
    nested.SetBuffer(p, static_cast<ULONGLONG>(n));
    if (!v.LoadFromMem(nested)) Refuse(d, ZrTypeText<CHashOpt>(), nullptr, "the nested store is refused");
}

void CAutoSaveClassData2::ProcessData(CMyStringW& v, CAutoSaveClassData_Data& d) {
    if (d.m_nLoadMode != 1) {
        const int m = v.GetLength() + 1;
        SaveKindBuffer(d, 3, m, v.GetBuffer(), 2 * m);
        return;
    }
    const unsigned char* p = nullptr;
    int size = 0;
    if (LoadKindBuffer(d, 3, p, size, ZrTypeText<CMyStringW>()) != 1) return;
    const int m = ReadInt(p + 4);
    if ((size - 8) % 2 != 0 || m != (size - 8) / 2 || m < 1) {
        Refuse(d, ZrTypeText<CMyStringW>(), nullptr, "the text length does not match the record");
        return;
    }
    std::u16string text(static_cast<size_t>(m), u'\0');
    std::memcpy(text.data(), p + 8, 2 * static_cast<size_t>(m));
    v.SetString(text.c_str(), -1);  // up to its zero
}

void CAutoSaveClassData2::ProcessData(CString& v, CAutoSaveClassData_Data& d) {
    CMyStringW text(v);
    ProcessData(text, d);
    if (d.m_nLoadMode == 1) v = text.GetBuffer();
}

int CAutoSaveClassData2::ProcessArrayHeader(int count, const char* arrayTypeText, CAutoSaveClassData_Data& d) {
    if (d.m_nLoadMode != 1) {
        const int header[3] = {0, SaveStrToSaveHash(arrayTypeText, d), count};
        BindSaveBuffer(d, MemberKey(d))->m_cBuffer.SetBuffer(header, sizeof header);
        return count;
    }
    const unsigned char* p = nullptr;
    int size = 0;
    if (LoadKindBuffer(d, 0, p, size, arrayTypeText) != 1) return -1;
    if (size != 12) {
        Refuse(d, arrayTypeText, nullptr, "an array header that is not 12 bytes");
        return -1;
    }
    CHashObject_String* stored = LoadStrFromSaveHash(ReadInt(p + 4), d);
    if (stored == nullptr || std::strcmp(stored->GetText(), arrayTypeText) != 0) {
        Refuse(d, arrayTypeText, stored ? stored->GetText() : nullptr, "the array's stored type differs");
        return -1;
    }
    const int stored_count = ReadInt(p + 8);
    // Every element of a saved array left its area records in the store, so
    // a count beyond the record count comes from a damaged or forged blob.
    if (stored_count < 0 || stored_count > d.m_cSaveHash.GetRecordCount()) {
        Refuse(d, arrayTypeText, stored->GetText(), "an impossible element count");
        return -1;
    }
    return stored_count;
}

void CAutoSaveClassData2::PushArrayScope(CAutoSaveClassData_Data& d) {
    CHashObject_String scope;
    scope = "CMyArray";
    d.m_cClassNameList.Add(scope);
    d.m_cAreaIDList.Add(d.GetAreaIDFrom_OptSaveFunctionCallInClassNameList());
    d.m_cIndexList.Add(0);
}

void CAutoSaveClassData2::PopArrayScope(CAutoSaveClassData_Data& d) {
    d.m_cClassNameList.DelEndData();
    d.m_cAreaIDList.DelEndData();
    d.m_cIndexList.DelEndData();
}

void CAutoSaveClassData2::BeginElement(CAutoSaveClassData_Data& d, int index) {
    d.m_cIndexList.GetEndData() = index;
    d.m_cClassNameList.Add(d.m_cVarNameList.GetEndData());
    d.m_cAreaIDList.Add(d.GetAreaIDFrom_OptSaveFunctionCallInClassNameList());
}

void CAutoSaveClassData2::EndElement(CAutoSaveClassData_Data& d) {
    d.m_cClassNameList.DelEndData();
    d.m_cAreaIDList.DelEndData();
}
