#include "axisplus/motionlib/keypoint_table.h"

#include <string>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

// ---- CMutilAxisPosition ----

int CMutilAxisPosition::GetAxisCount() const {
    MY_ASSERT(nAxisName.GetSize() == fAxisKeyPos.GetSize() && nAxisName.GetSize() == nAxisKeyPointFlag.GetSize());
    return nAxisName.GetSize();
}

int CMutilAxisPosition::GetKeyPointCount() const {
    const int n = GetAxisCount();
    if (n <= 0) return 0;
    const int c = fAxisKeyPos[0].GetSize();
    for (int i = 0; i < n; ++i) {
        MY_ASSERT(fAxisKeyPos[i].GetSize() == c);
        MY_ASSERT(nAxisKeyPointFlag[i].GetSize() == fAxisKeyPos[i].GetSize());
    }
    return c;
}

int CMutilAxisPosition::AddAxis(CString name) {
    for (int i = 0; i < nAxisName.GetSize(); ++i)
        if (nAxisName[i] == name) return 0;
    const int c = GetKeyPointCount();
    const int n = GetAxisCount();
    nAxisName.Add(name);
    fAxisKeyPos.SetArraySize(n + 1);
    nAxisKeyPointFlag.SetArraySize(n + 1);
    MY_ASSERT(fAxisKeyPos.GetSize() == n + 1 && nAxisKeyPointFlag.GetSize() == n + 1);
    fAxisKeyPos[n].SetArraySize(c);
    fAxisKeyPos[n].Fill(0.0);
    nAxisKeyPointFlag[n].SetArraySize(c);
    nAxisKeyPointFlag[n].Fill(0);
    return 1;
}

int CMutilAxisPosition::RemoveAxis(int iAxis) {
    const int n = GetAxisCount();
    MY_ASSERT(iAxis >= 0 && iAxis < n);
    nAxisName.RemoveData(iAxis, 1);
    fAxisKeyPos.RemoveData(iAxis, 1);
    nAxisKeyPointFlag.RemoveData(iAxis, 1);
    MY_ASSERT(fAxisKeyPos.GetSize() == n - 1 && nAxisKeyPointFlag.GetSize() == n - 1);
    return 1;
}

const CString& CMutilAxisPosition::GetAxisName(int iAxis) const {
    MY_ASSERT(iAxis >= 0 && iAxis < GetAxisCount());
    return nAxisName[iAxis];
}

void CMutilAxisPosition::SetAxisName(int iAxis, const CString& name) {
    MY_ASSERT(iAxis >= 0 && iAxis < GetAxisCount());
    nAxisName[iAxis] = name;
}

void CMutilAxisPosition::RemoveAll() {
    nAxisName.ReleaseMem();
    fAxisKeyPos.ReleaseMem();
    nAxisKeyPointFlag.ReleaseMem();
}

void CMutilAxisPosition::RemoveKeyPointOnly() {
    for (int i = 0; i < fAxisKeyPos.GetSize(); ++i) fAxisKeyPos[i].ReleaseMem();
    for (int i = 0; i < nAxisKeyPointFlag.GetSize(); ++i) nAxisKeyPointFlag[i].ReleaseMem();
}

int CMutilAxisPosition::AddKeyPoint(CMyArray<double>& pos, const CMyArray<int>& flags) {
    const int n = GetAxisCount();
    MY_ASSERT(pos.GetSize() == n && flags.GetSize() == n);
    for (int i = 0; i < n; ++i) {
        fAxisKeyPos[i].Add(pos[i]);
        nAxisKeyPointFlag[i].Add(flags[i]);
    }
    return 1;
}

int CMutilAxisPosition::InsertKeyPoint(int iKey, const CMyArray<double>& pos, const CMyArray<int>& flags) {
    const int n = GetAxisCount();
    MY_ASSERT(pos.GetSize() == n && flags.GetSize() == n);
    MY_ASSERT(iKey >= 0 && iKey < GetKeyPointCount());
    for (int i = 0; i < n; ++i) {
        fAxisKeyPos[i].InsertData(pos[i], iKey);
        nAxisKeyPointFlag[i].InsertData(flags[i], iKey);
    }
    return 1;
}

