// The pushed file list; see filepathcontent.h.
#include "protocol/record/filepathcontent.h"

void CFilePathContentStructAtom::OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) {
    BeginListing(d);
    // The key strings repeat the member names by hand, so renaming a member leaves its key alone,
    // while editing a string changes the name the data is listed and looked up under.
    ProcessNamedData("m_cPathStr", m_cPathStr, d);
    ProcessNamedData("m_cFileContentBuffer", m_cFileContentBuffer, d);
    EndListing(d);
    CAutoSaveClassData2::OptSaveAndLoadDataStore(d);
}

void CFilePathContentStruct::OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) {
    BeginListing(d);
    ProcessNamedData("m_cContentList", m_cContentList, d);
    EndListing(d);
    CAutoSaveClassData2::OptSaveAndLoadDataStore(d);
}
