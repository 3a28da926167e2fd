// The taught-action editor: a short chain of parameter dialogs that builds or
// changes one action, with the taught values read from the live controller.
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/machine/teachpos.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

namespace ex = ZR_Controler_Extend;
using CTeachVar = CTeachPosData::CTeachVar;

// Stands at position 0 of each pick list, so a selection above 0 means a real object.
const WCHAR* const kNoChoice = u"不选择";

int IsObjectType(int nType) {
    return nType == CTeachPosData::TEACH_AXIS_MOVE || nType == CTeachPosData::TEACH_WAIT_INPUT ||
           nType == CTeachPosData::TEACH_OUTPUT;
}

CSmartPointer<CMyArray<CMyStringW>, 0> NewList() { return CSmartPointer<CMyArray<CMyStringW>, 0>(1); }

// Callers that test the result go on only when it is 1.
int RunDialog(CParameterInOutDlg& dlg) { return dlg.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1); }

// The profile's axis, input or output names in profile order.
void ProfileNames(int nType, CMyArray<CMyStringW>& names) {
    const int n = nType == CTeachPosData::TEACH_AXIS_MOVE    ? ex::Profile_Get_Axis_Count()
                  : nType == CTeachPosData::TEACH_WAIT_INPUT ? ex::Profile_Get_IoIn_Count()
                                                             : ex::Profile_Get_IoOut_Count();
    for (int i = 0; i < n; ++i) {
        const WCHAR* name = nType == CTeachPosData::TEACH_AXIS_MOVE    ? ex::Profile_Get_Axis_Name(i)
                            : nType == CTeachPosData::TEACH_WAIT_INPUT ? ex::Profile_Get_IoIn_Name(i)
                                                                       : ex::Profile_Get_IoOut_Name(i);
        // A missing name still takes its place as an empty string, so list positions keep matching
        // profile indexes.
        names.Add(CMyStringW(name ? name : u""));
    }
}

// The current positions or states of the resolved objects: 1 all read; 0 the
// controller did not answer (values untouched). A getter that refuses its
// arguments (no controller behind the mirror) counts as a failed read.
int ReadCurrent(int nType, CMyArray<int>& ids, CMyArray<double>& values) {
    const int n = ids.GetSize();
    // Results go into local arrays first, and values is resized and filled only once the whole
    // batch has succeeded.
    CMyArray<double> pos(n);
    CMyArray<int> states(n);
    int ok = 0;
    try {
        if (nType == CTeachPosData::TEACH_AXIS_MOVE)
            ok = ex::Axis_BatchGet_Cur_Pos(n, ids.GetData(), pos.GetData());
        else if (nType == CTeachPosData::TEACH_WAIT_INPUT)
            ok = ex::IoIn_BatchGet_Value(n, ids.GetData(), states.GetData());
        else
            ok = ex::IoOut_BatchGet_Value(n, ids.GetData(), states.GetData());
    } catch (const CMy_Assert_Exception&) {
        ok = 0;
    }
    if (ok != 1) return 0;
    values.SetArraySize(n);
    for (int i = 0; i < n; ++i) values[i] = nType == CTeachPosData::TEACH_AXIS_MOVE ? pos[i] : states[i];
    return 1;
}

}  // namespace