int CMutilAxisPosition::RemoveKeyPoint(int iStart, int nCount) {
    const int c = GetKeyPointCount();
    MY_ASSERT(iStart >= 0 && iStart < c);
    // Compared without forming iStart + nCount, which a huge count overflows.
    MY_ASSERT(nCount >= 0 && nCount <= c - iStart);
    for (int i = 0; i < GetAxisCount(); ++i) {
        fAxisKeyPos[i].RemoveData(iStart, nCount);
        nAxisKeyPointFlag[i].RemoveData(iStart, nCount);
    }
    return 1;
}

int CMutilAxisPosition::SetKeyPointCount(int n) {
    if (n < 0 || GetAxisCount() == 0) return 0;
    const int c = GetKeyPointCount();
    for (int i = 0; i < GetAxisCount(); ++i) {
        fAxisKeyPos[i].SetArraySize(n);
        nAxisKeyPointFlag[i].SetArraySize(n);
        for (int k = c; k < n; ++k) {
            fAxisKeyPos[i][k] = 0.0;
            nAxisKeyPointFlag[i][k] = 0;
        }
    }
    return 1;
}

int CMutilAxisPosition::ReOrderKeyPoint(const CMyArray<int>& order) {
    MY_ASSERT(order.GetSize() == GetKeyPointCount());
    for (int i = 0; i < GetAxisCount(); ++i) {
        fAxisKeyPos[i].ReOrderArray(order);
        nAxisKeyPointFlag[i].ReOrderArray(order);
    }
    return 1;
}

int CMutilAxisPosition::GetKeyPoint(int iKey, const CMyArray<int>& axes, CMyArray<double>& pos,
                                    CMyArray<int>& flags) const {
    if (!HasKeyPoints()) return 0;
    MY_ASSERT(iKey >= 0 && iKey < GetKeyPointCount());
    const int n = GetAxisCount();
    for (int j = 0; j < axes.GetSize(); ++j) MY_ASSERT(axes[j] >= 0 && axes[j] < n);
    pos.SetArraySize(axes.GetSize());
    flags.SetArraySize(axes.GetSize());
    for (int j = 0; j < axes.GetSize(); ++j) {
        pos[j] = fAxisKeyPos[axes[j]][iKey];
        flags[j] = nAxisKeyPointFlag[axes[j]][iKey];
    }
    return 1;
}

int CMutilAxisPosition::GetKeyPoint(int iKey, int iAxis, double& pos, int& flag) const {
    if (!HasKeyPoints()) return 0;
    MY_ASSERT(iKey >= 0 && iKey < GetKeyPointCount());
    if (iAxis < 0 || iAxis >= GetAxisCount()) return 0;
    pos = fAxisKeyPos[iAxis][iKey];
    flag = nAxisKeyPointFlag[iAxis][iKey];
    return 1;
}

int CMutilAxisPosition::GetKeyPoint(int iKey, CMyArray<double>& pos, CMyArray<int>& flags) const {
    if (!HasKeyPoints()) return 0;
    MY_ASSERT(iKey >= 0 && iKey < GetKeyPointCount());
    CMyArray<int> all;
    for (int i = 0; i < GetAxisCount(); ++i) all.Add(i);
    return GetKeyPoint(iKey, all, pos, flags);
}

int CMutilAxisPosition::SetKeyPoint(int iKey, const CMyArray<double>& pos, const CMyArray<int>& flags) {
    if (!HasKeyPoints()) return 0;
    MY_ASSERT(iKey >= 0 && iKey < GetKeyPointCount());
    const int n = GetAxisCount();
    MY_ASSERT(pos.GetSize() == n && flags.GetSize() == n);
    for (int i = 0; i < n; ++i) {
        fAxisKeyPos[i][iKey] = pos[i];
        nAxisKeyPointFlag[i][iKey] = flags[i];
    }
    return 1;
}

int CMutilAxisPosition::SetKeyPoint(int iKey, int iAxis, double pos, int flag) {
    if (!HasKeyPoints()) return 0;
    MY_ASSERT(iKey >= 0 && iKey < GetKeyPointCount());
    MY_ASSERT(iAxis >= 0 && iAxis < GetAxisCount());
    fAxisKeyPos[iAxis][iKey] = pos;
    nAxisKeyPointFlag[iAxis][iKey] = flag;
    return 1;
}

