#include "basekit/persist/autosaveclassdata.h"

#include <cstring>
#include <map>
#include <vector>

#include "basekit/buffers/buffer.h"
#include "basekit/persist/persisttrace.h"
#include "basekit/persist/selectlist.h"
#include "basekit/persist/storekey.h"
#include "basekit/hashstore/hashgather.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

using namespace zr_storekey;

namespace {

// The stored 32-bit "long" of older files is the program's "int".
const char* NormalType(const char* t) {
    if (std::strcmp(t, "long") == 0) return "int";
    if (std::strcmp(t, "unsigned long") == 0) return "unsigned int";
    return t;
}

CHashGather* Gather(CHashOpt& s, int key) {
    return static_cast<CHashGather*>(BindReplacing(s, CStoreKey(key), CHashObjectBase::KIND_GATHER));
}

// The ids of a gather in its order.
std::vector<unsigned> Ids(CHashOpt& s, int key) {
    std::vector<unsigned> out;
    auto* g = static_cast<CHashGather*>(FindObject(s, CStoreKey(key), CHashObjectBase::KIND_GATHER));
    if (g == nullptr) return out;
    unsigned id;
    g->ResetElementIndex();
    while (g->GetNextElement(id)) out.push_back(id);
    return out;
}

CMyStringW Wide(const std::string& utf8) { return CMyStringW(utf8.c_str()); }

// The mapping decisions are data records holding a text with its zero.
bool ReadMapText(CHashOpt& map, const CStoreKey& key, std::string& text) {
    const unsigned char* data = nullptr;
    const int n = FindData(map, key, data);
    if (n <= 0) return false;
    text.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), static_cast<size_t>(n)));
    return true;
}

void WriteMapText(CHashOpt& map, const CStoreKey& key, const std::string& text) {
    WriteData(map, key, text.c_str(), text.size() + 1);
}

bool BeginsWithClass(const std::string& t) { return t.compare(0, 5, "class") == 0; }

// Scans a blob's record keys (docs/arch/buffers.md, "Hash-store blob") for
// the records a load builds itself: a file holding them is refused.
bool HoldsLoadRecords(const CHashOpt& store) {
    CBuffer blob;
    store.SaveToMem(blob);
    const unsigned char* p = blob.GetBuffer();
    const size_t n = static_cast<size_t>(blob.GetLogicalBufferSize());
    size_t pos = 16;
    while (pos + 9 <= n - 4) {
        uint32_t keyLen, payloadLen;
        std::memcpy(&keyLen, p + pos + 1, 4);
        if (keyLen >= 4) {
            const int first = ReadInt(p + pos + 5);
            if (first >= 13 && first <= 30) return true;
        }
        std::memcpy(&payloadLen, p + pos + 5 + keyLen, 4);
        pos += 9 + static_cast<size_t>(keyLen) + payloadLen;
    }
    return false;
}

}  // namespace

void CAutoSaveClassData::OptSaveAndLoadDataStore(AutoSaveDataStruct&, CHashOpt&, int, const char*) {}

// ---- Whole-object operations ----

void CAutoSaveClassData::PreSaveAllClassParameterToHashOpt(AutoSaveDataStruct& sd, CHashOpt& store) {
    sd.m_cMapStore.DeleteAllData();
    OptSaveAndLoadDataStore(sd, store, 1, nullptr);
}

int CAutoSaveClassData::SaveAllClassParameterToHashOpt(const WCHAR* path, int nOption) {
    AutoSaveDataStruct sd;
    CHashOpt store;
    PreSaveAllClassParameterToHashOpt(sd, store);
    if (store.SaveToFile(path, nOption)) return 1;
    ZR_PERSIST_TRACE("class data: the file could not be written");
    return 0;
}

void CAutoSaveClassData::SaveAllClassParameterToHashOpt(CBuffer& buf) {
    AutoSaveDataStruct sd;
    CHashOpt store;
    PreSaveAllClassParameterToHashOpt(sd, store);
    store.SaveToMem(buf);
}

