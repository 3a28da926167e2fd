#include "basekit/serialize/structserialize.h"

#include <atomic>
#include <cstdio>

#include "basekit/system/myfileedit.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/forkgeneration.h"
#include "basekit/threads/forkrun_queue.h"
#include "platform/win/textconv.h"

// ---- CSerializeKey ----

void CSerializeKey::AppendTo(CMyStringW& target) const {
    if (m_pWide != nullptr) target.Append(m_pWide, -1);
    else if (m_pNarrow != nullptr) target.Append(m_pNarrow);
}

int CSerializeKey::Equals(const WCHAR* p, int n) const {
    if (m_pWide != nullptr) {
        int i = 0;
        for (; i < n; ++i)
            if (m_pWide[i] != p[i] || m_pWide[i] == 0) return 0;
        return m_pWide[i] == 0 ? 1 : 0;
    }
    if (m_pNarrow == nullptr) return n == 0 ? 1 : 0;
    // ASCII labels compare unit by unit; others are converted once.
    const unsigned char* s = reinterpret_cast<const unsigned char*>(m_pNarrow);
    int i = 0;
    for (; i < n && s[i] != 0 && s[i] < 0x80; ++i)
        if (static_cast<WCHAR>(s[i]) != p[i]) return 0;
    if (s[i] == 0) return i == n ? 1 : 0;
    if (s[i] < 0x80) return 0;  // i == n: the label is longer
    CMyStringW wide(m_pNarrow);
    if (wide.GetLength() != n) return 0;
    for (int k = 0; k < n; ++k)
        if (wide[k] != p[k]) return 0;
    return 1;
}

int SerialKindSize(ESerialKind kind) {
    switch (kind) {
    case ESerialKind::Int: return 4;
    case ESerialKind::UChar: return 1;
    case ESerialKind::Double:
    case ESerialKind::Int64:
    case ESerialKind::UInt64: return 8;
    default: return 0;
    }
}