int CMutilAxisPosition::SetKeyPointPos(int iKey, int iAxis, double pos) {
    if (!HasKeyPoints()) return 0;
    MY_ASSERT(iKey >= 0 && iKey < GetKeyPointCount());
    MY_ASSERT(iAxis >= 0 && iAxis < GetAxisCount());
    fAxisKeyPos[iAxis][iKey] = pos;
    return 1;
}

int CMutilAxisPosition::SetKeyPointFlag(int iKey, int iAxis, int flag) {
    if (!HasKeyPoints()) return 0;
    MY_ASSERT(iKey >= 0 && iKey < GetKeyPointCount());
    MY_ASSERT(iAxis >= 0 && iAxis < GetAxisCount());
    nAxisKeyPointFlag[iAxis][iKey] = flag;
    return 1;
}

double CMutilAxisPosition::GetKeyPointPos(int iKey, int iAxis) const {
    MY_ASSERT(iAxis >= 0 && iAxis < fAxisKeyPos.GetSize());
    MY_ASSERT(iKey >= 0 && iKey < fAxisKeyPos[iAxis].GetSize());
    return fAxisKeyPos[iAxis][iKey];
}

int CMutilAxisPosition::GetKeyPointFlag(int iKey, int iAxis) const {
    MY_ASSERT(iAxis >= 0 && iAxis < nAxisKeyPointFlag.GetSize());
    MY_ASSERT(iKey >= 0 && iKey < nAxisKeyPointFlag[iAxis].GetSize());
    return nAxisKeyPointFlag[iAxis][iKey];
}

CMyArray<double>& CMutilAxisPosition::GetKeyPointPos(int iAxis) {
    MY_ASSERT(iAxis >= 0 && iAxis < GetAxisCount());
    return fAxisKeyPos[iAxis];
}

CMyArray<int>& CMutilAxisPosition::GetKeyPointFlag(int iAxis) {
    MY_ASSERT(iAxis >= 0 && iAxis < GetAxisCount());
    return nAxisKeyPointFlag[iAxis];
}

const CMyArray<double>& CMutilAxisPosition::GetKeyPointPos(int iAxis) const {
    return const_cast<CMutilAxisPosition*>(this)->GetKeyPointPos(iAxis);
}

const CMyArray<int>& CMutilAxisPosition::GetKeyPointFlag(int iAxis) const {
    return const_cast<CMutilAxisPosition*>(this)->GetKeyPointFlag(iAxis);
}

void CMutilAxisPosition::GetKeyPointPos(int iAxis, CMyArray<double>& pos) { pos = GetKeyPointPos(iAxis); }
void CMutilAxisPosition::GetKeyPointFlag(int iAxis, CMyArray<int>& flags) { flags = GetKeyPointFlag(iAxis); }

namespace {

// Key-point-major columns of the selected axes (the transpose of storage).
template <class T>
void Columns(const CMyArray<CMyArray<T>>& storage, int keyPoints, int axisCount, const CMyArray<int>& axes,
             CMyArray<CMyArray<T>>& out) {
    out.SetArraySize(keyPoints);
    for (int j = 0; j < axes.GetSize(); ++j) MY_ASSERT(axes[j] >= 0 && axes[j] < axisCount);
    for (int k = 0; k < keyPoints; ++k) {
        out[k].SetArraySize(axes.GetSize());
        for (int j = 0; j < axes.GetSize(); ++j) out[k][j] = storage[axes[j]][k];
    }
}

CMyArray<int> AllAxes(int n) {
    CMyArray<int> all;
    for (int i = 0; i < n; ++i) all.Add(i);
    return all;
}

}  // namespace

