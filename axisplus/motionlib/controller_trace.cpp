#include "axisplus/motionlib/controller_trace.h"

#include <cmath>
#include <vector>

#include "axisplus/program/axislinkport.h"
#include "basekit/containers/myarray.h"
#include "basekit/persist/csvfile.h"
#include "basekit/persist/sheet.h"
#include "basekit/system/myfileedit.h"
#include "basekit/system/tracelog.h"
#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/msgbox.h"

namespace {

struct TraceState {
    CMyCriticalSection lock;  // the message table and the pending values
    CMyArray<CControllerTrace::tMsg> messages;  // index = message index
    CMyArray<double> pending;  // drained, not yet decoded
};

TraceState& State() {
    static TraceState state;
    return state;
}

CMyStringW Number(double x) { return CMyStringW(x); }

// The message index a tag names, or -1 when it names none (also for a tag
// that is no number of the int range).
int MessageIndex(double tag, int messages) {
    if (!std::isfinite(tag) || tag < -2147483648.0 || tag >= 2147483648.0) return -1;
    const long long index = static_cast<long long>(static_cast<int>(tag)) - CControllerTrace::kDumpAccessCode;
    return index >= 0 && index < messages ? static_cast<int>(index) : -1;
}

// What one reader call decoded.
struct Drained {
    bool read = false;  // the FIFO read succeeded
    int pairs = 0;      // decoded pairs
    CMyStringW listing;
    CSheet sheet;
};

// Reads up to limit values of the trace FIFO and decodes the complete pairs of
// the pending values into the forms asked for.
Drained Drain(int limit, bool listing, bool table) {
    Drained out;
    std::vector<double> buffer(static_cast<size_t>(limit));
    int count = limit;
    // The read is under the lock too: values that two readers took one after
    // the other must reach the pending values in that order, or a tag of one
    // read would pair with a value of the other.
    TraceState& s = State();
    CAutoLock<CMyCriticalSection> hold(&s.lock);
    const int read = AxisLinkPort().GetDataFromFifoObjectBatch(CControllerTrace::kTraceFifo, buffer.data(), count);
    if (read != 1 || count < 0 || count > limit) {
        hold.Unlock();
        TraceLog2File(__FILE__, __LINE__,
                      "CControllerTrace: reading the trace FIFO failed; nothing written, pending values kept");
        return out;
    }
    out.read = true;
    s.pending.Append(buffer.data(), count);
    const int n = s.pending.GetSize();
    const int messages = s.messages.GetSize();
    int row = 0, cell = 0, dropped = 0, i = 0;
    for (; i + 2 <= n; i += 2) {
        const double tag = s.pending[i], v = s.pending[i + 1];
        const int index = MessageIndex(tag, messages);
        if (index < 0) {
            ++dropped;
            continue;
        }
        const CControllerTrace::tMsg& m = s.messages[index];
        const int k = i / 2;
        if (listing) {
            out.listing += Number(k);
            out.listing += u"  线程:";
            out.listing += Number(m.nThread);
            out.listing += u":[";
            out.listing += Number(m.nReg);
            out.listing += u"]";
            out.listing += m.strLabel;
            out.listing += u" = ";
            out.listing += Number(v);
            out.listing += u"\n";
        }
        if (table) {
            if (m.bRowStart == 1) {
                ++row;
                cell = 0;
            }
            out.sheet(row, cell) = Number(k);
            out.sheet(row, cell + 1) = Number(m.nThread);
            out.sheet(row, cell + 2) = Number(m.nReg);
            out.sheet(row, cell + 3) = Number(v);
            cell += 4;
        }
        ++out.pairs;
    }
    s.pending.RemoveData(0, i);
    hold.Unlock();
    if (dropped > 0) {
        CMyStringW note(u"CControllerTrace: dropped ");
        note += Number(dropped);
        note += u" pairs of the trace FIFO whose tags name no trace message";
        TraceLog2File(__FILE__, __LINE__, note.GetBuffer());
    }
    return out;
}

void TraceWriteFailure(const char* what, const WCHAR* path) {
    CMyStringW note(u"CControllerTrace: the ");
    note += what;
    note += u" could not be written to ";
    note += path;
    TraceLog2File(__FILE__, __LINE__, note.GetBuffer());
}

// Writes the listing (with its count line) and shows it; false when the file
// could not be written (nothing shown then).
bool WriteListing(Drained& d, const WCHAR* path) {
    if (!path) {
        TraceWriteFailure("listing", u"(no path)");
        return false;
    }
    d.listing += u"\n共 ";
    d.listing += Number(d.pairs);
    if (CMyFileEdit::ExportTxt_Unicode(path, d.listing.GetBuffer()) != 1) {
        TraceWriteFailure("listing", path);
        return false;
    }
    if (d.pairs > 50) {
        CMyStringW note(u"共 ");
        note += Number(d.pairs);
        note += u">50 数量过多 , 仅保存到文件 ";
        note += path;
        AfxMessageBox(note.GetBuffer());
    } else {
        AfxMessageBox(d.listing.GetBuffer());
    }
    return true;
}

bool WriteTable(Drained& d, const WCHAR* path) {
    if (!path || C_CSV_File::Sheet2File(path, d.sheet) != 1) {
        TraceWriteFailure("table", path ? path : u"(no path)");
        return false;
    }
    return true;
}

}  // namespace

