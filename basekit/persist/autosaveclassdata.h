// CAutoSaveClassData: base of objects that save their named members into a
// hash store and restore them by (class, type, member name), never by
// position, so files stay readable when members are added, removed or
// reordered. A load that misses members can ask the user which left-over
// value of the file each corresponds to (through ZrSelectFromList) and runs
// again with that mapping.
//
// A subclass lists its members in OptSaveAndLoadDataStore:
//
//   void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
//       CheckAndSaveBackLinkClassTypeOfCSmartPointerClassSave(sd, store, ZrClassText<CMine>::Get());
//       ProcessMember(sd, store, nMode, m_nAxis, "m_nAxis", ZrClassText<CMine>::Get(), pPrefix);
//       CBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
//   }
//
// Store layout (docs/arch/persist.md, "Name-keyed class data"): [0] gather of
// value ids, [1]-[3] member, class and type texts of each id, [4] number
// bytes, [5] texts (UTF-16LE with zero), buffers and nested stores, [9]-[12]
// the declared members. A file that holds records the load builds itself
// ([13]-[30]) is refused; damaged records make their member count as not found.
//
// Thread safety: a save or load runs on the caller's thread.
#pragma once

#include <string>
#include <type_traits>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/persist/dynamicclass.h"
#include "basekit/persist/membertexts.h"
#include "basekit/hashstore/hashobject.h"
#include "basekit/hashstore/hashopt.h"
#include "platform/win/autosavestringw.h"
#include "platform/win/cstring.h"
#include "platform/win/cstringa.h"

// The context of one save or load call (it lives across the load's attempts).
struct AutoSaveDataStruct {
    unsigned m_bBackLinkPending = 0;  // a smart-pointer member waits for its object's class name
    unsigned m_nBackLinkVarID = 0;    // the value id that class name goes to
    CHashOpt m_cMapStore;             // markers and the user's mapping decisions of this call
    unsigned m_bMissingMember = 0;    // a member load found no value in this attempt
    CHashObject_String m_cTypeNameBuf;  // the text the last type-name lookup returned
};

class CAutoSaveClassData : public CDynamicClassCreatorObject {
public:
    CAutoSaveClassData() = default;
    CAutoSaveClassData(const CAutoSaveClassData&) = default;
    CAutoSaveClassData& operator=(const CAutoSaveClassData&) = default;
    ~CAutoSaveClassData() override = default;