// Edits action in place and returns 1 when it is accepted. It neither inserts the action nor runs
// Trim; that is left to the caller. After a cancelled dialog action may already hold a new type or
// changed objects, and only a failed controller read puts the entry state back. nFirst is the
// first program index offered as the end of a loop.
int CTeachPosData::EditTeachVar(CTeachVar& action, int bNew, int nFirst) {
    const CTeachVar entry = action;
    if (bNew == 1) action.m_nType = m_nLastType;

    // The action type.
    {
        CSmartPointer<CMyArray<CMyStringW>, 0> types = NewList();
        for (int t = 0; t <= TEACH_LOOP; ++t) types->Add(CMyStringW(TeachTypeText(t)));
        // With no valid type yet, -1 leaves the list without a selection, and OK is then refused
        // below.
        int select = TeachTypeText(action.m_nType) ? action.m_nType : -1;
        CParameterInOutDlg dlg;
        dlg.AddDropdownList(u"动作类型", 0, m_fListWidth, types, select, 1, 0, nullptr);
        if (RunDialog(dlg) != 1) return 0;
        if (!TeachTypeText(select)) {
            CMyStringW(u"没有选择合适的动作类型 .").Message_Box(MB_OK);
            return 0;
        }
        action.m_nType = select;
    }
    const int nType = action.m_nType;
    // Controls are spread over columns by integer division. With the fallback of 16, objects 0 to
    // 15 stand in column 0 and 16 to 19 in column 1.
    const int rows = m_nRowsPerCol > 0 ? m_nRowsPerCol : 16;

    // A new action starts with the objects last accepted for its type, while an existing one keeps
    // its own even when its type changes.
    if (bNew == 1 && IsObjectType(nType)) {
        const CMyArray<CMyStringW>& last = nType == TEACH_AXIS_MOVE    ? m_gstrLastAxis
                                           : nType == TEACH_WAIT_INPUT ? m_gstrLastIoIn
                                                                       : m_gstrLastIoOut;
        action.m_gstrObj = last;
    }

    if (nType == TEACH_WAIT_TIME) {
        CParameterInOutDlg dlg;
        dlg.AddDataEdit(u"等待ms", 0, m_fEditWidth, action.m_fTime, 3, 1, 0, nullptr);
        if (RunDialog(dlg) != 1) return 0;
    } else if (nType == TEACH_LOOP) {
        CSmartPointer<CMyArray<CMyStringW>, 0> names = NewList();
        CMyArray<int> indexes;
        for (int k = nFirst < 0 ? 0 : nFirst; k < m_gcTeachVar.GetSize(); ++k) {
            // Skipping loops makes list positions differ from program indexes, so indexes records
            // the mapping. For a, b, c, a loop and e with nFirst 2, the list shows c and e, and
            // choosing the second gives index 4.
            if (m_gcTeachVar[k].m_nType == TEACH_LOOP) continue;
            names->Add(m_gcTeachVar[k].m_strName);
            indexes.Add(k);
        }
        int select = -1;
        CParameterInOutDlg dlg;
        dlg.AddDataEdit(u"循环次数", 0, m_fListWidth, action.m_nCount, 1, 0, nullptr);
        dlg.AddDataEdit(u"超时ms", 0, m_fListWidth, action.m_fTime, 3, 1, 0, nullptr);
        dlg.AddDropdownList(u"范围", 0, m_fListWidth, names, select, 1, 0, nullptr);
        if (RunDialog(dlg) != 1) return 0;
        // Also reached when there was no candidate to choose, for example for a loop appended at
        // the end of the program. The action is dropped without a message.
        if (select < 0 || select >= indexes.GetSize()) return 0;
        action.m_gstrObj.SetArraySize(0);
        action.m_gstrObj.Add(m_gcTeachVar[indexes[select]].m_strName);
        action.m_gfValue.SetArraySize(0);
        // The index counts the program as it stands now. For a new loop InsertTeachVar shifts it
        // together with the others, so it must not be adjusted here.
        action.m_gfValue.Add(indexes[select]);
    } else {
        for (;;) {
            // Object dialog: keep the ticked objects, then add some.
            const int n = action.m_gstrObj.GetSize();
            // The dialog writes the ticks back into these elements, so the vector must outlive it
            // and must not be resized while it is open.
            std::vector<int> keep(n, 1);
            int add = 0;
            CParameterInOutDlg dlg;
            for (int i = 0; i < n; ++i)
                dlg.AddDataEditBool(action.m_gstrObj[i].GetBuffer(), i / rows, m_fListWidth, keep[i], 1, 0, nullptr);
            dlg.AddDataEditRange(u"增加对象", 0, m_fEditWidth, add, 0, 1e9, 1, 0, nullptr);
            if (RunDialog(dlg) != 1) return 0;
            // Values go with their objects, so those kept stay with them.
            for (int i = n - 1; i >= 0; --i) {
                // Running from the last object to the first keeps the indexes still to be visited
                // valid after a removal.
                if (keep[i]) continue;
                action.m_gstrObj.RemoveData(i, 1);
                // Objects picked in an earlier round have no value yet, so the value array can be
                // shorter than the object array.
                if (i < action.m_gfValue.GetSize()) action.m_gfValue.RemoveData(i, 1);
            }
            // Adding nothing is the only way forward from this dialog. After each pick round it
            // opens again, so the new objects can be checked or unticked.
            if (add <= 0) break;
            // Pick dialog: one list per object to add, "不选择" preselected.
            CSmartPointer<CMyArray<CMyStringW>, 0> candidates = NewList();
            candidates->Add(CMyStringW(kNoChoice));
            ProfileNames(nType, *candidates);
            std::vector<int> picks(add, 0);
            CParameterInOutDlg pick;
            for (int m = 0; m < add; ++m) pick.AddDropdownList(u"", m / rows, m_fListWidth, candidates, picks[m], 1, 0, nullptr);
            // The result is not tested: picks still at 0 add nothing, and the object dialog
            // follows either way.
            RunDialog(pick);
            for (int m = 0; m < add; ++m)
                if (picks[m] > 0 && picks[m] < candidates->GetSize()) action.m_gstrObj.Add((*candidates)[picks[m]]);
        }
        // One value per object; objects without a read value start at 0.
        const int old = action.m_gfValue.GetSize();
        action.m_gfValue.SetArraySize(action.m_gstrObj.GetSize());
        for (int i = old; i < action.m_gfValue.GetSize(); ++i) action.m_gfValue[i] = 0;
        CMyArray<int> ids;
        // There are three outcomes. With all names resolved and read, the current values replace
        // the old ones. A name missing from the profile is reported and no read takes place, yet
        // the action is accepted: a kept Q with 9 and a newly picked X give 9 and 0. Only a failed
        // read refuses it.
        if (GetIDFromProfile(action, ids) == 1 && !ReadCurrent(nType, ids, action.m_gfValue)) {
            // A taught position the controller did not confirm is not stored.
            action = entry;
            CMyStringW(u"读取控制器当前值失败 , 示教动作没有保存 .").Message_Box(MB_OK);
            return 0;
        }
    }

    // Reached only by accepted actions, so a cancelled or refused edit does not change the
    // defaults for the next new action. The program's serializer stores these members too, so they
    // survive saving and loading.
    m_nLastType = nType;
    if (nType == TEACH_AXIS_MOVE) m_gstrLastAxis = action.m_gstrObj;
    if (nType == TEACH_WAIT_INPUT) m_gstrLastIoIn = action.m_gstrObj;
    if (nType == TEACH_OUTPUT) m_gstrLastIoOut = action.m_gstrObj;
    return 1;
}
