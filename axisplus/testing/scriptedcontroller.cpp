/*
 * Turns each instruction and service call into a line of text and answers queries from what the
 * test scripted beforehand. Instructions are formatted by Line or ListLine and go through Append
 * to the thread's visible or shadow list; services go through Service to one list shared by all
 * threads, and then answer from queues, maps or one-shot flags. All state is guarded by m_lock,
 * which is not recursive. Service, Append and Reg take it themselves, so a method calls them
 * before it locks, never while it holds the lock.
 */
#include "axisplus/testing/scriptedcontroller.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/cstring.h"

namespace {

void Put(std::string& s, int v) { s += std::to_string(v); }
// A byte is written as its number: 65 gives "65", not "A".
void Put(std::string& s, unsigned char v) { s += std::to_string(static_cast<int>(v)); }
// A whole double has no decimal point: 2.0 becomes "2", just like the integer 2. to_chars writes
// no closing zero, so r.ptr marks the end.
void Put(std::string& s, double v) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof(buffer), v);
    s.append(buffer, r.ptr);
}
// Three values give "{1,2,3}". With n of 0 or less the result is "{}" and p is not read.
template <class T>
void PutList(std::string& s, const T* p, int n) {
    s += '{';
    for (int i = 0; i < n; ++i) {
        if (i) s += ',';
        Put(s, p[i]);
    }
    s += '}';
}

// Line("SET_REG_VAL", 3, 6020, 1.5) gives "SET_REG_VAL(3,6020,1.5)". The type of each argument
// picks its Put, and the fold over the comma operator keeps them in order. Service calls pass
// their first argument as thread, whatever it means to them.
template <class... Args>
std::string Line(const char* name, int thread, Args... args) {
    std::string s = name;
    s += '(';
    Put(s, thread);
    ((s += ',', Put(s, args)), ...);
    s += ')';
    return s;
}

}  // namespace

CScriptedController::CScriptedController() = default;

// Returns a copy and leaves out lines still held in shadow. Asking for an unknown thread creates
// no entry for it.
std::vector<std::string> CScriptedController::Lines(int iThread) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_threads.find(iThread);
    return it == m_threads.end() ? std::vector<std::string>() : it->second.lines;
}

// Only the visible lines are taken; shadow lines, shadow mode and registers of the thread stay.
std::vector<std::string> CScriptedController::TakeLines(int iThread) {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<std::string> r;
    r.swap(m_threads[iThread].lines);
    return r;
}

std::vector<std::string> CScriptedController::Services() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_services;
}

std::vector<std::string> CScriptedController::TakeServices() {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<std::string> r;
    r.swap(m_services);
    return r;
}

// The opening parenthesis is part of the comparison, so "GetError" counts "GetError()" but not a
// longer name that begins the same way.
int CScriptedController::ServiceCount(const std::string& name) const {
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<int>(std::count_if(m_services.begin(), m_services.end(), [&](const std::string& s) {
        return s.compare(0, name.size() + 1, name + "(") == 0;
    }));
}

bool CScriptedController::InShadowMode(int iThread) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_threads.find(iThread);
    return it != m_threads.end() && it->second.shadowMode;
}

void CScriptedController::SetProps(const Props& props) {
    std::lock_guard<std::mutex> g(m_lock);
    m_props = props;
}

// The order result, count, finished is what GetThreadInsBufferRemainCount reads back by index. The
// queue is shared by all threads.
void CScriptedController::PushRemain(int result, int count, int finished) {
    std::lock_guard<std::mutex> g(m_lock);
    m_remain.push_back({result, count, finished});
}

void CScriptedController::PushError(int iThread, const std::u16string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    m_errors.emplace_back(iThread, text);
}

void CScriptedController::FailNextShadowMode() {
    std::lock_guard<std::mutex> g(m_lock);
    m_bFailShadow = true;
}

// The refusal lasts for the life of the double. Lines recorded earlier are kept.
void CScriptedController::RefuseThread(int iThread) {
    std::lock_guard<std::mutex> g(m_lock);
    m_refused.push_back(iThread);
}