    // The member listing: nMode 1 saves, any other value loads; pPrefix goes
    // before every member name (null: none). This base lists nothing.
    virtual void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix);

    // Saves every listed member to the file (through a ".tmp"; nOption 1: a
    // relative path is taken from the program's folder) or to the blob.
    // Returns 1, or 0 when the file could not be written.
    int SaveAllClassParameterToHashOpt(const WCHAR* path, int nOption);
    void SaveAllClassParameterToHashOpt(CBuffer& buf);
    // Loads the members the file or blob holds; a file that cannot be read or
    // is refused changes nothing. Missing members may lead to questions.
    void LoadAllClassParameterFromHashOpt(const WCHAR* path, int nOption);
    void LoadAllClassParameterFromHashOpt(CBuffer& buf);
    // 0 switches the questions about missing members off.
    void LoadMismatchData(int bEnable) { m_bLoadMismatchData = bEnable; }

    // Lets the user replace className, not registered, by a registered class
    // that the store does not name; returns the new object (owned by the
    // caller) or null when cancelled.
    CDynamicClassCreatorObject* UserSelectNewDerivationClass(CHashOpt& store, const char* className, CStringA& newName);

    int m_bLoadMismatchData = 1;

    // ---- Member steps (for the listings) ----
    // SaveMember in mode 1, LoadMember otherwise.
    template <class T>
    void ProcessMember(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, T& value, const char* memberName,
                       const char* className, const char* pPrefix) {
        if (nMode == 1) SaveMember(sd, store, value, memberName, className, pPrefix);
        else LoadMember(sd, store, value, memberName, className, pPrefix);
    }
    // Declares the member once per (class, type, name) and saves its value
    // under pPrefix + memberName.
    template <class T>
    void SaveMember(AutoSaveDataStruct& sd, CHashOpt& store, T& value, const char* memberName, const char* className,
                    const char* pPrefix);
    // Applies the call's mapping, loads the value and records the request;
    // 1 found, 0 not (the member keeps its value).
    template <class T>
    int LoadMember(AutoSaveDataStruct& sd, CHashOpt& store, T& value, const char* memberName, const char* className,
                   const char* pPrefix);
    // When a smart-pointer member waits for it, records className at [6][id].
    static void CheckAndSaveBackLinkClassTypeOfCSmartPointerClassSave(AutoSaveDataStruct& sd, CHashOpt& store,
                                                                      const char* className);

    // The stored type text of T in this call: T's text or its redirect.
    // Valid until the next lookup on sd.
    template <class T>
    static const char* GetTypeName(AutoSaveDataStruct& sd) {
        return GetTypeNameOf(sd, ZrTypeText<T>());
    }
    static const char* GetTypeNameOf(AutoSaveDataStruct& sd, const char* typeText);

    // Registers a value: new id in [0], [1] member, [2] class, [3] type text.
    static unsigned RegisterValue(AutoSaveDataStruct& sd, CHashOpt& store, const char* memberName,
                                  const char* className, const char* typeText);
    // 1 and the id when the loaded store holds (class, type, member).
    static int GetVarIDFromClassNameAndVarName(AutoSaveDataStruct& sd, CHashOpt& store, const char* className,
                                               const char* typeName, const char* memberName, unsigned& id);

    // Value operations (one template for the member types of the table).
    template <class T>
    unsigned SaveDataToHashOpt(AutoSaveDataStruct& sd, CHashOpt& store, T& value, const char* memberName,
                               const char* className);
    template <class T>
    int LoadDataFromHashOpt(AutoSaveDataStruct& sd, CHashOpt& store, T& value, const char* memberName,
                            const char* className, int bMustExist);

protected:
    void PreSaveAllClassParameterToHashOpt(AutoSaveDataStruct& sd, CHashOpt& store);
    // One load attempt: 1 finished, 0 repeat (the mapping changed).
    int LoadAllClassParameterFromHashOpt_Sub(AutoSaveDataStruct& sd, CBuffer* pBuf, const WCHAR* path, int nOption,
                                             const char* pPrefix);
    // Builds [15]-[17] of a loaded store; 0 when the store is refused.
    static int PreTreatOfLoadData(CHashOpt& store);
    // The questions after an attempt with missing members: 1 finished, 0 repeat.
    int MatchMissingMembers(AutoSaveDataStruct& sd, CHashOpt& store);

private:
    // A list of records: "key[-1]" names the element class (no value), then
    // each element i is a nested record "key[i]" with its members under that prefix.
    template <class T>
    void SaveRecordList(AutoSaveDataStruct& sd, CHashOpt& store, CMyArray<T>& value, const char* memberName,
                        const char* className, const char* pPrefix);
    // Rebuilds the list from the elements the file holds; a list the file
    // lacks stays as it was (0).
    template <class T>
    int LoadRecordList(AutoSaveDataStruct& sd, CHashOpt& store, CMyArray<T>& value, const char* memberName,
                       const char* className, const char* pPrefix);
    // A smart-pointer member: registered under T's class text; the object's
    // own listing leaves its most-derived class at [6][id] (the back link),
    // so a load makes that class again (asking the user when it is no longer
    // registered). An empty pointer saves nothing.
    template <class T, int N>
    void SaveSmartMember(AutoSaveDataStruct& sd, CHashOpt& store, CSmartPointer<T, N>& value, const char* memberName,
                         const char* className, const char* pPrefix);
    template <class T, int N>
    int LoadSmartMember(AutoSaveDataStruct& sd, CHashOpt& store, CSmartPointer<T, N>& value, const char* memberName,
                        const char* className, const char* pPrefix);
    // The class stored at [6][id] made again: a registered class derived from
    // the member's, or the user's choice; null when cancelled.
    CDynamicClassCreatorObject* CreateStoredClass(CHashOpt& store, unsigned id, const char* memberClass,
                                                  bool (*fits)(CDynamicClassCreatorObject*));
    template <class T>
    void LoadArray(AutoSaveDataStruct& sd, CHashOpt& store, CMyArray<T>& value, const char* memberName,
                   const char* className, const char* pPrefix);
    // Marker [13] and the declaration [9]-[12].
    static void DeclareMember(AutoSaveDataStruct& sd, CHashOpt& store, const char* memberName, const char* typeText,
                              const char* className);
    // Records a request ([20]-[25]) once per (class, type, member).
    static void RecordRequest(AutoSaveDataStruct& sd, CHashOpt& store, const char* memberName, const char* typeText,
                              const char* className, int found);
    // Applies [29] and [26]: the class and member names to read.
    static void MapNames(AutoSaveDataStruct& sd, const char* typeText, std::string& className, std::string& memberName);
    // Value records: slot 4 (numbers) or 5 (texts, buffers, stores).
    static void WriteValue(CHashOpt& store, int slot, unsigned id, const void* data, size_t n);
    // The record of slot at id: its length, -1 when absent (traced).
    static int FindValue(CHashOpt& store, int slot, unsigned id, const unsigned char*& data);
    static int ReadText(CHashOpt& store, unsigned id, CMyStringW& text);
};

