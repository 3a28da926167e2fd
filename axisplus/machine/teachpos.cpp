// Taught-position programs: the file form, the loop structure, the display
// lines and the runner that appends one action at a time to thread 0.
#include "axisplus/machine/teachpos.h"

#include <cmath>

#include "axisplus/machine/profile_work.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/serialize/serialize_hashopt.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

// Port and engine calls made by Exec_TeachPos pass this number, so the actions of a program queue
// up one behind another on the same thread.
constexpr int kThread = 0;

// Indexed by the type value, so the order must match the TEACH_ constants from 0 up to TEACH_LOOP.
// The same strings go into the teach file and are compared on reading; changing one makes files
// that hold the former text read as undefined.
const WCHAR* const kTypeText[] = {u"等待时间", u"轴运动", u"等待输入点", u"输出点动作", u"循环"};

void Show(const CMyStringW& text) { text.Message_Box(MB_OK); }

// "[k]name" as the messages and display lines begin.
CMyStringW IndexName(int k, const CMyStringW& name) {
    CMyStringW s = u"[";
    s << k;
    s += u"]";
    s += name;
    return s;
}

// The one end index of a loop (value 0 truncated), or -1 when it has none.
int LoopEnd(const CTeachPosData::CTeachVar& v) {
    if (v.m_gfValue.GetSize() < 1) return -1;
    const double x = v.m_gfValue[0];
    // Written as a negated range test so that NaN fails it too. The result -1 lies below the
    // lowest end a loop may have (k + 1, at least 1), so Trim refuses such a loop without a
    // separate test.
    if (!(x > -2e9 && x < 2e9)) return -1;
    return static_cast<int>(x);
}

// Drops the fraction toward zero, so 1.9 gives 1. NaN and values outside the open range of plus or
// minus 2e9 give 0, because converting a double that does not fit an int is undefined.
int Truncate(double x) {
    if (!(x > -2e9 && x < 2e9)) return 0;
    return static_cast<int>(x);
}

}  // namespace

const WCHAR* TeachTypeText(int nType) {
    if (nType < 0 || nType > CTeachPosData::TEACH_LOOP) return nullptr;
    return kTypeText[nType];
}

int TeachTypeFromText(const CMyStringW& text) {
    for (int t = 0; t <= CTeachPosData::TEACH_LOOP; ++t)
        if (text == CMyStringW(kTypeText[t])) return t;
    return CTeachPosData::TEACH_UNDEFINED;
}

// ---- one action ----

void CTeachPosData::CTeachVar::Check() {
    // Object i takes value i wherever the two arrays are used together, so unequal lengths leave
    // no usable pairing and the whole action becomes undefined.
    if (m_gstrObj.GetSize() != m_gfValue.GetSize()) {
        Show(u"示教对象名称和执行值数量不相等 , 此示教不生效");
        m_nType = TEACH_UNDEFINED;
    }
    // Waits and loops keep a time, and only loops keep a count. Resetting the others drops what is
    // left over when an action changes its type.
    if (m_nType != TEACH_WAIT_TIME && m_nType != TEACH_LOOP) m_fTime = 0;
    if (m_nType != TEACH_LOOP) m_nCount = 0;
}

void CTeachPosData::CTeachVar::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    const int bWrite = s.BeSerialize();
    // The text follows the type only while the type has one. A loop that Trim turned undefined
    // therefore keeps the text it had, is saved with it, and is judged again at the next load.
    if (bWrite && TeachTypeText(m_nType)) m_strType = TeachTypeText(m_nType);
    if (s.PrePack_Struct("CTeachPosData::CTeachVar::PackStruct2Serializer")) {
        s.Pack_Var(u"名称", m_strName);
        s.Pack_Var(u"示教类型", m_strType);
        s.Pack_Var(u"对象", m_gstrObj);
        s.Pack_Var(u"值", m_gfValue);
        // Zero times and counts are left out of the file. Reading asks for both every time,
        // because the type is not known until the text is translated below.
        if (!bWrite || m_fTime > 0) s.Pack_Var(u"时间", m_fTime);
        if (!bWrite || m_nCount > 0) s.Pack_Var(u"次数", m_nCount);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("CTeachPosData::CTeachVar::PackStruct2Serializer");
    }
    if (!bWrite) {
        m_nType = TeachTypeFromText(m_strType);
        if (m_nType == TEACH_UNDEFINED) {
            CMyStringW text = u"示教类型";
            text += u"\"";
            text += m_strType;
            text += u"\"";
            text += u"未定义 .";
            Show(text);
        }
    }
}

// ---- the program and its file ----