void CMutilAxisPosition::GetKeyPointPos(const CMyArray<int>& axes, CMyArray<CMyArray<double>>& pos) {
    Columns(fAxisKeyPos, GetKeyPointCount(), GetAxisCount(), axes, pos);
}
void CMutilAxisPosition::GetKeyPointFlag(const CMyArray<int>& axes, CMyArray<CMyArray<int>>& flags) {
    Columns(nAxisKeyPointFlag, GetKeyPointCount(), GetAxisCount(), axes, flags);
}
void CMutilAxisPosition::GetKeyPointPos(CMyArray<CMyArray<double>>& pos) { GetKeyPointPos(AllAxes(GetAxisCount()), pos); }
void CMutilAxisPosition::GetKeyPointFlag(CMyArray<CMyArray<int>>& flags) {
    GetKeyPointFlag(AllAxes(GetAxisCount()), flags);
}

int CMutilAxisPosition::beValid() const {
    for (int i = 0; i < fAxisKeyPos.GetSize(); ++i) {
        MY_ASSERT(i < nAxisKeyPointFlag.GetSize() && fAxisKeyPos[i].GetSize() == nAxisKeyPointFlag[i].GetSize());
        if (i > 0) MY_ASSERT(fAxisKeyPos[i].GetSize() == fAxisKeyPos[0].GetSize());
    }
    return 1;
}

bool CMutilAxisPosition::operator==(const CMutilAxisPosition& other) const {
    return nAxisName == other.nAxisName && fAxisKeyPos == other.fAxisKeyPos &&
           nAxisKeyPointFlag == other.nAxisKeyPointFlag;
}

namespace {

// An array of arrays: inner array i is stored as the array "key[i]"
// ("key[i][k]" per entry). count is the number of inner arrays, taken from
// the axis names (an axis without key points stores no entry). On a load,
// clearFirst empties the inner arrays first so that they hold what the file
// holds; otherwise an inner array whose entries the file lacks stays as it is.
template <class T>
void NestedArrayStep(CAutoSaveClassData& self, AutoSaveDataStruct& sd, CHashOpt& store, int nMode,
                     CMyArray<CMyArray<T>>& value, int count, const char* key, const char* cls, const char* pPrefix,
                     bool clearFirst) {
    if (nMode != 1) {
        value.SetArraySize(count);
        if (clearFirst)
            for (int i = 0; i < count; ++i) value[i].SetArraySize(0);
    }
    for (int i = 0; i < count && i < value.GetSize(); ++i) {
        const std::string element = std::string(key) + "[" + std::to_string(i) + "]";
        self.ProcessMember(sd, store, nMode, value[i], element.c_str(), cls, pPrefix);
    }
}

}  // namespace

void CMutilAxisPosition::TableStep(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) {
    const char* cls = StoredClassText();
    ProcessMember(sd, store, nMode, nAxisName, "nAxisName", cls, pPrefix);
    NestedArrayStep(*this, sd, store, nMode, fAxisKeyPos, nAxisName.GetSize(), "fAxisKeyPos", cls, pPrefix, true);
    // The flags take the shape of the positions (a table stored without
    // flags loads with flags 0).
    nAxisKeyPointFlag.SetArraySize(fAxisKeyPos.GetSize());
    for (int i = 0; i < fAxisKeyPos.GetSize(); ++i) {
        const int old = nAxisKeyPointFlag[i].GetSize();
        nAxisKeyPointFlag[i].SetArraySize(fAxisKeyPos[i].GetSize());
        for (int k = old; k < fAxisKeyPos[i].GetSize(); ++k) nAxisKeyPointFlag[i][k] = 0;
    }
    NestedArrayStep(*this, sd, store, nMode, nAxisKeyPointFlag, nAxisName.GetSize(), "nAxisKeyPointFlag", cls,
                    pPrefix, false);
    CAutoSaveClassData::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
    if (nMode != 1 && !LoadedInStep()) {
        // A file whose arrays disagree would make the next count of the
        // table raise the report; the table is emptied instead.
        const std::string text = std::string("key-point table \"") + (pPrefix ? pPrefix : "") +
                                 "\": the stored arrays are out of step, the table is loaded empty";
        TraceLog2File(__FILE__, __LINE__, text.c_str());
        RemoveAll();
    }
}

bool CMutilAxisPosition::LoadedInStep() const {
    const int n = nAxisName.GetSize();
    if (fAxisKeyPos.GetSize() != n || nAxisKeyPointFlag.GetSize() != n) return false;
    for (int i = 0; i < n; ++i)
        if (fAxisKeyPos[i].GetSize() != fAxisKeyPos[0].GetSize() ||
            nAxisKeyPointFlag[i].GetSize() != fAxisKeyPos[i].GetSize())
            return false;
    return true;
}