ZR_DECLARE_CLASS_TEXT("class CAutoSaveClassData", CAutoSaveClassData)

// ---- Templates ----

namespace zr_autosave_detail {
template <class T>
constexpr bool kNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;
template <class T>
constexpr bool kText = std::is_same_v<T, CString> || std::is_same_v<T, CMyStringW> || std::is_same_v<T, CAutoSaveStringW>;
template <class T>
constexpr bool kNested = std::is_base_of_v<CAutoSaveClassData, T>;
template <class T>
struct IsSmart : std::false_type {
    typedef void Element;
};
template <class T, int N>
struct IsSmart<CSmartPointer<T, N>> : std::true_type {
    typedef T Element;
};
template <class T>
struct IsArray : std::false_type {
    typedef void Element;
};
template <class T>
struct IsArray<CMyArray<T>> : std::true_type {
    typedef T Element;
};
inline std::string Join(const char* prefix, const char* name) { return std::string(prefix ? prefix : "") + name; }
}  // namespace zr_autosave_detail

template <class T>
void CAutoSaveClassData::SaveMember(AutoSaveDataStruct& sd, CHashOpt& store, T& value, const char* memberName,
                                    const char* className, const char* pPrefix) {
    using namespace zr_autosave_detail;
    if constexpr (IsSmart<T>::value) {
        SaveSmartMember(sd, store, value, memberName, className, pPrefix);
    } else if constexpr (IsArray<T>::value && kNested<typename IsArray<T>::Element>) {
        SaveRecordList(sd, store, value, memberName, className, pPrefix);
    } else if constexpr (IsArray<T>::value) {
        for (int i = 0; i < value.GetSize(); ++i) {
            const std::string element = std::string(memberName) + "[" + std::to_string(i) + "]";
            SaveMember(sd, store, value[i], element.c_str(), className, pPrefix);
        }
    } else {
        const std::string type = GetTypeName<T>(sd);
        DeclareMember(sd, store, memberName, type.c_str(), className);
        SaveDataToHashOpt(sd, store, value, Join(pPrefix, memberName).c_str(), className);
    }
}

template <class T>
int CAutoSaveClassData::LoadMember(AutoSaveDataStruct& sd, CHashOpt& store, T& value, const char* memberName,
                                   const char* className, const char* pPrefix) {
    using namespace zr_autosave_detail;
    if constexpr (IsSmart<T>::value) {
        return LoadSmartMember(sd, store, value, memberName, className, pPrefix);
    } else if constexpr (IsArray<T>::value && kNested<typename IsArray<T>::Element>) {
        return LoadRecordList(sd, store, value, memberName, className, pPrefix);
    } else if constexpr (IsArray<T>::value) {
        LoadArray(sd, store, value, memberName, className, pPrefix);
        return 1;
    } else {
        const std::string type = GetTypeName<T>(sd);
        std::string cls = className, member = memberName;
        MapNames(sd, type.c_str(), cls, member);
        const int found = LoadDataFromHashOpt(sd, store, value, Join(pPrefix, member.c_str()).c_str(), cls.c_str(), 0);
        RecordRequest(sd, store, member.c_str(), type.c_str(), cls.c_str(), found);
        return found;
    }
}