void CTeachPosData::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    const int bWrite = s.BeSerialize();
    CBuffer cache;
    // The editing state is first packed into one buffer, which then goes into the file as a single
    // value. The write and read calls list the same variables in the same order, so a member added
    // to one belongs in the other.
    if (bWrite) {
        CStructSerializeMethod_HashOpt hash;
        hash.Serialize_VariableArg(cache, u"CTeachPosData::PackStruct2Serializer", m_nLoopStart, m_nLoopEnd,
                                   m_fSpeedRatio, m_nLastType, m_gstrLastAxis, m_gstrLastIoIn, m_gstrLastIoOut);
    }
    if (s.PrePack_Struct("CTeachPosData::PackStruct2Serializer")) {
        s.Pack_Var(u"所有姿态", m_gcTeachVar);
        s.Pack_Var(u"内部缓存", cache);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("CTeachPosData::PackStruct2Serializer");
    }
    if (!bWrite) {
        // A file without this buffer leaves the members as they were. In Load that means the
        // values of the current program, since the object read into starts as a copy of it.
        if (cache.GetLogicalBufferSize64() > 0) {
            CStructSerializeMethod_HashOpt hash;
            hash.DeSerialize_VariableArg(cache, u"CTeachPosData::PackStruct2Serializer", m_nLoopStart, m_nLoopEnd,
                                         m_fSpeedRatio, m_nLastType, m_gstrLastAxis, m_gstrLastIoIn,
                                         m_gstrLastIoOut);
        }
        // The parent loops are not stored in the file, so they must be rebuilt here before the
        // program can run. This may show messages for loops that do not fit.
        Trim();
    }
}

namespace {

// Why a program read from a file cannot be used, or null when it can: its
// values are those the editor stores and the controller accepts. A speed
// factor outside the dialog's range, a loop range index that no edit gives
// (inserts would carry it past the int range), an axis target the client
// refuses or an output state that is neither 0 nor 1 comes only from a
// damaged file, and would raise the report at the next run or edit.
const char* Unusable(const CTeachPosData& t) {
    const int n = t.m_gcTeachVar.GetSize();
    // The negated form also refuses NaN, which would fail a plain comparison with either limit.
    if (!(t.m_fSpeedRatio >= 1e-9 && t.m_fSpeedRatio <= 1e9)) return "speed factor out of range";
    // The upper limit is n and not n - 1, so an index just behind the last action is still
    // accepted. With n = 5 the accepted values run from -2 to 5.
    if (t.m_nLoopStart < -2 || t.m_nLoopStart > n || t.m_nLoopEnd < -2 || t.m_nLoopEnd > n)
        return "loop range index out of range";
    for (int k = 0; k < n; ++k) {
        const CTeachPosData::CTeachVar& v = t.m_gcTeachVar[k];
        for (int i = 0; i < v.m_gfValue.GetSize(); ++i) {
            const double x = v.m_gfValue[i];
            if (v.m_nType == CTeachPosData::TEACH_AXIS_MOVE && !InterpolationPointAccepted(x))
                return "axis target out of range";
            // Tested after truncation because Exec_TeachPos sends the truncated value: 1.5 passes
            // as 1, while 2 is refused.
            if (v.m_nType == CTeachPosData::TEACH_OUTPUT && Truncate(x) != 0 && Truncate(x) != 1)
                return "output state neither 0 nor 1";
        }
    }
    return nullptr;
}

}  // namespace

int CTeachPosData::Load(const WCHAR* path) {
    // Read into a copy: a file that does not parse, or holds values no edit
    // stores, leaves the program as it was.
    CTeachPosData read(*this);
    CStructSerializeMethod_Json json;
    if (json.DeSerializeFromFile(read, path) == 0) return 0;
    // Deserializing has already run Trim on the copy, so loops with a bad range are undefined by
    // now and do not make the file unusable. A refusal goes to the trace log, and the caller gets
    // the same 0 as for a file that does not parse.
    if (const char* why = Unusable(read)) {
        CMyStringW text(u"teach file refused: ");
        text += CMyStringW(why);
        text += u": ";
        text += path;
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, text.GetBuffer());
        return 0;
    }
    *this = read;
    return 1;
}

int CTeachPosData::Save(const WCHAR* path) {
    // Each attempt starts with a fresh serializer. The loop ends with 1 on success, or with 0 as
    // soon as the user answers anything but Retry.
    for (;;) {
        CStructSerializeMethod_Json json;
        if (json.Serialize2File_NoCopy(*this, path) == 1) return 1;
        if (CMyStringW(u"保存文件失败 .").Message_Box(MB_RETRYCANCEL) != IDRETRY) return 0;
    }
}