void CAutoSaveClassData::LoadAllClassParameterFromHashOpt(const WCHAR* path, int nOption) {
    AutoSaveDataStruct sd;
    sd.m_cMapStore.DeleteAllData();
    // Every repeated attempt follows a new decision of the user; the bound
    // only keeps a hook that never cancels from looping for ever.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (LoadAllClassParameterFromHashOpt_Sub(sd, nullptr, path, nOption, nullptr) != 0) return;
    }
    ZR_PERSIST_TRACE("class data: the load matching gave up after 1000 attempts");
}

void CAutoSaveClassData::LoadAllClassParameterFromHashOpt(CBuffer& buf) {
    AutoSaveDataStruct sd;
    sd.m_cMapStore.DeleteAllData();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (LoadAllClassParameterFromHashOpt_Sub(sd, &buf, nullptr, 0, nullptr) != 0) return;
    }
    ZR_PERSIST_TRACE("class data: the load matching gave up after 1000 attempts");
}

int CAutoSaveClassData::LoadAllClassParameterFromHashOpt_Sub(AutoSaveDataStruct& sd, CBuffer* pBuf, const WCHAR* path,
                                                             int nOption, const char* pPrefix) {
    CHashOpt store;
    const int loaded = pBuf ? store.LoadFromMem(*pBuf) : store.LoadFromFile(path, nOption);
    if (!loaded) return 1;  // nothing readable: nothing changes
    if (!PreTreatOfLoadData(store)) return 1;
    sd.m_bMissingMember = 0;
    OptSaveAndLoadDataStore(sd, store, 0, pPrefix);
    if (sd.m_bMissingMember == 0) return 1;
    return MatchMissingMembers(sd, store);
}

int CAutoSaveClassData::PreTreatOfLoadData(CHashOpt& store) {
    if (HoldsLoadRecords(store)) {
        ZR_PERSIST_TRACE("class data refused: the file holds records [13]-[30] that only a load builds");
        return 0;
    }
    CHashGather* classes = Gather(store, 16);
    for (unsigned id : Ids(store, 0)) {
        const char* cls = FindText(store, CStoreKey(2).Int(static_cast<int>(id)));
        const char* type = FindText(store, CStoreKey(3).Int(static_cast<int>(id)));
        const char* member = FindText(store, CStoreKey(1).Int(static_cast<int>(id)));
        if (!cls || !type || !member) {
            ZR_PERSIST_TRACE("class data: value id %u has no member, class or type text; skipped", id);
            continue;
        }
        const std::string c = cls;  // the pointers die when records are written
        const std::string t = NormalType(type), m = member;
        WriteData(store, CStoreKey(15).Text(c.c_str()).Text(t.c_str()).Text(m.c_str()), &id, 4);
        const CStoreKey seen = CStoreKey(17).Text(c.c_str());
        const unsigned char* data = nullptr;
        if (FindData(store, seen, data) < 0) {
            WriteData(store, seen, nullptr, 0);
            classes = Gather(store, 16);
            classes->AddNewElementToGather(id);
        }
    }
    return 1;
}

// ---- Member records ----

const char* CAutoSaveClassData::GetTypeNameOf(AutoSaveDataStruct& sd, const char* typeText) {
    const unsigned char* data = nullptr;
    const int n = FindData(sd.m_cMapStore, CStoreKey(28).Text(typeText), data);
    if (n > 0) {
        char* buf = sd.m_cTypeNameBuf.GetBuffer(static_cast<size_t>(n));
        std::memcpy(buf, data, static_cast<size_t>(n));
        buf[n] = '\0';
    } else {
        sd.m_cTypeNameBuf = typeText;
    }
    return sd.m_cTypeNameBuf.GetText();
}

unsigned CAutoSaveClassData::RegisterValue(AutoSaveDataStruct&, CHashOpt& store, const char* memberName,
                                           const char* className, const char* typeText) {
    const unsigned id = Gather(store, 0)->GetUniqueID();
    const int k = static_cast<int>(id);
    SetText(store, CStoreKey(1).Int(k), memberName);
    SetText(store, CStoreKey(2).Int(k), className);
    SetText(store, CStoreKey(3).Int(k), typeText);
    return id;
}