template <class T>
void CAutoSaveClassData::LoadArray(AutoSaveDataStruct& sd, CHashOpt& store, CMyArray<T>& value, const char* memberName,
                                   const char* className, const char* pPrefix) {
    // Element 0 is the array's request; an array whose element 0 the file
    // lacks keeps its elements. Present: the array is rebuilt from the
    // elements the file holds, up to the first missing index.
    T first{};
    if (!LoadMember(sd, store, first, (std::string(memberName) + "[0]").c_str(), className, pPrefix)) return;
    CMyArray<T> read;
    read.Add(first);
    const std::string type = GetTypeName<T>(sd);
    for (int i = 1; i <= store.GetRecordCount(); ++i) {
        std::string cls = className, member = std::string(memberName) + "[" + std::to_string(i) + "]";
        MapNames(sd, type.c_str(), cls, member);
        T element{};
        if (!LoadDataFromHashOpt(sd, store, element, zr_autosave_detail::Join(pPrefix, member.c_str()).c_str(),
                                 cls.c_str(), 0))
            break;
        read.Add(element);
    }
    value = read;
}

template <class T, int N>
void CAutoSaveClassData::SaveSmartMember(AutoSaveDataStruct& sd, CHashOpt& store, CSmartPointer<T, N>& value,
                                         const char* memberName, const char* className, const char* pPrefix) {
    if (value == 0) return;
    const std::string type = GetTypeName<T>(sd);
    DeclareMember(sd, store, memberName, type.c_str(), className);
    const std::string key = zr_autosave_detail::Join(pPrefix, memberName);
    sd.m_nBackLinkVarID = RegisterValue(sd, store, key.c_str(), className, type.c_str());
    sd.m_bBackLinkPending = 1;
    value->OptSaveAndLoadDataStore(sd, store, 1, key.c_str());
    sd.m_bBackLinkPending = 0;  // a listing that did not take the back link leaves none behind
}

template <class T, int N>
int CAutoSaveClassData::LoadSmartMember(AutoSaveDataStruct& sd, CHashOpt& store, CSmartPointer<T, N>& value,
                                        const char* memberName, const char* className, const char* pPrefix) {
    const std::string type = GetTypeName<T>(sd);
    std::string cls = className, member = memberName;
    MapNames(sd, type.c_str(), cls, member);
    const std::string key = zr_autosave_detail::Join(pPrefix, member.c_str());
    unsigned id = 0;
    const int found = GetVarIDFromClassNameAndVarName(sd, store, cls.c_str(), type.c_str(), key.c_str(), id);
    RecordRequest(sd, store, member.c_str(), type.c_str(), cls.c_str(), found);
    if (!found) return 0;
    CDynamicClassCreatorObject* made = CreateStoredClass(
        store, id, ZrClassText<T>::Get(), [](CDynamicClassCreatorObject* o) { return dynamic_cast<T*>(o) != nullptr; });
    if (made == nullptr) return 0;  // cancelled: the member keeps its object
    T* object = dynamic_cast<T*>(made);
    object->OptSaveAndLoadDataStore(sd, store, 0, key.c_str());
    value.LoadFromOutsidePointer(object, 1, 0);
    return 1;
}

template <class T>
void CAutoSaveClassData::SaveRecordList(AutoSaveDataStruct& sd, CHashOpt& store, CMyArray<T>& value,
                                        const char* memberName, const char* className, const char* pPrefix) {
    const std::string type = GetTypeName<T>(sd);
    const std::string key = zr_autosave_detail::Join(pPrefix, memberName);
    const std::string head = std::string(memberName) + "[-1]";
    DeclareMember(sd, store, head.c_str(), type.c_str(), className);
    RegisterValue(sd, store, (key + "[-1]").c_str(), className, type.c_str());
    for (int i = 0; i < value.GetSize(); ++i)
        SaveDataToHashOpt(sd, store, value[i], (key + "[" + std::to_string(i) + "]").c_str(), className);
}

