// CAutoSaveClassData: base of objects that save their named members into a
// hash store and restore them by (class, type, member name).
#pragma once

#include "basekit/persist/dynamicclass.h"

class CHashOpt;
struct AutoSaveDataStruct;

class CAutoSaveClassData : public CDynamicClassCreatorObject {
public:
    CAutoSaveClassData() = default;
    CAutoSaveClassData(const CAutoSaveClassData&) = default;
    CAutoSaveClassData& operator=(const CAutoSaveClassData&) = default;
    ~CAutoSaveClassData() override = default;

    // The member listing: nMode 1 saves, any other value loads; pPrefix is
    // put before every member name (null: none). This base lists nothing.
    virtual void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix);

    // 0 switches the interactive matching of missing members off.
    void LoadMismatchData(int bEnable) { m_bLoadMismatchData = bEnable; }

    int m_bLoadMismatchData = 1;
};

ZR_DECLARE_CLASS_TEXT("class CAutoSaveClassData", CAutoSaveClassData)