void CMutilAxisPosition::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode,
                                                 const char* pPrefix) {
    CheckAndSaveBackLinkClassTypeOfCSmartPointerClassSave(sd, store, StoredClassText());
    TableStep(sd, store, nMode, pPrefix);
}

// ---- CSlaveAxisPosition ----

int CSlaveAxisPosition::AddAxis(CString name) { return CMutilAxisPosition::AddAxis(name); }

int CSlaveAxisPosition::GetAxisCount() const {
    const int n = CMutilAxisPosition::GetAxisCount();
    MY_ASSERT(bAxisIsSlave.GetSize() == n);
    return n;
}

int CSlaveAxisPosition::AddSlaveAxis(CString name) {
    const int n = GetAxisCount();
    if (AddAxis(name) != 1) return 0;
    bAxisIsSlave.Add(1);
    MY_ASSERT(bAxisIsSlave.GetSize() == n + 1);
    return 1;
}

int CSlaveAxisPosition::AddActiveAxis(CString name) {
    if (bAxisIsSlave.Find(0) != -1) return 0;  // the table has its active axis
    const int n = GetAxisCount();
    if (AddAxis(name) != 1) return 0;
    bAxisIsSlave.Add(0);
    MY_ASSERT(bAxisIsSlave.GetSize() == n + 1);
    return 1;
}

int CSlaveAxisPosition::RemoveAxis(int iAxis) {
    const int n = GetAxisCount();
    MY_ASSERT(iAxis >= 0 && iAxis < n);
    MY_ASSERT(CMutilAxisPosition::RemoveAxis(iAxis) != 0);
    bAxisIsSlave.RemoveData(iAxis, 1);
    MY_ASSERT(bAxisIsSlave.GetSize() == n - 1);
    return 1;
}

void CSlaveAxisPosition::RemoveAll() {
    bAxisIsSlave.ReleaseMem();
    CMutilAxisPosition::RemoveAll();
}

void CSlaveAxisPosition::RemoveKeyPointOnly() {
    // Key points go only together with their axes here (RemoveAll).
    MY_ASSERT(false);
}

int CSlaveAxisPosition::beValid() const {
    if (!CMutilAxisPosition::beValid()) return 0;
    return bAxisIsSlave.GetSize() == GetAxisCount() ? 1 : 0;
}

int CSlaveAxisPosition::GetAxisCountIsSlave(bool bIsSlave) const {
    int n = 0;
    for (int i = 0; i < bAxisIsSlave.GetSize(); ++i) n += bAxisIsSlave[i] == (bIsSlave ? 1 : 0) ? 1 : 0;
    return n;
}

int CSlaveAxisPosition::SortAxisPosition(int bAscending, int second, CMyArray<int>& order) {
    (void)second;  // not read
    MY_ASSERT(beValid());
    order.SetArraySize(0);
    bAxisIsSlave.FindAll(0, order);
    MY_ASSERT(order.GetSize() == 1, u"CSlaveAxisPosition: sorting needs exactly one active axis");
    CMyArray<double> active = GetKeyPointPos(order[0]);
    active.SortIndex(order);  // stable
    if (bAscending == 0) order.Reverse();
    MY_ASSERT(ReOrderKeyPoint(order));
    return 1;
}

bool CSlaveAxisPosition::operator==(const CSlaveAxisPosition& other) const {
    return bAxisIsSlave == other.bAxisIsSlave && CMutilAxisPosition::operator==(other);
}

bool CSlaveAxisPosition::LoadedInStep() const {
    return CMutilAxisPosition::LoadedInStep() && bAxisIsSlave.GetSize() == nAxisName.GetSize();
}

void CSlaveAxisPosition::OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode,
                                                 const char* pPrefix) {
    CheckAndSaveBackLinkClassTypeOfCSmartPointerClassSave(sd, store, StoredClassText());
    ProcessMember(sd, store, nMode, bAxisIsSlave, "bAxisIsSlave", StoredClassText(), pPrefix);
    TableStep(sd, store, nMode, pPrefix);
}
