// CAutoSaveClassData2: classes that save and restore their members with one
// listing, keyed by areas, into one hash store written as a file or a
// memory blob (the blob is also a wire format: message 66 of the client
// protocol carries one).
//
// A derived class overrides OptSaveAndLoadDataStore and lists its members:
//
//   void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override {
//       BeginListing(d);
//       ProcessNamedData("m_fPeriod", m_fPeriod, d);
//       ProcessNamedData("m_cList", m_cList, d);   // CMyArray of listed classes
//       EndListing(d);
//       CAutoSaveClassData2::OptSaveAndLoadDataStore(d);  // the base class's listing last
//   }
//
// and declares its class text with ZR_DECLARE_CLASS_TEXT. The same listing
// saves and loads: members are keyed by the area of their class path (the
// most-derived class text, array scopes and element indexes) and by their
// name text, so members may be added, removed or reordered without breaking
// older files: a missing record leaves its member as it was, records nobody
// asks for are ignored. Store layout: docs/arch/persist.md, "Area-keyed
// class data".
//
// Loading refuses what does not fit its member (another type text, a wrong
// record kind or length, a negative or impossible count): that member keeps
// its value, one trace line names the key and the reason, and the load goes
// on. Two scalar members with one key in one save are a program error
// (message box, then the assertion report).
//
// Thread safety: a run works on its own context on the caller's thread.
#pragma once

#include <cstring>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/persist/dynamicclass.h"
#include "basekit/persist/membertexts.h"
#include "basekit/hashstore/hashobject.h"
#include "basekit/hashstore/hashopt.h"
#include "platform/win/cstring.h"

// The working context of one save or load run.
class CAutoSaveClassData_Data {
public:
    CAutoSaveClassData_Data() = default;
    CAutoSaveClassData_Data(const CAutoSaveClassData_Data&) = default;
    CAutoSaveClassData_Data& operator=(const CAutoSaveClassData_Data&) = default;
    ~CAutoSaveClassData_Data() = default;

    // The area id of the current class path (m_cClassNameList with
    // m_cIndexList): the stored one, or a new one from the area allocator.
    int GetAreaIDFrom_OptSaveFunctionCallInClassNameList();

    int m_nLoadMode = 0;                             // 1 loading, 0 saving
    CHashObject_String m_cVarName;                   // scratch member name text
    CMyArray<int> m_cAreaIDList;                     // top: current area
    CMyArray<int> m_cIndexList;                      // top: current element index
    CMyArray<CHashObject_String> m_cClassNameList;   // the area path
    CMyArray<CHashObject_String> m_cVarNameList;     // top: current member name
    CHashOpt m_cSaveHash;                            // the store written or read
    CHashOpt m_cStrIDHash;                           // saving: type text -> text id
    int m_nNextStrID = 0;                            // next type-text id
    // Saving over the store a file held (1): the records there are replaced
    // where the listing writes its own and kept elsewhere; m_cWrittenHash
    // then holds the member keys this run wrote (its duplicate check).
    int m_nOverStored = 0;
    CHashOpt m_cWrittenHash;
};

class CAutoSaveClassData2 : public CDynamicClassCreatorObject {
public:
    CAutoSaveClassData2() = default;
    CAutoSaveClassData2(const CAutoSaveClassData2& other) : CDynamicClassCreatorObject(other) {}
    CAutoSaveClassData2& operator=(const CAutoSaveClassData2& other) {
        CDynamicClassCreatorObject::operator=(other);
        return *this;
    }
    ~CAutoSaveClassData2() override = default;

