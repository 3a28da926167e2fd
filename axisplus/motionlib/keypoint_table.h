// Key-point tables over named axes.
//
// CMutilAxisPosition: every key point holds one position and one integer flag
// per axis. Storage is axis-major: the axis index selects the inner array,
// the key-point index the entry in it. Invariants: the three outer arrays
// have one entry per axis; every inner array has the key-point count; a
// table without axes has no key points; names are unique when added.
//
// Two kinds of failure: ordinary refusals return 0 and change nothing (a
// duplicate name, reading or writing a key point of a table without key
// points, GetKeyPoint on an axis out of range, a negative key-point count);
// every other bad index or argument length is the caller's broken
// precondition and raises the assertion report.
//
// CSlaveAxisPosition: the same table with a kind per axis, 1 slave or 0 the
// active axis (at most one), sortable by the active axis's positions.
//
// Stored form (class-data store, under the most-derived class text):
// "bAxisIsSlave[i]" (slave table), "nAxisName[i]", "fAxisKeyPos[i][k]",
// "nAxisKeyPointFlag[i][k]". The axis count is that of the names. A loaded
// table whose arrays are out of step is emptied (with a trace line naming its
// prefix): the file is outside input and must not make the next use of the
// table end the program.
#pragma once

#include "axisplus/motionlib/class2database.h"
#include "basekit/containers/myarray.h"

class CMutilAxisPosition : public virtual CAutoSaveClassData, public CClassTypeId {
public:
    CMutilAxisPosition() = default;
    CMutilAxisPosition(const CMutilAxisPosition&) = default;
    CMutilAxisPosition& operator=(const CMutilAxisPosition&) = default;
    ~CMutilAxisPosition() override = default;

    // 1 added as the last axis (its key points 0.0 and 0), 0 when the name is
    // present (exact, case-sensitive comparison).
    virtual int AddAxis(CString name);
    virtual int RemoveAxis(int iAxis);
    // Appends one key point; pos and flags have one entry per axis.
    virtual int AddKeyPoint(CMyArray<double>& pos, const CMyArray<int>& flags);
    // Key point iKey on the selected axes (0 when the table has no key point).
    virtual int GetKeyPoint(int iKey, const CMyArray<int>& axes, CMyArray<double>& pos, CMyArray<int>& flags) const;
    // 0 when the table has no key point or iAxis is out of range.
    virtual int GetKeyPoint(int iKey, int iAxis, double& pos, int& flag) const;
    virtual int GetKeyPoint(int iKey, CMyArray<double>& pos, CMyArray<int>& flags) const;
    virtual int SetKeyPoint(int iKey, int iAxis, double pos, int flag);
    virtual int SetKeyPoint(int iKey, const CMyArray<double>& pos, const CMyArray<int>& flags);
    // Inserts before the existing key point iKey.
    virtual int InsertKeyPoint(int iKey, const CMyArray<double>& pos, const CMyArray<int>& flags);
    virtual int RemoveKeyPoint(int iStart, int nCount);
    virtual int GetAxisCount() const;
    virtual int GetKeyPointCount() const;
    // 0 when n < 0 or without axes; added key points hold 0.0 and 0.
    virtual int SetKeyPointCount(int n);
    virtual void RemoveAll();
    virtual void RemoveKeyPointOnly();
    virtual const CMyArray<CString>& GetAxisNames() const { return nAxisName; }
    virtual const CString& GetAxisName(int iAxis) const;
    virtual void SetAxisName(int iAxis, const CString& name);
    virtual void GetKeyPointFlag(CMyArray<CMyArray<int>>& flags);
    virtual void GetKeyPointFlag(int iAxis, CMyArray<int>& flags);
    // Key-point-major: row k, entry j = key point k on axis axes[j].
    virtual void GetKeyPointFlag(const CMyArray<int>& axes, CMyArray<CMyArray<int>>& flags);
    virtual CMyArray<int>& GetKeyPointFlag(int iAxis);
    virtual int GetKeyPointFlag(int iKey, int iAxis) const;
    // The read-only form of the reference (the same array).
    virtual const CMyArray<int>& GetKeyPointFlag(int iAxis) const;
    virtual int SetKeyPointFlag(int iKey, int iAxis, int flag);
    virtual void GetKeyPointPos(CMyArray<CMyArray<double>>& pos);
    virtual void GetKeyPointPos(int iAxis, CMyArray<double>& pos);
    virtual void GetKeyPointPos(const CMyArray<int>& axes, CMyArray<CMyArray<double>>& pos);
    virtual CMyArray<double>& GetKeyPointPos(int iAxis);
    virtual double GetKeyPointPos(int iKey, int iAxis) const;
    virtual const CMyArray<double>& GetKeyPointPos(int iAxis) const;
    virtual int SetKeyPointPos(int iKey, int iAxis, double pos);
    // Key point i then holds what key point order[i] held.
    virtual int ReOrderKeyPoint(const CMyArray<int>& order);
    virtual int beValid() const;

    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;
    bool operator==(const CMutilAxisPosition& other) const;

    CMyArray<CString> nAxisName;
    CMyArray<CMyArray<double>> fAxisKeyPos;
    CMyArray<CMyArray<int>> nAxisKeyPointFlag;

protected:
    const char* StoredClassText() const { return ZrDynamicClassText(typeid(*this)); }
    // The table's own keys ("nAxisName", "fAxisKeyPos", flags), with the flags
    // brought to the shape of the positions in between.
    void TableStep(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix);
    // After a load: 1 when the arrays are in step (the slave kinds too).
    virtual bool LoadedInStep() const;
    bool HasKeyPoints() const { return GetKeyPointCount() > 0; }
};

class CSlaveAxisPosition : public CMutilAxisPosition {
public:
    int AddAxis(CString name) override;
    int RemoveAxis(int iAxis) override;
    int GetAxisCount() const override;
    void RemoveAll() override;
    // Not allowed in this table: always the assertion report.
    void RemoveKeyPointOnly() override;
    int beValid() const override;
    // 1 added as a slave axis, 0 when the name is present.
    virtual int AddSlaveAxis(CString name);
    // 1 added as the active axis, 0 when the name is present or the table
    // already has its active axis.
    virtual int AddActiveAxis(CString name);
    // Sorts the key points by the active axis's positions (stable ascending;
    // bAscending 0 reverses that order); order receives the order applied.
    virtual int SortAxisPosition(int bAscending, int second, CMyArray<int>& order);

    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override;
    bool operator==(const CSlaveAxisPosition& other) const;
    CMyArray<int>& GetAxisIsSlave() { return bAxisIsSlave; }
    int GetAxisCountIsSlave(bool bIsSlave) const;

    CMyArray<int> bAxisIsSlave;  // per axis: 1 slave, 0 the active axis

protected:
    bool LoadedInStep() const override;
};

ZR_DECLARE_CLASS_TEXT("class CMutilAxisPosition", CMutilAxisPosition)
ZR_DECLARE_CLASS_TEXT("class CSlaveAxisPosition", CSlaveAxisPosition)
