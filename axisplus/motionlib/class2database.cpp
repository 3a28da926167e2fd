/*
 * Gives configuration records their default file name, date stamp and file entry points, and
 * leaves the storing to CAutoSaveClassData. SaveToFile and LoadFromFile report an empty name,
 * resolve the path and call the inherited whole-record routines. A derived record's
 * OptSaveAndLoadDataStore handles its own members first and then calls the one here.
 */
#include "axisplus/motionlib/class2database.h"

#include "basekit/persist/autosave2table.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

constexpr const char* kUnit = "MotionLib/C_Class2DataBase";

// The library's own build date and time (this unit is built with the library).
const char* const kBuildDate = __DATE__;
const char* const kBuildTime = __TIME__;

}  // namespace

void MotionLibReport(const char* unit, int line) {
    CString text;
    text.Format(u"发生异常,请把本窗口发送给开发者.\nException Occurs,please send an image of this window to "
                u"developer.\n\n%S %S\nfile: %S\nline: %d",
                kBuildDate, kBuildTime, unit, line);
    MessageBoxW(nullptr, text.GetString(), nullptr, MB_OK);
    MY_ASSERT(false, text);
    throw CMy_Assert_Exception();  // not reached: the report throws
}

COleDateTime MotionLibBuildStamp() {
    // Parsed on the first call only; later calls return a copy of the same value.
    static const COleDateTime stamp = CAutoSave2Table::ParseBuildTime(kBuildDate, kBuildTime);
    return stamp;
}

C_Class2DataBase::C_Class2DataBase() {
    m_strFileName = CMyExecuteProc::GetCurApplicationFileName();
    m_strFileName += u".zrcfg";
}

void C_Class2DataBase::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode,
                                               const char* pPrefix) {
    if (nMode == 1) m_cDate = MotionLibBuildStamp();
    RecordClassType(sd, store);
    // The store works on a plain DATE. When it comes back unchanged, m_cDate is not rebuilt and so
    // keeps its status too.
    DATE dt = m_cDate.m_dt;
    Member(sd, store, nMode, dt, "m_cDate.m_dt", pPrefix);
    if (nMode != 1 && dt != m_cDate.m_dt) m_cDate = COleDateTime(dt);
    CAutoSaveClassData::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
}

int C_Class2DataBase::SaveToFile() {
    MOTIONLIB_CHECK(m_strFileName.GetLength() > 0, kUnit);
    // The absolute path stays local here, so a save leaves m_strFileName as the caller set it,
    // whereas a load replaces it.
    const CMyStringW path = CMyFileCopy::GetAbsPath(CMyStringW(m_strFileName));
    return SaveAllClassParameterToHashOpt(path.GetBuffer(), 0);
}

int C_Class2DataBase::LoadFromFile() {
    MOTIONLIB_CHECK(m_strFileName.GetLength() > 0, kUnit);
    m_strFileName = CMyFileCopy::GetAbsPath(CMyStringW(m_strFileName)).GetBuffer();
    LoadAllClassParameterFromHashOpt(m_strFileName.GetString(), 0);
    return 1;
}
