#include "basekit/persist/autosaveclassdata.h"

void CAutoSaveClassData::OptSaveAndLoadDataStore(AutoSaveDataStruct&, CHashOpt&, int, const char*) {}