// ---- structure ----

int CTeachPosData::InsertTeachVar(const CTeachVar& action, int index) {
    MY_ASSERT(index >= 0 && index <= m_gcTeachVar.GetSize(), u"CTeachPosData::InsertTeachVar: index out of range");
    m_gcTeachVar.InsertData(action, index);
    // The new action is already in the array, so its own end index is shifted as well: a loop
    // inserted at 2 with end 4, counted before the insertion, ends up with 5. Inserting exactly at
    // a loop's end index stretches the loop, so with end 3 an insertion at 3 gives end 4 and one
    // at 4 leaves it at 3.
    for (int i = 0; i < m_gcTeachVar.GetSize(); ++i) {
        CTeachVar& v = m_gcTeachVar[i];
        if (v.m_nType == TEACH_LOOP && v.m_gfValue.GetSize() > 0 && v.m_gfValue[0] >= index) v.m_gfValue[0] += 1;
    }
    // Negative range indexes stay unchanged because index is at least 0. Inserting at the start
    // moves the whole range down, while inserting at the end index widens it by one.
    if (index <= m_nLoopStart) ++m_nLoopStart;
    if (index <= m_nLoopEnd) ++m_nLoopEnd;
    Trim();
    return 1;
}

int CTeachPosData::DeleteTeachVar(int index) {
    MY_ASSERT(index >= 0 && index < m_gcTeachVar.GetSize(), u"CTeachPosData::DeleteTeachVar: index out of range");
    m_gcTeachVar.RemoveData(index, 1);
    for (int i = 0; i < m_gcTeachVar.GetSize(); ++i) {
        CTeachVar& v = m_gcTeachVar[i];
        // Removing the end action itself also moves the index back by one. The loop still carries
        // the removed action's name, so Trim refuses it unless the action now at that index has
        // the same name.
        if (v.m_nType == TEACH_LOOP && v.m_gfValue.GetSize() > 0 && v.m_gfValue[0] >= index) v.m_gfValue[0] -= 1;
    }
    // The two comparisons differ on purpose of the range: for 2 to 5, deleting action 2 leaves the
    // start at its successor and deleting action 5 pulls the end back, so both give 2 to 4.
    if (index < m_nLoopStart) --m_nLoopStart;
    if (index <= m_nLoopEnd) --m_nLoopEnd;
    Trim();
    return 1;
}

// Checks each action and rebuilds the parent loops in one forward pass, with the open loops kept
// as a stack whose innermost loop is last. It must run after each change to the array, since
// Exec_TeachPos relies on m_nParentLoop. A loop that does not fit is reported and turned
// undefined, so later passes no longer treat it as a loop.
void CTeachPosData::Trim() {
    const int n = m_gcTeachVar.GetSize();
    CMyArray<int> open;  // indexes of the open loops
    CMyArray<int> ends;  // their end indexes
    for (int k = 0; k < n; ++k) {
        CTeachVar& v = m_gcTeachVar[k];
        v.Check();
        if (open.GetSize() == 0) {
            v.m_nParentLoop = -1;
        } else {
            // The parent is taken before finished loops are closed, so the end action still
            // belongs to its loop. With a loop at 0 ending at 2, actions 1 and 2 get parent 0 and
            // action 3 gets -1.
            v.m_nParentLoop = open.GetEndData();
            while (ends.GetSize() > 0 && ends.GetEndData() <= k) {
                ends.DelEndData();
                open.DelEndData();
            }
        }
        if (v.m_nType != TEACH_LOOP) continue;
        // A loop holds exactly one end name and one end index; any other
        // shape has no range and counts as a range outside the program.
        const int x = (v.m_gstrObj.GetSize() == 1 && v.m_gfValue.GetSize() == 1) ? LoopEnd(v) : -1;
        CMyStringW text = IndexName(k, v.m_strName);
        if (x < k + 1 || x > n - 1) {
            text += u" 的循环范围异常 , 应为[";
            // The end must come after the loop action and inside the program. With 5 actions, a
            // loop at 1 may end at 2 to 4.
            text << (k + 1);
            text += u",";
            text << (n - 1);
            text += u"] .";
        } else if (v.m_gstrObj[0] != m_gcTeachVar[x].m_strName) {
            // The stored name is a second check on the index. Renaming the end action without
            // updating the loop leads here even though the index is in range.
            text += u" 的循环范围异常 , 结束动作名称与实际名称不对应";
        } else if (ends.GetSize() > 0 && ends.GetEndData() < x) {
            // Loops may nest but not overlap: inside a loop ending at 4, an inner end of 6 is
            // refused. This keeps the innermost loop the first to close, which the stack depends
            // on.
            text += u" 的循环范围异常 , 结束动作超出外层循环的范围";
        } else {
            open.Add(k);
            ends.Add(x);
            continue;
        }
        Show(text);
        // A refused loop was never opened, so the actions behind it belong to the enclosing loop,
        // or to none.
        v.m_nType = TEACH_UNDEFINED;
    }
}