// A negative thread selects the global bank. A register never written reads as 0.0, and the lookup
// does not create it.
double CScriptedController::Reg(int iThread, int nReg) const {
    std::lock_guard<std::mutex> g(m_lock);
    const std::map<int, double>* bank = &m_globalRegs;
    if (iThread >= 0) {
        auto it = m_threads.find(iThread);
        if (it == m_threads.end()) return 0.0;
        bank = &it->second.regs;
    }
    auto r = bank->find(nReg);
    return r == bank->end() ? 0.0 : r->second;
}

// The answer stays in force for every later read until another one replaces it.
void CScriptedController::SetDeviceReg(int nCanID, int nAddr, const DeviceReg& answer) {
    std::lock_guard<std::mutex> g(m_lock);
    m_deviceRegs[{nCanID, nAddr}] = answer;
}

void CScriptedController::PushIdleSendCount(int nCanID, int result, int count) {
    std::lock_guard<std::mutex> g(m_lock);
    m_idleSends[nCanID].emplace_back(result, count);
}

void CScriptedController::AppendFifo(int nFifo, const std::vector<double>& values) {
    std::lock_guard<std::mutex> g(m_lock);
    std::deque<double>& fifo = m_fifos[nFifo];
    fifo.insert(fifo.end(), values.begin(), values.end());
}

std::vector<double> CScriptedController::Fifo(int nFifo) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_fifos.find(nFifo);
    return it == m_fifos.end() ? std::vector<double>() : std::vector<double>(it->second.begin(), it->second.end());
}

void CScriptedController::FailNextFifoRead() {
    std::lock_guard<std::mutex> g(m_lock);
    m_bFailFifo = true;
}

// Takes m_lock itself; calling it with the lock held would deadlock.
void CScriptedController::Service(std::string line) {
    std::lock_guard<std::mutex> g(m_lock);
    m_services.push_back(std::move(line));
}

// A line for a refused thread is not recorded, and no state is created for that thread.
void CScriptedController::Append(int iThread, std::string line) {
    bool refused = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        refused = std::find(m_refused.begin(), m_refused.end(), iThread) != m_refused.end();
        if (!refused) {
            // The mode at the moment of the call decides where the line goes; a later switch does
            // not move it.
            ThreadState& t = m_threads[iThread];
            (t.shadowMode ? t.shadow : t.lines).push_back(std::move(line));
        }
    }
    // Raised after the block above has released the lock, so whatever runs on the report may call
    // this double again.
    MY_ASSERT(!refused, "the controller thread is out of range");
}

int CScriptedController::GetControlServerSupportProperty(int& a, int& b, int& c, int& d, int& e, int& f, int& g,
                                                         int& h, int& i, int& j, int& k) {
    Service("GetControlServerSupportProperty()");
    std::lock_guard<std::mutex> guard(m_lock);
    // The order must match Props::values: index 5, 16 by default, lands in f, which the header
    // calls nThreadCount. Any result other than 1 sets all eleven outputs to 0.
    int* out[11] = {&a, &b, &c, &d, &e, &f, &g, &h, &i, &j, &k};
    for (int n = 0; n < 11; ++n) *out[n] = m_props.result == 1 ? m_props.values[n] : 0;
    return m_props.result;
}

void CScriptedController::GetControlServerVersionNum(unsigned long long& nServerVersion,
                                                     unsigned long long& nSlaverVersion) {
    Service("GetControlServerVersionNum()");
    std::lock_guard<std::mutex> guard(m_lock);
    nServerVersion = m_props.serverVersion;
    nSlaverVersion = m_props.clientVersion;
}

// Only the start flag is recorded; the folder is ignored.
void CScriptedController::InitDevice_PC_Local_Controler(int bStartServer, LPWSTR) {
    Service(Line("InitDevice_PC_Local_Controler", bStartServer));
}