int SerialHexDigit(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// ---- The guard ----

CStructSerializeMethod_Base::~CStructSerializeMethod_Base() = default;

void CStructSerializeMethod_Base::PushPackLevel() { m_gnPackLevel.Add(0); }

void CStructSerializeMethod_Base::RaisePackLevel() {
    MY_ASSERT(m_gnPackLevel.GetSize() > 0, "RaisePackLevel without an open record scope");
    ++m_gnPackLevel.GetEndData();
}

void CStructSerializeMethod_Base::LowerPackLevel() {
    MY_ASSERT(m_gnPackLevel.GetSize() > 0, "LowerPackLevel without an open record scope");
    --m_gnPackLevel.GetEndData();
}

void CStructSerializeMethod_Base::CheckAndPopPackLevel() {
    MY_ASSERT(m_gnPackLevel.GetSize() > 0, "CheckAndPopPackLevel without an open record scope");
    const int level = m_gnPackLevel.GetEndData();
    m_gnPackLevel.SetArraySize(m_gnPackLevel.GetSize() - 1);
    MY_ASSERT(level == 0, "a record's base part left the pack level unbalanced");
}

int CStructSerializeMethod_Base::PrePack_Struct(const void*) { return 1; }

void CStructSerializeMethod_Base::PostPack_Struct(const void*) {}

// ---- Paths ----

void CStructSerializeMethod_Base::PushKey(const CSerializeKey& label) {
    CSegment s;
    s.m_cKey = label;
    s.m_nPathLength = m_cPath.GetLength();
    m_aSegment.Add(s);
    if (m_bKeepPath) {
        if (s.m_nPathLength > 0) m_cPath.Append(u".", 1);
        label.AppendTo(m_cPath);
    }
}

void CStructSerializeMethod_Base::PushIndex(int i) {
    CSegment s;
    s.m_nIndex = i;
    s.m_nPathLength = m_cPath.GetLength();
    m_aSegment.Add(s);
    if (m_bKeepPath) {
        char text[16];
        std::snprintf(text, sizeof text, "[%d]", i);
        m_cPath.Append(text);
    }
}

void CStructSerializeMethod_Base::PopPath() {
    const int length = m_aSegment.GetEndData().m_nPathLength;
    m_aSegment.SetArraySize(m_aSegment.GetSize() - 1);
    if (m_bKeepPath) m_cPath.SetNull(length);
}

CMyStringW CStructSerializeMethod_Base::GetKeyPath() const {
    if (m_bKeepPath) return m_cPath;
    CMyStringW path;
    for (int i = 0; i < m_aSegment.GetSize(); ++i) {
        const CSegment& s = m_aSegment[i];
        if (s.m_nIndex >= 0) {
            char text[16];
            std::snprintf(text, sizeof text, "[%d]", s.m_nIndex);
            path.Append(text);
        } else {
            if (path.GetLength() > 0) path.Append(u".", 1);
            s.m_cKey.AppendTo(path);
        }
    }
    return path;
}

void CStructSerializeMethod_Base::FormatPosition(int position, char* label) { std::snprintf(label, 16, "%d", position); }

void CStructSerializeMethod_Base::ReportWrongKind(const char* what) {
    m_bFailed = 1;
    CMyStringW text;
    text.Append("serializer: ");
    text.Append(what);
    text.Append(" at \"");
    text.Append(GetKeyPath());
    text.Append("\"; the member keeps its value");
    TraceLog2File(__FILE__, __LINE__, text.GetBuffer());
}

// ---- Members ----

void CStructSerializeMethod_Base::PackAtom(ESerialKind kind, void* p, const CSerializeKey& note) {
    if (OnAtom(kind, p, note) < 0) ReportWrongKind("a value of the wrong kind");
}

void CStructSerializeMethod_Base::PackRecord(CStructSerialize_Base& record) {
    const int r = OnBeginRecord();
    if (r < 0) ReportWrongKind("not a record");
    if (r <= 0) return;
    record.PackStruct2Serializer(*this);
    OnEndRecord();
}

int CStructSerializeMethod_Base::PrePack_Array(int& count) {
    const int r = OnBeginList(count, -1);
    if (r < 0) ReportWrongKind("not a list");
    return r > 0 ? 1 : 0;
}

void CStructSerializeMethod_Base::PostPack_Array(int) { OnEndList(); }

int CStructSerializeMethod_Base::OnScalarList(ESerialKind kind, void* data, int& count, void* (*resize)(void*, int, int),
                                              void* ctx) {
    const int r = OnBeginList(count, static_cast<int>(kind));
    if (r <= 0) return r;
    if (!m_bSerialize) data = resize(ctx, count, 1);
    const int size = SerialKindSize(kind);
    for (int i = 0; i < count; ++i) {
        PushIndex(i);
        PackAtom(kind, static_cast<unsigned char*>(data) + static_cast<ptrdiff_t>(i) * size, CSerializeKey());
        PopPath();
    }
    OnEndList();
    return 1;
}

int CStructSerializeMethod_Base::OnFixedArray(double* p, int n) {
    int count = n;
    const int r = OnBeginList(count, static_cast<int>(ESerialKind::Double));
    if (r <= 0) return r;
    if (m_bSerialize) {
        for (int i = 0; i < n; ++i) {
            PushIndex(i);
            OnAtom(ESerialKind::Double, p + i, CSerializeKey());
            PopPath();
        }
    } else if (count != n) {
        MarkLayoutDiffers();  // another length: the member keeps its value
    } else {
        double values[64];
        CMyArray<double> more;
        double* v = values;
        if (n > 64) {
            more.SetArraySize(n);
            v = more.GetData();
        }
        int ok = 1;
        for (int i = 0; i < n; ++i) {
            v[i] = p[i];
            PushIndex(i);
            if (OnAtom(ESerialKind::Double, v + i, CSerializeKey()) != 1) ok = 0;
            PopPath();
        }
        if (ok) {
            for (int i = 0; i < n; ++i) p[i] = v[i];
        } else {
            MarkLayoutDiffers();
        }
    }
    OnEndList();
    return 1;
}

// ---- Listings ----

int CStructSerializeMethod_Base::BeginListing(int bWrite, const CBuffer* source) {
    m_bSerialize = bWrite;
    m_bFailed = 0;
    m_bLayoutDiffers = 0;
    m_aSegment.SetArraySize(0);
    m_gnPackLevel.SetArraySize(0);
    m_cPath.Empty();
    if (bWrite) {
        OnBeginWrite();
        return 1;
    }
    return OnBeginRead(*source);
}

int CStructSerializeMethod_Base::EndListing(CBuffer* out) {
    const int levels = m_gnPackLevel.GetSize();
    m_gnPackLevel.SetArraySize(0);
    MY_ASSERT(levels == 0, "a record listing ended with a pack level still open");
    if (m_bSerialize) return OnEndWrite(*out);
    const int same = OnEndRead();
    if (m_bFailed) return 0;
    return (same && !m_bLayoutDiffers) ? -1 : 1;
}

int CStructSerializeMethod_Base::Serialize(CStructSerialize_Base& record, CBuffer& out, int) {
    BeginListing(1, nullptr);
    record.PackStruct2Serializer(*this);
    return EndListing(&out);
}

int CStructSerializeMethod_Base::DeSerialize(CStructSerialize_Base& record, const CBuffer& in, int) {
    if (!BeginListing(0, &in)) return 0;
    record.PackStruct2Serializer(*this);
    return EndListing(nullptr);
}

int CStructSerializeMethod_Base::Serialize2File_NoCopy(CStructSerialize_Base& record, const WCHAR* path, int flag) {
    MY_ASSERT(path != nullptr, "Serialize2File_NoCopy without a path");
    CBuffer bytes;
    if (!Serialize(record, bytes, flag)) return 0;
    return CMyFileEdit::ExportFile(path, bytes);
}

int CStructSerializeMethod_Base::DeSerializeFromFile(CStructSerialize_Base& record, const WCHAR* path, int flag) {
    MY_ASSERT(path != nullptr, "DeSerializeFromFile without a path");
    CBuffer bytes;
    if (!CMyFileEdit::ImportFile(path, bytes)) return 0;
    return DeSerialize(record, bytes, flag) != 0 ? 1 : 0;
}

int CStructSerializeMethod_Base::DeSerializeFromFile_AutoUpdate(CStructSerialize_Base& record, const WCHAR* path,
                                                                int flag) {
    MY_ASSERT(path != nullptr, "DeSerializeFromFile_AutoUpdate without a path");
    CBuffer bytes;
    if (!CMyFileEdit::ImportFile(path, bytes)) return 0;
    const int r = DeSerialize(record, bytes, flag);
    if (r == 0) return 0;  // a file that did not read stays as it is
    if (r == 1) Serialize2File_NoCopy(record, path, flag);
    return 1;
}

// ---- The save queue ----

namespace {

void RunSave(const CStructSerializeMethod_Base::tItem& item) {
    // The empty item the queue starts with readies the worker (below).
    if (!item.m_pSerializer || !item.m_pRecord) {
        PrepareCodePageConversions();
        return;
    }
    if (!item.m_pSerializer->Serialize2File_NoCopy(*item.m_pRecord, item.m_strPath.GetBuffer(), item.m_nFlag)) {
        CMyStringW text(u"queued save failed: ");
        text.Append(item.m_strPath);
        TraceLog2File(__FILE__, __LINE__, text.GetBuffer());
    }
}

struct CSaveFun {
    void operator()(C_OOE_Ctrl&, CStructSerializeMethod_Base::tItem& item) const { RunSave(item); }
};

// One worker, created on first use. The holder finishes what is queued
// before the queue goes away at process end, so a settings file queued just
// before main returns is still written.
//
// A library that queued saves waits for them as it unloads (its code lists
// and releases the queued records), and an unload holds the dynamic loader's
// lock: a save must then never wait for that lock. The worker's first call of
// a text converter would (the thread's exit registration of its converters,
// the load of the converter modules), so the worker opens them before the
// first save is queued.
// Set when the queue has ended at process end. A static object that ends
// after it (made before the first save) may still save or wait: its save
// then runs on its own thread, and there is nothing left to wait for.
std::atomic<bool> g_bSaveQueueEnded{false};

class CSaveQueue {
public:
    CSaveQueue() : m_cQueue(1) {
        m_cQueue.SetFun(m_cFun, CStructSerializeMethod_Base::tItem(), 0);
        m_cQueue.AppendTask_Seq(CStructSerializeMethod_Base::tItem(), 0);
        m_cQueue.WaitFinish();
    }
    // In a child made by fork() the worker is the parent's thread, which
    // does not exist there: saves queued before the fork never run in the
    // child, and its exit must not wait for them.
    ~CSaveQueue() {
        if (ZR_ForkGeneration() == m_nForkGeneration) m_cQueue.WaitFinish();
        g_bSaveQueueEnded.store(true);
    }
    CForkRun_Queue& Queue() { return m_cQueue; }

private:
    const int m_nForkGeneration = ZR_ForkGeneration();
    CSaveFun m_cFun;  // before the queue: bound by address
    CForkRun_Queue m_cQueue;
};

CSaveQueue& SaveQueue() {
    static CSaveQueue queue;
    return queue;
}

}  // namespace

int CStructSerializeMethod_Base::QueueSave(const tItem& item) {
    if (g_bSaveQueueEnded.load()) {
        RunSave(item);
        return 1;
    }
    return SaveQueue().Queue().AppendTask_Seq(item, 0);
}

void CStructSerializeMethod_Base::WaitQueuedSaves() {
    if (!g_bSaveQueueEnded.load()) SaveQueue().Queue().WaitFinish();
}