void CTeachPosData::GetDispText(CMyArray<CMyStringW>& lines) const {
    const int n = m_gcTeachVar.GetSize();
    lines.SetArraySize(n);
    CMyArray<int> ends;
    for (int k = 0; k < n; ++k) {
        const CTeachVar& v = m_gcTeachVar[k];
        CMyStringW line;
        for (int i = 0; i < ends.GetSize(); ++i) {
            if (k < ends[i]) {
                line += u"｜";
            } else {
                line += u"└";
                ends.DelEndData();
            }
        }
        if (v.m_nType == TEACH_UNDEFINED) line += u"?";
        line += IndexName(k, v.m_strName);
        line += u":";
        if (v.m_nType == TEACH_WAIT_TIME) {
            line += u"等待ms=";
            line << v.m_fTime;
        } else if (v.m_nType == TEACH_LOOP) {
            line += u"循环=";
            line << v.m_nCount;
            line += u",超时=";
            line << v.m_fTime;
            line += u"ms";
            ends.Add(LoopEnd(v));
        } else {
            for (int j = 0; j < v.m_gstrObj.GetSize(); ++j) {
                line += v.m_gstrObj[j];
                line += u"=";
                // An undefined action can have fewer values than objects; its surplus names are
                // shown without a number.
                if (j < v.m_gfValue.GetSize()) line << v.m_gfValue[j];
                line += u",";
            }
        }
        lines[k] = line;
    }
}

// ---- execution ----

namespace {

// "发现示教轴[i]:"name" 不在配置中 , 请检查 ." and its input and output forms.
void ShowMissing(int nType, int i, const CMyStringW& name) {
    CMyStringW text = nType == CTeachPosData::TEACH_AXIS_MOVE    ? u"发现示教轴["
                      : nType == CTeachPosData::TEACH_WAIT_INPUT ? u"发现示教输入点["
                                                                 : u"发现示教输出点[";
    text << i;
    text += u"]:";
    text += u"\"";
    text += name;
    text += u"\"";
    text += u" 不在配置中 , 请检查 .";
    Show(text);
}

}  // namespace

// Fills ids in object order, so ids[i] belongs to m_gstrObj[i] and to its value. The first unknown
// name is reported, ids is emptied and 0 returned, so no partly resolved list reaches a caller.
int CTeachPosData::GetIDFromProfile(const CTeachVar& action, CMyArray<int>& ids) {
    MY_ASSERT(action.m_nType != TEACH_WAIT_TIME && action.m_nType != TEACH_LOOP,
              u"CTeachPosData::GetIDFromProfile: a wait or loop action has no profile objects");
    namespace ex = ZR_Extend_Work;
    const int n = action.m_gstrObj.GetSize();
    ids.SetArraySize(n);
    for (int i = 0; i < n; ++i) {
        const WCHAR* name = action.m_gstrObj[i].GetBuffer();
        int found = -1;
        int id = -1;
        if (action.m_nType == TEACH_AXIS_MOVE) {
            found = ex::Profile_Find_Axis_Name(name);
            // An axis is addressed by its master number, not by its place in the profile: an axis
            // at index 0 with master 3 gives 3. For inputs and outputs the profile index itself is
            // the id.
            if (found >= 0) id = ex::Profile_Get_Axis_Master(found);
        } else if (action.m_nType == TEACH_WAIT_INPUT) {
            found = id = ex::Profile_Find_IoIn_Name(name);
        } else if (action.m_nType == TEACH_OUTPUT) {
            found = id = ex::Profile_Find_IoOut_Name(name);
        } else {
            ids[i] = -1;  // an undefined action resolves nothing
            continue;
        }
        if (found < 0) {
            ShowMissing(action.m_nType, i, action.m_gstrObj[i]);
            ids.SetArraySize(0);
            return 0;
        }
        ids[i] = id;
    }
    return 1;
}