    // The member listing (see the header comment); this base lists nothing.
    virtual void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d);

    // flag 1: path is relative to the program's folder; else used unchanged.
    // Saving writes through a ".tmp" file; loading a missing or unreadable
    // file leaves every member as it was. The load returns 1 when the file
    // was read, 0 when it is missing or was refused.
    void SaveAllClassParameterToHashOpt(const WCHAR* path, int flag);
    int LoadAllClassParameterFromHashOpt(const WCHAR* path, int flag);
    // Saves over the store the file holds: the records this listing writes
    // are replaced, every other one stays (the members and areas a later
    // program lists and this one does not, the elements past a shorter
    // array), so a later program still finds what it stored. A file that is
    // missing or does not read is written as SaveAllClassParameterToHashOpt
    // writes it.
    void SaveAllClassParameterOverHashOpt(const WCHAR* path, int flag);
    // The same with a memory blob (the hash-store image).
    void SaveAllClassParameterToHashOptInMem(CBuffer& blob);
    void LoadAllClassParameterFromHashOptInMem(CBuffer& blob);

    // ---- Listing steps ----
    // Pushes this object's most-derived class text and its area (and the
    // outermost index 0). The class must have a declared class text.
    void BeginListing(CAutoSaveClassData_Data& d);
    // Pops what BeginListing pushed.
    static void EndListing(CAutoSaveClassData_Data& d);
    // Sets the member name text, runs ProcessData for member, pops the name.
    template <class T>
    void ProcessNamedData(const char* name, T& member, CAutoSaveClassData_Data& d) {
        d.m_cVarName = name;
        d.m_cVarNameList.Add(d.m_cVarName);
        ProcessData(member, d);
        d.m_cVarNameList.DelEndData();
    }

    // One step per member type (the key is the current area, member name and index).
    void ProcessData(char& v, CAutoSaveClassData_Data& d) { ProcessData_Atom(v, d); }
    void ProcessData(unsigned char& v, CAutoSaveClassData_Data& d) { ProcessData_Atom(v, d); }
    void ProcessData(short& v, CAutoSaveClassData_Data& d) { ProcessData_Atom(v, d); }
    void ProcessData(unsigned short& v, CAutoSaveClassData_Data& d) { ProcessData_Atom(v, d); }
    void ProcessData(int& v, CAutoSaveClassData_Data& d) { ProcessData_Atom(v, d); }
    void ProcessData(unsigned int& v, CAutoSaveClassData_Data& d) { ProcessData_Atom(v, d); }
    void ProcessData(__int64& v, CAutoSaveClassData_Data& d) { ProcessData_Atom(v, d); }
    void ProcessData(unsigned long& v, CAutoSaveClassData_Data& d) { ProcessData_Atom(v, d); }
    void ProcessData(float& v, CAutoSaveClassData_Data& d) { ProcessData_Atom(v, d); }
    void ProcessData(double& v, CAutoSaveClassData_Data& d) { ProcessData_Atom(v, d); }
    void ProcessData(CString& v, CAutoSaveClassData_Data& d);
    void ProcessData(CMyStringW& v, CAutoSaveClassData_Data& d);
    void ProcessData(CBuffer& v, CAutoSaveClassData_Data& d);
    void ProcessData(CHashOpt& v, CAutoSaveClassData_Data& d);
    // Arrays of listed classes (elements derive from CAutoSaveClassData2).
    template <class T>
    void ProcessData(CMyArray<T>& member, CAutoSaveClassData_Data& d);

    // The id of a type text in this run (new ids from 0 in order of first use).
    int SaveStrToSaveHash(const char* text, CAutoSaveClassData_Data& d);
    // The type text of id, or null when the store has none.
    CHashObject_String* LoadStrFromSaveHash(int id, CAutoSaveClassData_Data& d);

protected:
    template <class T>
    void ProcessData_Atom(T& value, CAutoSaveClassData_Data& d) {
        ProcessScalar(&value, sizeof(T), ZrTypeText<T>(), d);
    }
    void ProcessScalar(void* value, int width, const char* typeText, CAutoSaveClassData_Data& d);
    // Save: writes {kind, n, bytes} as the buffer object at the member key.
    // Load: the payload of a buffer object {kind, ...} at the member key;
    // 1 found and well-formed (kind matches, size >= 8), 0 absent, -1 refused.
    static void SaveKindBuffer(CAutoSaveClassData_Data& d, int kind, int n, const void* bytes, int byteCount);
    static int LoadKindBuffer(CAutoSaveClassData_Data& d, int kind, const unsigned char*& payload, int& size,
                              const char* typeText);
    // Load: the n bytes of a {2, n, bytes} record at the member key; 1 found
    // and well-formed, 0 absent or refused.
    static int LoadBytesRecord(CAutoSaveClassData_Data& d, const unsigned char*& bytes, int& n, const char* typeText);
    // Array header; returns the count to process (-1: leave the array alone).
    int ProcessArrayHeader(int count, const char* arrayTypeText, CAutoSaveClassData_Data& d);
    static void PushArrayScope(CAutoSaveClassData_Data& d);
    static void PopArrayScope(CAutoSaveClassData_Data& d);
    static void BeginElement(CAutoSaveClassData_Data& d, int index);
    static void EndElement(CAutoSaveClassData_Data& d);
};

ZR_DECLARE_CLASS_TEXT("class CAutoSaveClassData2", CAutoSaveClassData2)

template <class T>
void CAutoSaveClassData2::ProcessData(CMyArray<T>& member, CAutoSaveClassData_Data& d) {
    static_assert(std::is_base_of_v<CAutoSaveClassData2, T>, "array elements must be listed classes");
    const int count = ProcessArrayHeader(member.GetSize(), ZrTypeText<CMyArray<T>>(), d);
    if (count < 0) return;
    if (d.m_nLoadMode == 1) member.SetArraySize(count);
    PushArrayScope(d);
    for (int i = 0; i < count; ++i) {
        BeginElement(d, i);
        member[i].OptSaveAndLoadDataStore(d);
        EndElement(d);
    }
    PopArrayScope(d);
}