// After PushRemain(1, 5, 0) the first call reports 5 buffered and not finished, the next one 0 and
// finished. A poller therefore ends once the script is used up.
int CScriptedController::GetThreadInsBufferRemainCount(int iThreadID, int& nBufferLen, int& beFinishAllIns) {
    Service(Line("GetThreadInsBufferRemainCount", iThreadID));
    std::lock_guard<std::mutex> g(m_lock);
    if (m_remain.empty()) {
        nBufferLen = 0;
        beFinishAllIns = 1;
        return 1;
    }
    const std::vector<int> r = m_remain.front();
    m_remain.pop_front();
    nBufferLen = r[1];
    beFinishAllIns = r[2];
    return r[0];
}

int CScriptedController::GetError(int& iThreadID, long long& nInsPointer, WCHAR*& pErrorStr, int& nErrorStrLen,
                                  int& nErrorCode) {
    Service("GetError()");
    std::lock_guard<std::mutex> g(m_lock);
    // With nothing pending the outputs keep the caller's values.
    if (m_errors.empty()) return 0;
    iThreadID = m_errors.front().first;
    // The caller gets a pointer into this member, so the text outlives the queue entry removed
    // next. It stays valid until a later call delivers another error.
    m_errorText = m_errors.front().second;
    m_errors.pop_front();
    nInsPointer = 0;
    pErrorStr = m_errorText.data();
    nErrorStrLen = static_cast<int>(m_errorText.size());
    nErrorCode = 1;
    return 1;
}

// The call is recorded even when it is refused. The flag is cleared at once, so just one call
// fails, and that call changes neither the mode nor the shadow list.
void CScriptedController::SetThreadInsAppendToShadowFifoMode(int iThread, int beOpen) {
    Service(Line("SetThreadInsAppendToShadowFifoMode", iThread, beOpen));
    bool fail = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        fail = m_bFailShadow;
        m_bFailShadow = false;
        if (!fail) {
            ThreadState& t = m_threads[iThread];
            t.shadow.clear();  // switching the mode drops what the shadow list holds
            t.shadowMode = beOpen != 0;
        }
    }
    MY_ASSERT(!fail, "SetThreadInsAppendToShadowFifoMode refused");
}

// Held lines go behind the visible ones: A with B and C in shadow gives A, B, C. The mode is left
// as it is, so further lines are held again until the next update.
void CScriptedController::UpdateInsFromShadowFifo(int iThread) {
    Service(Line("UpdateInsFromShadowFifo", iThread));
    std::lock_guard<std::mutex> g(m_lock);
    ThreadState& t = m_threads[iThread];
    t.lines.insert(t.lines.end(), t.shadow.begin(), t.shadow.end());
    t.shadow.clear();
}

int CScriptedController::ReadControlerRegVal(int iThreadID, int nStartRegID, int nEndRegID, double* pfRegVals) {
    Service(Line("ReadControlerRegVal", iThreadID, nStartRegID, nEndRegID));
    // Both ends are included: 5..7 fills pfRegVals[0] to [2]. Reg locks for each register, so the
    // lock must not be held here.
    for (int r = nStartRegID; r <= nEndRegID; ++r) pfRegVals[r - nStartRegID] = Reg(iThreadID, r);
    return 1;
}

int CScriptedController::WriteControlerRegVal(int iThreadID, int nStartRegID, int nEndRegID, double* pfRegVals) {
    Service(Line("WriteControlerRegVal", iThreadID, nStartRegID, nEndRegID));
    std::lock_guard<std::mutex> g(m_lock);
    // Here any negative thread means the global bank, as in Reg. A thread not seen before gets its
    // entry on the first write.
    std::map<int, double>& bank = iThreadID < 0 ? m_globalRegs : m_threads[iThreadID].regs;
    for (int r = nStartRegID; r <= nEndRegID; ++r) bank[r] = pfRegVals[r - nStartRegID];
    return 1;
}