void CAutoSaveClassData::DeclareMember(AutoSaveDataStruct& sd, CHashOpt& store, const char* memberName,
                                       const char* typeText, const char* className) {
    const CStoreKey marker = CStoreKey(13).Text(className).Text(typeText).Text(memberName);
    const unsigned char* data = nullptr;
    if (FindData(sd.m_cMapStore, marker, data) >= 0) return;
    WriteData(sd.m_cMapStore, marker, nullptr, 0);
    const int id = static_cast<int>(Gather(store, 9)->GetUniqueID());
    SetText(store, CStoreKey(10).Int(id), memberName);
    SetText(store, CStoreKey(11).Int(id), typeText);
    SetText(store, CStoreKey(12).Int(id), className);
}

void CAutoSaveClassData::RecordRequest(AutoSaveDataStruct& sd, CHashOpt& store, const char* memberName,
                                       const char* typeText, const char* className, int found) {
    const CStoreKey marker = CStoreKey(21).Text(className).Text(typeText).Text(memberName);
    const unsigned char* data = nullptr;
    if (FindData(store, marker, data) < 0) {
        WriteData(store, marker, nullptr, 0);
        const int id = static_cast<int>(Gather(store, 20)->GetUniqueID());
        SetText(store, CStoreKey(22).Int(id), memberName);
        SetText(store, CStoreKey(23).Int(id), typeText);
        SetText(store, CStoreKey(24).Int(id), className);
        WriteData(store, CStoreKey(25).Int(id), &found, 4);
    }
    if (!found) sd.m_bMissingMember = 1;
}

void CAutoSaveClassData::MapNames(AutoSaveDataStruct& sd, const char* typeText, std::string& className,
                                  std::string& memberName) {
    ReadMapText(sd.m_cMapStore, CStoreKey(29).Text(className.c_str()), className);
    ReadMapText(sd.m_cMapStore, CStoreKey(26).Text(className.c_str()).Text(typeText).Text(memberName.c_str()), memberName);
}

int CAutoSaveClassData::GetVarIDFromClassNameAndVarName(AutoSaveDataStruct&, CHashOpt& store, const char* className,
                                                        const char* typeName, const char* memberName, unsigned& id) {
    const unsigned char* data = nullptr;
    const int n = FindData(store, CStoreKey(15).Text(className).Text(NormalType(typeName)).Text(memberName), data);
    if (n < 0) return 0;
    MY_ASSERT(n == 4, "a value-id index record must hold 4 bytes");  // built by PreTreatOfLoadData
    std::memcpy(&id, data, 4);
    return 1;
}

void CAutoSaveClassData::WriteValue(CHashOpt& store, int slot, unsigned id, const void* data, size_t n) {
    WriteData(store, CStoreKey(slot).Int(static_cast<int>(id)), data, n);
}

int CAutoSaveClassData::FindValue(CHashOpt& store, int slot, unsigned id, const unsigned char*& data) {
    const int n = FindData(store, CStoreKey(slot).Int(static_cast<int>(id)), data);
    if (n < 0) ZR_PERSIST_TRACE("class data: value id %u has no value record [%d]", id, slot);
    return n;
}

int CAutoSaveClassData::ReadText(CHashOpt& store, unsigned id, CMyStringW& text) {
    const unsigned char* data = nullptr;
    const int n = FindValue(store, 5, id, data);
    if (n < 0) return 0;
    std::u16string units(static_cast<size_t>(n / 2), u'\0');
    if (n >= 2) std::memcpy(units.data(), data, units.size() * 2);
    text.SetString(units.c_str(), -1);  // up to its terminator
    return 1;
}

void CAutoSaveClassData::CheckAndSaveBackLinkClassTypeOfCSmartPointerClassSave(AutoSaveDataStruct& sd, CHashOpt& store,
                                                                               const char* className) {
    if (!sd.m_bBackLinkPending) return;
    sd.m_bBackLinkPending = 0;
    SetText(store, CStoreKey(6).Int(static_cast<int>(sd.m_nBackLinkVarID)), className);
}

// ---- Load matching ----

