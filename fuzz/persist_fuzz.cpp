// libFuzzer target: area-keyed and name-keyed class data load any blob (a settings file,
// message 66 from a peer) through a listing without a report, a crash or an
// out-of-range access. The blob's head is made consistent so the bytes reach
// the records and the listing. Build and run: FUZZ_TARGET=persist fuzz/run.sh
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "basekit/buffers/buffer.h"
#include "basekit/hashstore/hashblobhead_testhelper.h"
#include "basekit/persist/autosaveclassdata.h"
#include "basekit/persist/autosaveclassdata2.h"
#include "fuzz/quietboxes.h"

class FuzzAtom : public CAutoSaveClassData2 {
public:
    CString m_cPathStr;
    CBuffer m_cFileContentBuffer;
    double m_fValue = 0;
    CHashOpt m_cNested;
    void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override {
        BeginListing(d);
        ProcessNamedData("m_cPathStr", m_cPathStr, d);
        ProcessNamedData("m_cFileContentBuffer", m_cFileContentBuffer, d);
        ProcessNamedData("m_fValue", m_fValue, d);
        ProcessNamedData("m_cNested", m_cNested, d);
        EndListing(d);
    }
};
ZR_DECLARE_CLASS_TEXT("class FuzzAtom", FuzzAtom)

class FuzzList : public CAutoSaveClassData2 {
public:
    CMyArray<FuzzAtom> m_cContentList;
    int m_nCount = 0;
    CMyStringW m_strName;
    void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override {
        BeginListing(d);
        ProcessNamedData("m_nCount", m_nCount, d);
        ProcessNamedData("m_strName", m_strName, d);
        ProcessNamedData("m_cContentList", m_cContentList, d);
        EndListing(d);
    }
};
ZR_DECLARE_CLASS_TEXT("class FuzzList", FuzzList)

// The same bytes through the name-keyed class data (a ".zrcfg" file).
class FuzzNamed : public CAutoSaveClassData {
public:
    int m_nAxis = 0;
    double m_fSpeed = 0;
    CMyStringW m_strName;
    CBuffer m_cBytes;
    CMyArray<int> m_cList;
    CHashOpt m_cStore;
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        CheckAndSaveBackLinkClassTypeOfCSmartPointerClassSave(sd, store, "class FuzzNamed");
        ProcessMember(sd, store, nMode, m_nAxis, "m_nAxis", "class FuzzNamed", pPrefix);
        ProcessMember(sd, store, nMode, m_fSpeed, "m_fSpeed", "class FuzzNamed", pPrefix);
        ProcessMember(sd, store, nMode, m_strName, "m_strName", "class FuzzNamed", pPrefix);
        ProcessMember(sd, store, nMode, m_cBytes, "m_cBytes", "class FuzzNamed", pPrefix);
        ProcessMember(sd, store, nMode, m_cList, "m_cList", "class FuzzNamed", pPrefix);
        ProcessMember(sd, store, nMode, m_cStore, "m_cStore", "class FuzzNamed", pPrefix);
    }
};
ZR_DECLARE_CLASS_TEXT("class FuzzNamed", FuzzNamed)

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    AnswerMessageBoxesQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBuffer blob;
    blob.SetBuffer(data, size);
    if (size >= 20 && (data[0] & 1)) MakeHashBlobHeadConsistent(blob.GetBuffer(), size);
    FuzzList list;
    list.LoadAllClassParameterFromHashOptInMem(blob);
    FuzzNamed named;  // no hook installed: every question is answered Cancel
    named.LoadAllClassParameterFromHashOpt(blob);
    return 0;
}