int CScriptedController::ReadDeviceReg(int nCanID, int nAddr, void* pdata, int ndatalen, int& beSuccess) {
    Service(Line("ReadDeviceReg", nCanID, nAddr, ndatalen));
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_deviceRegs.find({nCanID, nAddr});
    if (it == m_deviceRegs.end()) {
        beSuccess = 0;
        return 1;
    }
    const DeviceReg& answer = it->second;
    // A scripted failure returns before beSuccess or the buffer is touched.
    if (answer.result != 1) return answer.result;
    beSuccess = answer.success;
    // The test for a positive length comes before the cast, which would turn a negative one into a
    // huge size. With 2 scripted bytes and 4 asked for, 2 are copied and the rest of the buffer
    // keeps its content.
    if (answer.success && ndatalen > 0)
        std::memcpy(pdata, answer.bytes.data(), std::min(answer.bytes.size(), static_cast<size_t>(ndatalen)));
    return 1;
}

int CScriptedController::CheckDeviceNetIdelSendCount(int nCanID, int& nIdelSendCount) {
    Service(Line("CheckDeviceNetIdelSendCount", nCanID));
    std::lock_guard<std::mutex> g(m_lock);
    std::deque<std::pair<int, int>>& answers = m_idleSends[nCanID];
    if (answers.empty()) {
        nIdelSendCount = 0;
        return 1;
    }
    const std::pair<int, int> answer = answers.front();
    // The last answer is never removed: after (1,3) and (1,0) the calls report 3, 0, 0 and so on.
    if (answers.size() > 1) answers.pop_front();
    // When the scripted result is not 1 the caller's count stays as it was.
    if (answer.first == 1) nIdelSendCount = answer.second;
    return answer.first;
}

int CScriptedController::GetDataFromFifoObjectBatch(int nFifoResourceID, double* pRetDataBuffer,
                                                    int& nInOutDataCountSize) {
    Service(Line("GetDataFromFifoObjectBatch", nFifoResourceID, nInOutDataCountSize));
    std::lock_guard<std::mutex> g(m_lock);
    // The failure is used up here; the FIFO and the caller's count are unchanged, so a retry gets
    // the same values.
    if (m_bFailFifo) {
        m_bFailFifo = false;
        return 0;
    }
    std::deque<double>& fifo = m_fifos[nFifoResourceID];
    // nInOutDataCountSize comes in as the capacity and goes out as the number taken: capacity 5
    // with 3 values held returns 3. An empty FIFO still returns 1, with a count of 0.
    int k = 0;
    for (; k < nInOutDataCountSize && !fifo.empty(); ++k) {
        pRetDataBuffer[k] = fifo.front();
        fifo.pop_front();
    }
    nInOutDataCountSize = k;
    return 1;
}