namespace {

// Triples (member, type, class) numbered when first met.
struct CTripleTable {
    std::map<std::string, int> index;
    std::vector<std::string> member, type, cls;
    int Number(const std::string& m, const std::string& t, const std::string& c) {
        const std::string key = c + '\0' + t + '\0' + m;
        auto it = index.find(key);
        if (it != index.end()) return it->second;
        const int n = static_cast<int>(member.size());
        index.emplace(key, n);
        member.push_back(m);
        type.push_back(t);
        cls.push_back(c);
        return n;
    }
};

// Adds n to an ordered set; 0 when it was there already.
bool AddTo(std::vector<int>& set, int n) {
    for (int x : set)
        if (x == n) return false;
    set.push_back(n);
    return true;
}

}  // namespace

int CAutoSaveClassData::MatchMissingMembers(AutoSaveDataStruct& sd, CHashOpt& store) {
    CTripleTable t;
    std::vector<int> F, H, M;
    for (unsigned id : Ids(store, 9)) {
        const int k = static_cast<int>(id);
        const char* m = FindText(store, CStoreKey(10).Int(k));
        const char* ty = FindText(store, CStoreKey(11).Int(k));
        const char* c = FindText(store, CStoreKey(12).Int(k));
        if (!m || !ty || !c) continue;  // a damaged declaration offers nothing
        AddTo(F, t.Number(m, NormalType(ty), c));
    }
    for (unsigned id : Ids(store, 20)) {
        const int k = static_cast<int>(id);
        const char* m = FindText(store, CStoreKey(22).Int(k));
        const char* ty = FindText(store, CStoreKey(23).Int(k));
        const char* c = FindText(store, CStoreKey(24).Int(k));
        const unsigned char* data = nullptr;
        MY_ASSERT(m && ty && c && FindData(store, CStoreKey(25).Int(k), data) == 4, "a load request record is incomplete");
        const int n = t.Number(m, ty, c);
        MY_ASSERT(AddTo(ReadInt(data) == 1 ? H : M, n), "a load request is recorded twice");
    }
    if (m_bLoadMismatchData == 0) return 1;
    std::vector<int> left;
    for (int f : F) {
        bool used = false;
        for (int h : H) used = used || h == f;
        if (!used) left.push_back(f);
    }
    if (left.empty() || M.empty()) return 1;

    bool asked = false;
    std::vector<std::pair<int, int>> renames;
    for (int k : M) {
        const CStoreKey ignored = CStoreKey(30).Text(t.type[k].c_str()).Text(t.cls[k].c_str()).Text(t.member[k].c_str());
        const unsigned char* data = nullptr;
        if (FindData(sd.m_cMapStore, ignored, data) >= 0) continue;
        asked = true;
        CMyArray<CMyStringW> list;
        for (int j : left) {
            CMyStringW entry;
            entry.Format(u"(%s) (%s)::(%s)", Wide(t.type[j]).GetBuffer(), Wide(t.cls[j]).GetBuffer(), Wide(t.member[j]).GetBuffer());
            list.Add(entry);
        }
        CMyStringW title;
        title.Format(u"选择变量 (%s) (%s)::(%s) 对应于原先保存的文件中变量名字", Wide(t.type[k]).GetBuffer(),
                     Wide(t.cls[k]).GetBuffer(), Wide(t.member[k]).GetBuffer());
        title << u"\r\n请咨询技术人员或默认<按\"取消\">处理";
        for (;;) {
            CStringA chosen;
            int index = -1;
            const int answer = ZrSelectFromList(title, list, chosen, index);
            if (answer == 0) {
                const int one = 1;
                WriteData(sd.m_cMapStore, ignored, &one, 4);
                break;
            }
            if (answer != 1 || index < 0 || index >= static_cast<int>(left.size())) continue;
            const int j = left[static_cast<size_t>(index)];
            if (t.type[j] != t.type[k]) {
                CMyStringW box;
                if (BeginsWithClass(t.type[k]) && BeginsWithClass(t.type[j])) {
                    box.Format(u"变量类型重定向: 选择的变量的类型和目标变量的类型不一致, 文件指向的类型为 %s , 而指向的类型为 %s , 类型将被重新定向!!!!",
                               Wide(t.type[k]).GetBuffer(), Wide(t.type[j]).GetBuffer());
                    AfxMessageBox(box, MB_OK);
                    WriteMapText(sd.m_cMapStore, CStoreKey(28).Text(t.type[k].c_str()), t.type[j]);
                    return 0;
                }
                box.Format(u"变量类型重定向: 转换的内存变量必须都为class类结构才允许转换, 文件指向的类型为 %s , 而指向的类型为 %s ,请重新选着",
                           Wide(t.type[k]).GetBuffer(), Wide(t.type[j]).GetBuffer());
                AfxMessageBox(box, MB_OK);
                continue;
            }
            if (t.cls[j] != t.cls[k]) {
                if (!BeginsWithClass(t.cls[k]) || !BeginsWithClass(t.cls[j])) {
                    // Only class paths can be redirected; ask again.
                    ZR_PERSIST_TRACE("class data: %s cannot be redirected to %s", t.cls[k].c_str(), t.cls[j].c_str());
                    continue;
                }
                CMyStringW box;
                box.Format(u"变量路径重定向: 选择的路径类型和目标变量的路径类型不一致, 文件指向的路径类型为 %s , 而指向路径的类型为 %s , 路径类型将被重新定向!!!!",
                           Wide(t.cls[k]).GetBuffer(), Wide(t.cls[j]).GetBuffer());
                AfxMessageBox(box, MB_OK);
                WriteMapText(sd.m_cMapStore, CStoreKey(29).Text(t.cls[k].c_str()), t.cls[j]);
                return 0;
            }
            renames.emplace_back(k, j);
            break;
        }
    }
    for (auto [k, j] : renames)
        WriteMapText(sd.m_cMapStore, CStoreKey(26).Text(t.cls[j].c_str()).Text(t.type[j].c_str()).Text(t.member[k].c_str()),
                     t.member[j]);
    return asked ? 0 : 1;
}