int CControllerTrace::Trace(int, const WCHAR*, int, int) { return 0; }

int CControllerTrace::TracePoint(int thread, const WCHAR* label, int reg, int rowStart) {
    tMsg msg;
    msg.nThread = thread;
    msg.strLabel = label != nullptr ? label : u"";
    msg.nReg = reg;
    msg.bRowStart = rowStart;
    int index = 0;
    {
        TraceState& s = State();
        CAutoLock<CMyCriticalSection> hold(&s.lock);
        s.messages.Add(msg);
        index = s.messages.GetSize() - 1;
    }
    // The readers take tag - access code as the message index.
    CAxisLinkPort& port = AxisLinkPort();
    port.APPEND_DATA_TO_FIFO_C(thread, static_cast<double>(kDumpAccessCode) + index, kTraceFifo);
    port.APPEND_DATA_TO_FIFO_R(thread, reg, kTraceFifo);
    return 2;
}

void CControllerTrace::TraceDisp(const WCHAR* path) {
    Drained d = Drain(kTextLimit, true, false);
    if (d.read) WriteListing(d, path);
}

int CControllerTrace::TraceMatx(const WCHAR* path) {
    Drained d = Drain(kTableLimit, false, true);
    return d.read && WriteTable(d, path) ? 1 : 0;
}

void CControllerTrace::TraceExport(const WCHAR* textPath, const WCHAR* csvPath) {
    Drained d = Drain(kTextLimit, textPath != nullptr, csvPath != nullptr);
    if (!d.read) return;
    if (textPath) WriteListing(d, textPath);
    if (csvPath) WriteTable(d, csvPath);
}

int CControllerTrace::AddMessageForTest(const tMsg& msg) {
    TraceState& s = State();
    CAutoLock<CMyCriticalSection> hold(&s.lock);
    s.messages.Add(msg);
    return s.messages.GetSize() - 1;
}

int CControllerTrace::MessageCountForTest() {
    TraceState& s = State();
    CAutoLock<CMyCriticalSection> hold(&s.lock);
    return s.messages.GetSize();
}

int CControllerTrace::PendingCountForTest() {
    TraceState& s = State();
    CAutoLock<CMyCriticalSection> hold(&s.lock);
    return s.pending.GetSize();
}

void CControllerTrace::ClearForTest() {
    TraceState& s = State();
    CAutoLock<CMyCriticalSection> hold(&s.lock);
    s.messages.SetArraySize(0);
    s.pending.SetArraySize(0);
}
