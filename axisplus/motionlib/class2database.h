// C_Class2DataBase: base of the motion library's configuration records (axes,
// points, homing groups, the device configuration and its identity).
//
// A record saves and loads itself through the class-data store of ZR_BaseKit
// (CAutoSaveClassData) into one record file. Every key is stored under the
// declared class text of the most-derived record (a follow axis's
// C_Axis_Config keys under "class C_Axis_Follow") and under prefix + key, a
// nested record extending the prefix by the key of the member that holds it.
// Every record, nested ones too, stores its "m_cDate.m_dt": the build stamp of
// the library that saved it.
//
// Records never save or load on their own: a caller sets m_strFileName and
// calls SaveToFile / LoadFromFile on the outermost record. A relative name
// lies beside the program, whatever the working folder is.
//
// Save checks: a value out of its bounds is the program's own error (the
// dialogs keep values in range). It shows the motion library's report box
// and raises the assertion report (CMy_Assert_Exception) before anything of
// the record is stored, so no file is written. A load takes what the file
// holds; members whose keys the file lacks keep their values.
//
// CClassTypeId: the small second base of the key-point tables.
#pragma once

#include <typeinfo>

#include "basekit/persist/autosaveclassdata.h"
#include "basekit/persist/classtext.h"
#include "platform/win/cstring.h"
#include "platform/win/oledatetime.h"

// The motion library's report of a broken check: a message box naming the
// library's build date and time, the source unit (e.g. "MotionLib/C_Axis_Config")
// and the line, then the assertion report (throws CMy_Assert_Exception).
[[noreturn]] void MotionLibReport(const char* unit, int line);
#define MOTIONLIB_CHECK(condition, unit)                             \
    do {                                                             \
        if (!(condition)) [[unlikely]] MotionLibReport(unit, __LINE__); \
    } while (0)

// The build stamp of this library: its build date and time as a local OLE date.
COleDateTime MotionLibBuildStamp();

class C_Class2DataBase : public CAutoSaveClassData {
public:
    // m_strFileName: the program's file name + ".zrcfg"; m_cDate: zero, valid.
    C_Class2DataBase();
    C_Class2DataBase(const C_Class2DataBase&) = default;
    C_Class2DataBase& operator=(const C_Class2DataBase&) = default;
    ~C_Class2DataBase() override = default;

    // The common tail of every record's step: in save mode m_cDate takes the
    // build stamp; then the class type and "m_cDate.m_dt".
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;
    // Writes the whole record to m_strFileName (relative: beside the
    // program). Returns 1, or 0 when the file could not be written. An empty
    // name is reported (see the header) and nothing is written.
    virtual int SaveToFile();
    // Makes m_strFileName absolute, then reads the record from it. Returns 1,
    // also when the file is missing or unreadable (every member then keeps
    // its value). An empty name is reported.
    virtual int LoadFromFile();

    // The declared class text of the most-derived record.
    const char* StoredClassText() const { return ZrDynamicClassText(typeid(*this)); }

    CString m_strFileName;  // the record file; never stored
    COleDateTime m_cDate;   // build stamp of the library that last saved the record

protected:
    // The member step: value under prefix + key and this record's class text.
    template <class T>
    void Member(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, T& value, const char* key, const char* pPrefix) {
        ProcessMember(sd, store, nMode, value, key, StoredClassText(), pPrefix);
    }
    void RecordClassType(AutoSaveDataStruct& sd, CHashOpt& store) {
        CheckAndSaveBackLinkClassTypeOfCSmartPointerClassSave(sd, store, StoredClassText());
    }
};

ZR_DECLARE_CLASS_TEXT("class C_Class2DataBase", C_Class2DataBase)

// Second base of the key-point tables; nothing of it is stored.
class CClassTypeId {
public:
    CClassTypeId() : m_strTypeName(u"class CClassTypeId *") {}
    virtual ~CClassTypeId() = default;

    CString m_strTypeName;  // "class CClassTypeId *" in every instance
    int m_nTypeId = -1;
};