// Appends the action at r.m_nIndex and moves the index on, returning 1. On 0 the index stays, so
// another call meets the same action. After the last action the index equals the program size, and
// the caller must stop there because the assertion refuses it.
int CTeachPosData::Exec_TeachPos(CExecResult& r) {
    MY_ASSERT(r.m_nIndex >= 0 && r.m_nIndex < m_gcTeachVar.GetSize(),
              u"CTeachPosData::Exec_TeachPos: the run position is outside the program");
    CTeachVar& a = m_gcTeachVar[r.m_nIndex];
    // An action that does not take effect is refused: a machine must not
    // skip a step its builder expects, nor run one with stale objects.
    if (a.m_nType == TEACH_UNDEFINED || a.m_gstrObj.GetSize() != a.m_gfValue.GetSize() ||
        !TeachTypeText(a.m_nType)) {
        CMyStringW text = IndexName(r.m_nIndex, a.m_strName);
        text += u" 的示教动作未定义 , 不执行 .";
        Show(text);
        return 0;
    }
    CAxisLinkPort& port = AxisLinkPort();
    switch (a.m_nType) {
        case TEACH_WAIT_TIME:
            port.TILLTIME(kThread, Truncate(a.m_fTime));
            break;
        case TEACH_AXIS_MOVE: {
            namespace ex = ZR_Extend_Work;
            const int n = a.m_gstrObj.GetSize();
            CMyArray<int> axes(n), used(n);
            CMyArray<double> vel(n), acc(n), jerk(n), pos(n);
            for (int i = 0; i < n; ++i) {
                const int p = ex::Profile_Find_Axis_Name(a.m_gstrObj[i].GetBuffer());
                if (p < 0) {
                    // The port is called only after all axes are resolved, so a missing name
                    // leaves nothing of this move queued.
                    ShowMissing(TEACH_AXIS_MOVE, i, a.m_gstrObj[i]);
                    return 0;
                }
                axes[i] = ex::Profile_Get_Axis_Master(p);
                // The speed ratio scales the velocity only; acceleration and jerk stay as in the
                // profile. A profile velocity of 200 with ratio 0.5 gives 100.
                vel[i] = ex::Profile_Get_Axis_Vel(p) * m_fSpeedRatio;
                acc[i] = ex::Profile_Get_Axis_Acc(p);
                jerk[i] = ex::Profile_Get_Axis_Jerk(p);
                pos[i] = a.m_gfValue[i];
                used[i] = 1;
            }
            // An empty move has nothing to interpolate.
            if (n > 0)
                port.TILL_INTERPOLATION_S(kThread, pos.GetData(), axes.GetData(), n, 1, vel.GetData(), acc.GetData(),
                                          jerk.GetData(), used.GetData(), 1e9, 1e9, 1e9, 0);
            break;
        }
        case TEACH_WAIT_INPUT: {
            CMyArray<int> ids;
            if (GetIDFromProfile(a, ids) != 1) return 0;
            for (int i = 0; i < ids.GetSize(); ++i) {
                // A value of 0 selects the negated wait and any other value the plain one. Each
                // input gets its own call, in object order.
                if (a.m_gfValue[i] == 0)
                    port.TILLIO_NEG(kThread, ids[i]);
                else
                    port.TILLIO(kThread, ids[i]);
            }
            break;
        }
        case TEACH_OUTPUT: {
            CMyArray<int> ids;
            if (GetIDFromProfile(a, ids) != 1) return 0;
            // Lives until the end of this case, so it covers loading the engine pointer and each
            // output call.
            CLockImpUse scope(u"CTeachPosData::Exec_TeachPos");
            ZR_VovoziVuzodoverExtend_Client_Internal& engine = *g_pZRExtendEngine.load();
            for (int i = 0; i < ids.GetSize(); ++i)
                engine.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(kThread, ids[i], 0.0, Truncate(a.m_gfValue[i]));
            break;
        }
        case TEACH_LOOP:
            // Resetting here restarts an inner loop's count on every pass of the loop around it,
            // because each outer pass runs this action again.
            a.m_nLoopPass = 0;
            break;
        default:
            break;
    }
    ++r.m_nIndex;
    const int p = a.m_nParentLoop;
    if (p >= 0 && p < m_gcTeachVar.GetSize()) {
        CTeachVar& loop = m_gcTeachVar[p];
        // The index has just left the loop's range, so one pass is complete. For a loop at 0 with
        // end 2 and count 3, passes 1 and 2 go back to action 1 and the third lets the index stay
        // at 3. A count of 0 or 1 runs the body once.
        if (r.m_nIndex > LoopEnd(loop)) {
            ++loop.m_nLoopPass;
            // Goes back to the first body action, not to the loop action, which would reset the
            // pass count and never let the loop finish.
            if (loop.m_nLoopPass < loop.m_nCount) r.m_nIndex = p + 1;
        }
    }
    return 1;
}