template <class T>
int CAutoSaveClassData::LoadRecordList(AutoSaveDataStruct& sd, CHashOpt& store, CMyArray<T>& value,
                                       const char* memberName, const char* className, const char* pPrefix) {
    const std::string type = GetTypeName<T>(sd);
    std::string cls = className, member = std::string(memberName) + "[-1]";
    MapNames(sd, type.c_str(), cls, member);
    unsigned id = 0;
    const std::string key = zr_autosave_detail::Join(pPrefix, member.substr(0, member.size() - 4).c_str());
    const int found = GetVarIDFromClassNameAndVarName(sd, store, cls.c_str(), type.c_str(), (key + "[-1]").c_str(), id);
    RecordRequest(sd, store, member.c_str(), type.c_str(), cls.c_str(), found);
    if (!found) return 0;
    CMyArray<T> read;
    for (int i = 0; i <= store.GetRecordCount(); ++i) {
        const std::string element = key + "[" + std::to_string(i) + "]";
        if (!GetVarIDFromClassNameAndVarName(sd, store, cls.c_str(), type.c_str(), element.c_str(), id)) break;
        read.SetArraySize(i + 1);
        read[i].OptSaveAndLoadDataStore(sd, store, 0, element.c_str());
    }
    value = read;
    return 1;
}

template <class T>
unsigned CAutoSaveClassData::SaveDataToHashOpt(AutoSaveDataStruct& sd, CHashOpt& store, T& value,
                                               const char* memberName, const char* className) {
    using namespace zr_autosave_detail;
    const std::string type = GetTypeName<T>(sd);
    const unsigned id = RegisterValue(sd, store, memberName, className, type.c_str());
    if constexpr (kNumber<T>) {
        WriteValue(store, 4, id, &value, sizeof(T));
    } else if constexpr (kText<T>) {
        const CMyStringW text(value);
        WriteValue(store, 5, id, text.GetBuffer(), 2 * (static_cast<size_t>(text.GetLength()) + 1));
    } else if constexpr (std::is_same_v<T, CBuffer>) {
        WriteValue(store, 5, id, value.GetBuffer(), static_cast<size_t>(value.GetLogicalBufferSize()));
    } else if constexpr (std::is_same_v<T, CHashOpt>) {
        CBuffer blob;
        value.SaveToMem(blob);
        WriteValue(store, 5, id, blob.GetBuffer(), static_cast<size_t>(blob.GetLogicalBufferSize()));
    } else {
        static_assert(kNested<T>, "a member type without a stored form");
        value.OptSaveAndLoadDataStore(sd, store, 1, memberName);
    }
    return id;
}

template <class T>
int CAutoSaveClassData::LoadDataFromHashOpt(AutoSaveDataStruct& sd, CHashOpt& store, T& value, const char* memberName,
                                            const char* className, int bMustExist) {
    using namespace zr_autosave_detail;
    const std::string type = GetTypeName<T>(sd);
    unsigned id = 0;
    int found = GetVarIDFromClassNameAndVarName(sd, store, className, type.c_str(), memberName, id);
    if (found) {
        const unsigned char* data = nullptr;
        if constexpr (kNumber<T>) {
            found = FindValue(store, 4, id, data) == static_cast<int>(sizeof(T));
            if (found) std::memcpy(&value, data, sizeof(T));
        } else if constexpr (kText<T>) {
            CMyStringW text;
            found = ReadText(store, id, text);
            if (found) value = text.GetBuffer();
        } else if constexpr (std::is_same_v<T, CBuffer>) {
            const int n = FindValue(store, 5, id, data);
            found = n >= 0;
            if (found) value.SetBuffer(data, static_cast<ULONGLONG>(n));
        } else if constexpr (std::is_same_v<T, CHashOpt>) {
            const int n = FindValue(store, 5, id, data);
            CBuffer blob;
            if (n >= 0) blob.SetBuffer(data, static_cast<ULONGLONG>(n));
            found = n >= 0 && value.LoadFromMem(blob);
        } else {
            static_assert(kNested<T>, "a member type without a stored form");
            value.OptSaveAndLoadDataStore(sd, store, 0, memberName);
        }
    }
    MY_ASSERT(found || bMustExist != 1, "a class-data member that must exist is missing");
    return found;
}