CDynamicClassCreatorObject* CAutoSaveClassData::UserSelectNewDerivationClass(CHashOpt& store, const char* className,
                                                                               CStringA& newName) {
    std::vector<std::string> fileClasses;
    for (unsigned id : Ids(store, 16)) {
        if (const char* c = FindText(store, CStoreKey(2).Int(static_cast<int>(id)))) fileClasses.emplace_back(c);
    }
    CMyArray<CStringA> registered;
    CDynamicClassCreatorObject::GetAllRegisterClassName(registered);
    CMyArray<CMyStringW> list;
    std::vector<std::string> names;
    for (int i = 0; i < registered.GetSize(); ++i) {
        const std::string name = registered[i].str();
        bool skip = false;
        for (const auto& f : fileClasses) skip = skip || f == name;
        for (const auto& n : names) skip = skip || n == name;
        if (skip) continue;
        names.push_back(name);
        list.Add(Wide(name));
    }
    CMyStringW title;
    title.Format(u"文件指定的类 %s 不你存在, 请重新指定类名字", Wide(className ? className : "").GetBuffer());
    for (;;) {
        CStringA chosen;
        int index = -1;
        const int answer = ZrSelectFromList(title, list, chosen, index);
        if (answer == 0) return nullptr;
        if (answer != 1 || index < 0 || index >= static_cast<int>(names.size())) continue;
        newName = names[static_cast<size_t>(index)].c_str();
        return CDynamicClassCreatorObject::CreateClass(newName);
    }
}

CDynamicClassCreatorObject* CAutoSaveClassData::CreateStoredClass(CHashOpt& store, unsigned id, const char* memberClass,
                                                                  bool (*fits)(CDynamicClassCreatorObject*)) {
    const char* stored = FindText(store, CStoreKey(6).Int(static_cast<int>(id)));
    std::string name = stored ? stored : memberClass;
    for (;;) {
        CDynamicClassCreatorObject* made = CDynamicClassCreatorObject::CreateClass(name.c_str());
        if (made != nullptr && fits(made)) return made;
        delete made;
        if (made != nullptr) ZR_PERSIST_TRACE("class data: %s is not a %s", name.c_str(), memberClass);
        CStringA chosen;
        made = UserSelectNewDerivationClass(store, name.c_str(), chosen);
        if (made == nullptr) return nullptr;
        if (fits(made)) return made;
        delete made;
        name = chosen.str();
    }
}
