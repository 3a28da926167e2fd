// The list of instruction-output files that PulseHost pushes to its client
// after a controller error (message 66): each file's full path and bytes, in
// writing order, carried as an in-memory hash-store image of
// CFilePathContentStruct. The server writes it, AxisLink reads it back; both
// use this one declaration.
#pragma once

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/persist/autosaveclassdata2.h"
#include "basekit/persist/classtext.h"
#include "platform/win/cstring.h"

// One written file: its full path and its bytes (the zero byte included).
class CFilePathContentStructAtom : public CAutoSaveClassData2 {
public:
    CString m_cPathStr;
    CBuffer m_cFileContentBuffer;
    void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override;
};

// The files of one export, in writing order.
class CFilePathContentStruct : public CAutoSaveClassData2 {
public:
    CMyArray<CFilePathContentStructAtom> m_cContentList;
    void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override;
};

ZR_DECLARE_CLASS_TEXT("class CFilePathContentStructAtom", CFilePathContentStructAtom)
ZR_DECLARE_CLASS_TEXT("class CFilePathContentStruct", CFilePathContentStruct)