// #name makes the recorded text from the method's own name, so each entry of the list gets a
// recorder without more code.
#define ZR_INS_FIXED(name, op, len, params, args, names)                   \
    void CScriptedController::name(int iThreadID, ZR_INS_UNPAREN params) { \
        Append(iThreadID, Line(#name, iThreadID, ZR_INS_UNPAREN names));   \
    }
#define ZR_INS_EMPTY(name, op) \
    void CScriptedController::name(int iThreadID) { Append(iThreadID, Line(#name, iThreadID)); }
#include "axislink/client/builders/insbuilders_fixed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY

namespace {
// Every list is printed with the same n, so each must hold at least n values. For thread 3 and n
// of 2, Line gives "NAME(3,2)"; the last parenthesis is dropped, the lists are added and it is
// closed again: "NAME(3,2,{1,2},{5,6})".
template <class... Lists>
std::string ListLine(const char* name, int thread, int n, const Lists*... lists) {
    std::string s = Line(name, thread, n);
    s.pop_back();  // the lists go inside the parentheses
    ((s += ',', PutList(s, lists, n)), ...);
    return s + ')';
}
}  // namespace

// The arrays are turned into text during the call, so the caller may reuse them afterwards. The
// same holds for the other batch methods.
void CScriptedController::SET_REG_VAL_BATCH(int t, int n, int* regs, double* vals) {
    Append(t, ListLine("SET_REG_VAL_BATCH", t, n, regs, vals));
}
void CScriptedController::ADD_R_R_BATCH(int t, int n, int* a, int* b, int* d) {
    Append(t, ListLine("ADD_R_R_BATCH", t, n, a, b, d));
}
void CScriptedController::MUL_R_R_BATCH(int t, int n, int* a, int* b, int* d) {
    Append(t, ListLine("MUL_R_R_BATCH", t, n, a, b, d));
}
void CScriptedController::CMPLE_R_R_BATCH(int t, int n, int* a, int* b, int* d) {
    Append(t, ListLine("CMPLE_R_R_BATCH", t, n, a, b, d));
}
void CScriptedController::FLOOR_R_BATCH(int t, int n, int* a, int* d) {
    Append(t, ListLine("FLOOR_R_BATCH", t, n, a, d));
}
void CScriptedController::GET_FIFO_LEN_BATCH(int t, int n, int* a, int* f) {
    Append(t, ListLine("GET_FIFO_LEN_BATCH", t, n, a, f));
}
void CScriptedController::IMD_GO_R_BATCH(int t, int n, int* x, int* m, int* p) {
    Append(t, ListLine("IMD_GO_R_BATCH", t, n, x, m, p));
}
void CScriptedController::TILLSTOP(int t, int nAxisID) {
    Append(t, "TILLSTOP(" + std::to_string(t) + "," + std::to_string(nAxisID) + ")");
}

void CScriptedController::TILL_READ_DEVICE_REG(int t, int nCanID, int nAddr, int ndatalen, int nTargetRegID) {
    Append(t, Line("TILL_READ_DEVICE_REG", t, nCanID, nAddr, ndatalen, nTargetRegID));
}
void CScriptedController::TILLIO(int t, int nIoID) { Append(t, Line("TILLIO", t, nIoID)); }
void CScriptedController::TILLIO_NEG(int t, int nIoID) { Append(t, Line("TILLIO_NEG", t, nIoID)); }
// Only the first axis ID is recorded, so pnUseAxisIDs must point to at least one; further axes do
// not show in the line.
void CScriptedController::TILL_INTERPOLATION_S_AFTER_END(int t, int iOutLineSlot, int* pnUseAxisIDs,
                                                         int nUserDefineLineID, int bSeamless) {
    Append(t, Line("TILL_INTERPOLATION_S_AFTER_END", t, iOutLineSlot, pnUseAxisIDs[0], nUserDefineLineID, bSeamless));
}
// The buffer is neither read nor recorded, so a test sees just which slot was loaded.
void CScriptedController::LoadOutLineSlotDataFromBuffer(void*, int iOutLineSlot) {
    Service(Line("LoadOutLineSlotDataFromBuffer", iOutLineSlot));
}
int CScriptedController::SetBackJmpInsSize(int iThreadID, unsigned int nBackJmpInsSize) {
    // Put has no overload for unsigned int and the call would be ambiguous, hence the cast.
    Service(Line("SetBackJmpInsSize", iThreadID, static_cast<int>(nBackJmpInsSize)));
    std::lock_guard<std::mutex> g(m_lock);
    return m_nBackJmpResult;
}
// Unlike the one-shot failures, this result holds until it is set again.
void CScriptedController::SetBackJmpResult(int result) {
    std::lock_guard<std::mutex> g(m_lock);
    m_nBackJmpResult = result;
}

// Here the count follows the list, unlike in the batch lines: POP_ERROR_MSG(3,"text",{7,8},2).
// Quotes inside the text are not escaped.
void CScriptedController::POP_ERROR_MSG(int t, LPWSTR text, int* regs, int n) {
    std::string s = "POP_ERROR_MSG(" + std::to_string(t) + ",\"" + CString(text).ToUtf8() + "\",";
    PutList(s, regs, n);
    s += "," + std::to_string(n) + ")";
    Append(t, std::move(s));
}
