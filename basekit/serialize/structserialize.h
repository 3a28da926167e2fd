// The structure serializers: records that list their own members once, and
// serializer forms that write or read those members.
//
// A record derives CStructSerialize_Base and lists its members in
// PackStruct2Serializer; the same listing serves writing and reading:
//
//   void PackStruct2Serializer(CStructSerializeMethod_Base& s) override {
//       if (s.PrePack_Struct("CMyRecord")) {
//           s.Pack_Var("nCount", m_nCount);
//           s.Pack_Var("gfData", m_gfData, "note for the table form");
//           s.PackBaseStruct<CMyBase>(*this);  // the base part, one level up
//           s.PostPack_Struct(nullptr);
//       }
//   }
//
// A serializer form (JSON, CSV table, memory chain, hash-store blob) derives
// CStructSerializeMethod_Base and implements a few primitives; everything a
// record calls is here. Key paths: the parent's path, "." and the label; list
// element i adds "[i]"; a list's count is known under the list's path + "[]".
// Scope names of PrePack_Struct are not part of key paths.
//
// Reading: a member whose key the source lacks keeps its value; a nested
// record or list the source lacks keeps its members or elements; keys the
// record does not ask for are skipped. A value of the wrong kind leaves its
// member unchanged, is traced with its key path and makes the read's result
// 0; the source's content never raises the assertion report. A list that is
// read is replaced: its elements start from T() and take the source's values.
//
// Results of DeSerialize: 1 read and the source's layout differs from the
// record's (keys missing, extra or in another order), -1 read with the same
// layout, 0 failure (nothing parsed: the record is untouched; a wrong kind:
// the other members are read). Form layouts: docs/arch/serialize.md.
//
// Thread safety: one serializer object serves one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"

class CStructSerializeMethod_Base;

// Base of every record that serializes itself. Copying a record copies its
// own members (the base holds none); the base's listing packs nothing.
class CStructSerialize_Base {
public:
    CStructSerialize_Base() = default;
    CStructSerialize_Base(const CStructSerialize_Base&) = default;
    CStructSerialize_Base& operator=(const CStructSerialize_Base&) { return *this; }
    virtual ~CStructSerialize_Base() = default;

    // Lists the members; the base lists none.
    virtual void PackStruct2Serializer(CStructSerializeMethod_Base&) {}
};

// Fixed-length arrays of numbers (points and vectors of three doubles) plug in
// by specialising this trait where their type is defined:
//   template <> struct CSerializeFixedArray<CMyPoint<3>> {
//       static constexpr bool kIsFixed = true;
//       static constexpr int N = 3;
//       static double* Data(CMyPoint<3>& p) { return p.m_gfData; }
//   };
// Such a member reads back only when the source holds exactly N numbers;
// otherwise it keeps its value, which is not a failure of the read.
template <class T>
struct CSerializeFixedArray {
    static constexpr bool kIsFixed = false;
};

// A label, scope name or note: UTF-8 or UTF-16 text, or none (null). A view:
// the text must outlive the call it is passed to.
class CSerializeKey {
public:
    CSerializeKey() = default;
    CSerializeKey(std::nullptr_t) {}
    CSerializeKey(const char* text) : m_pNarrow(text) {}
    CSerializeKey(const WCHAR* text) : m_pWide(text) {}
    CSerializeKey(const CMyStringW& text) : m_pWide(text.GetBuffer()) {}

    int IsNull() const { return m_pNarrow == nullptr && m_pWide == nullptr; }
    // Appends the text to target.
    void AppendTo(CMyStringW& target) const;
    // 1 when the text equals the n UTF-16 units at p.
    int Equals(const WCHAR* p, int n) const;

    const char* m_pNarrow = nullptr;
    const WCHAR* m_pWide = nullptr;
};

// The kinds of atomic values the forms store.
enum class ESerialKind : int { Int, UChar, Double, Int64, UInt64, Text, Bytes };

// The size in bytes of one value of a fixed-size kind (0 for text and bytes).
int SerialKindSize(ESerialKind kind);
// The value of a hexadecimal digit (either case), or -1.
int SerialHexDigit(WCHAR c);

namespace zr_serialize_detail {
template <class T>
struct KindOf {
    static constexpr bool kAtom = false;
    static constexpr bool kScalar = false;
    static constexpr ESerialKind kKind = ESerialKind::Int;
};
#define ZR_SERIAL_KIND(type, kind, scalar)             \
    template <>                                          \
    struct KindOf<type> {                                \
        static constexpr bool kAtom = true;              \
        static constexpr bool kScalar = scalar;          \
        static constexpr ESerialKind kKind = ESerialKind::kind; \
    }
ZR_SERIAL_KIND(int, Int, true);
ZR_SERIAL_KIND(unsigned char, UChar, true);
ZR_SERIAL_KIND(double, Double, true);
ZR_SERIAL_KIND(long, Int64, true);
ZR_SERIAL_KIND(long long, Int64, true);
ZR_SERIAL_KIND(unsigned long, UInt64, true);
ZR_SERIAL_KIND(unsigned long long, UInt64, true);
ZR_SERIAL_KIND(CMyStringW, Text, false);
ZR_SERIAL_KIND(CBuffer, Bytes, false);
#undef ZR_SERIAL_KIND
static_assert(sizeof(long) == 8 && sizeof(long long) == 8, "64-bit integers");

template <class T>
struct IsMyArray : std::false_type {};
template <class E>
struct IsMyArray<CMyArray<E>> : std::true_type {
    using Element = E;
};
}  // namespace zr_serialize_detail

class CStructSerializeMethod_Base {
public:
    CStructSerializeMethod_Base() = default;
    // Copies the form's settings, not a listing in progress.
    CStructSerializeMethod_Base(const CStructSerializeMethod_Base&) {}
    CStructSerializeMethod_Base& operator=(const CStructSerializeMethod_Base&) { return *this; }
    virtual ~CStructSerializeMethod_Base();

    // A new serializer of the same form and settings (owned by the caller).
    virtual CStructSerializeMethod_Base* Clone() const = 0;

    // 1 while writing, 0 while reading.
    int BeSerialize() const { return m_bSerialize; }

    // ---- Record protocol ----

    // Opens a record's scope (the name is informative). 1 when the members are
    // to be listed: always while writing, and while reading a record the
    // source holds (a record the source lacks is never entered).
    virtual int PrePack_Struct(const void* name = nullptr);
    // Closes the scope opened by PrePack_Struct.
    virtual void PostPack_Struct(const void* name = nullptr);
    int PreSerialize(const void* name = nullptr) { return PrePack_Struct(name); }
    void PostSerialize(const void* name = nullptr) { PostPack_Struct(name); }

    // The base-call guard: one counter per open record scope. A record pushes
    // 0, raises the top while its base part is listed, lowers it and checks
    // it is 0 again before popping; the stack is empty when a listing ends.
    // A broken count is the program's own error: the assertion report.
    CMyArray<int> m_gnPackLevel;
    void PushPackLevel();
    void RaisePackLevel();
    void LowerPackLevel();
    void CheckAndPopPackLevel();
    // The whole guard around the base part B of record: push, raise, list
    // B's members, lower, check, pop.
    template <class B, class D>
    void PackBaseStruct(D& record) {
        PushPackLevel();
        RaisePackLevel();
        record.B::PackStruct2Serializer(*this);
        LowerPackLevel();
        CheckAndPopPackLevel();
    }

    // Lists one member under its label, with an optional note (the table form
    // writes it as a third cell). T: int, unsigned char, double, 64-bit
    // integers, CMyStringW, CBuffer, a record, a CMyArray of any of these, or
    // a fixed array (CSerializeFixedArray).
    template <class T>
    void Pack_Var(const CSerializeKey& label, T& value, const CSerializeKey& note = CSerializeKey()) {
        PushKey(label);
        PackValue(value, note);
        PopPath();
    }

    // A list listed by hand at the current path (inside Pack_Var's label, or
    // after PushKey): writing, count is the list's length; reading, count
    // receives the source's count. 1 when the elements are to be listed
    // (indices through PackElement), 0 when the source lacks the list.
    int PrePack_Array(int& count);
    void PostPack_Array(int count);
    // Lists element i of a list opened by PrePack_Array.
    template <class T>
    void PackElement(int i, T& value) {
        PushIndex(i);
        PackValue(value, CSerializeKey());
        PopPath();
    }

    // ---- Whole records ----

    // Writes the record into out (replacing its content). 1, or 0 when the
    // form cannot write it. The flag has no effect.
    int Serialize(CStructSerialize_Base& record, CBuffer& out, int flag = 0);
    // Reads the record from in: 1 / -1 / 0 (see the header comment).
    int DeSerialize(CStructSerialize_Base& record, const CBuffer& in, int flag = 0);
    // Serializes the record and writes it as the file's whole content on the
    // calling thread (a failed write keeps the old file). The result of the
    // write: 1 or 0.
    int Serialize2File_NoCopy(CStructSerialize_Base& record, const WCHAR* path, int flag = 0);
    // Reads the whole file into the record: 1 when read (either layout), 0
    // when the file cannot be read or parsed (the record untouched) or a value
    // had the wrong kind.
    int DeSerializeFromFile(CStructSerialize_Base& record, const WCHAR* path, int flag = 0);
    // DeSerializeFromFile, then rewrites the file in the record's layout when
    // the read succeeded and the layouts differed; a file that did not read
    // is never rewritten. 1 when read.
    int DeSerializeFromFile_AutoUpdate(CStructSerialize_Base& record, const WCHAR* path, int flag = 0);

    // One queued save: copies of the serializer and the record, and the path.
    struct tItem {
        std::shared_ptr<CStructSerializeMethod_Base> m_pSerializer;
        std::shared_ptr<CStructSerialize_Base> m_pRecord;
        CMyStringW m_strPath;
        int m_nFlag = 0;
    };
    // bSync 1: Serialize2File_NoCopy now, its result. Otherwise queues copies
    // of the serializer, the record and the path on the process-wide
    // single-worker save queue and returns 1; the queue writes them in order
    // and finishes what is queued before the process ends.
    template <class T>
    static int SaveRecordTask(CStructSerializeMethod_Base& serializer, T& record, const WCHAR* path, int flag,
                              int bSync) {
        static_assert(std::is_base_of_v<CStructSerialize_Base, T>, "a record");
        if (bSync) return serializer.Serialize2File_NoCopy(record, path, flag);
        tItem item;
        item.m_pSerializer.reset(serializer.Clone());
        item.m_pRecord = std::make_shared<T>(record);
        item.m_strPath = path;
        item.m_nFlag = flag;
        return QueueSave(item);
    }
    // Waits until every queued save is written (tests and orderly stops).
    static void WaitQueuedSaves();

    // Writes the arguments into dest as members keyed by the decimal text of
    // their position counted from the last (the last is "0"), listed from the
    // last to the first. sig is the caller's scope name (not stored). 1, or 0
    // when the form fails.
    template <class... A>
    int Serialize_VariableArg(CBuffer& dest, const WCHAR* sig, A&... args) {
        (void)sig;
        if (!BeginListing(1, nullptr)) return 0;
        PackArgsReverse(std::forward_as_tuple(args...), std::make_index_sequence<sizeof...(A)>());
        return EndListing(&dest);
    }
    // Reads the arguments written by Serialize_VariableArg: 1 (either
    // layout), 0 when the source does not parse or a value had the wrong kind.
    template <class... A>
    int DeSerialize_VariableArg(const CBuffer& source, const WCHAR* sig, A&... args) {
        (void)sig;
        if (!BeginListing(0, &source)) return 0;
        PackArgsReverse(std::forward_as_tuple(args...), std::make_index_sequence<sizeof...(A)>());
        return EndListing(nullptr) != 0 ? 1 : 0;
    }

    // The key path of the member being listed (for messages).
    CMyStringW GetKeyPath() const;

    // A record refuses what it read (members that do not fit together, such
    // as a count that disagrees with a list): traced with what and the key
    // path; the read's result becomes 0. The record keeps its value.
    void RefuseReadValue(const char* what) { ReportWrongKind(what); }

protected:
    // ---- What a form implements ----
    // Writing starts (clear what was written).
    virtual void OnBeginWrite() = 0;
    // Writing ends: the form's bytes into out. 1, or 0 when they cannot be made.
    virtual int OnEndWrite(CBuffer& out) = 0;
    // Reading starts: parse in whole. 0 refuses the source (nothing is read).
    virtual int OnBeginRead(const CBuffer& in) = 0;
    // Reading ends: 1 when the source's layout equals what was asked for.
    virtual int OnEndRead() = 0;
    // An atomic value at the current path. Writing: stores *p, returns 1.
    // Reading: 1 read into *p, 0 absent (*p unchanged), -1 wrong kind (*p
    // unchanged). p points at the C++ type of kind (CMyStringW, CBuffer ...).
    virtual int OnAtom(ESerialKind kind, void* p, const CSerializeKey& note) = 0;
    // A nested record at the current path: 1 entered (writing always), 0
    // absent, -1 not a record. OnEndRecord follows an entered one.
    virtual int OnBeginRecord() = 0;
    virtual void OnEndRecord() = 0;
    // A list at the current path. elementKind is the kind of a list of
    // fixed-size numbers, or -1. Writing: count is given; reading: count
    // receives the source's count (never more than the source holds). 1
    // entered, 0 absent, -1 not a list. OnEndList follows an entered one.
    virtual int OnBeginList(int& count, int elementKind) = 0;
    virtual void OnEndList() = 0;
    // A list of fixed-size numbers: writing, count elements at data; reading,
    // resize(ctx, n, bDefaults) gives room for n elements (set to their
    // defaults unless bDefaults is 0) and count receives n. The
    // default lists the elements one by one through the hooks above.
    // Returns as OnBeginList.
    virtual int OnScalarList(ESerialKind kind, void* data, int& count, void* (*resize)(void*, int, int), void* ctx);
    // A fixed array of n doubles. The default lists them like a list and
    // reads them back only when the source holds exactly n.
    virtual int OnFixedArray(double* p, int n);

    // The forms that address values by their whole key path say so; the base
    // then keeps m_cPath up to date.
    explicit CStructSerializeMethod_Base(int bKeepPath) : m_bKeepPath(bKeepPath) {}

    // The member being listed: its label (key non-null) or its list index.
    struct CSegment {
        CSerializeKey m_cKey;
        int m_nIndex = -1;
        int m_nPathLength = 0;  // m_cPath's length before this segment
    };
    const CSegment& TopSegment() const { return m_aSegment.GetEndData(); }
    int SegmentDepth() const { return m_aSegment.GetSize(); }

    // A value of the wrong kind: traced with its key path; the read fails.
    void ReportWrongKind(const char* what);
    // A note that the source's layout differs from the record's.
    void MarkLayoutDiffers() { m_bLayoutDiffers = 1; }
    // Begins a listing in one direction; reading parses source first (a form
    // that writes a message of its own around a record lists it between).
    int BeginListing(int bWrite, const CBuffer* source);
    // Ends it: checks the guard; writing: the form's bytes into out.
    // Returns 1 (written, or read with another layout), -1 (read, same
    // layout) or 0 (failed).
    int EndListing(CBuffer* out);

    int m_bKeepPath = 0;
    CMyStringW m_cPath;  // the whole key path while m_bKeepPath is set

private:
    static int QueueSave(const tItem& item);

    void PushKey(const CSerializeKey& label);
    void PushIndex(int i);
    void PopPath();

    void PackAtom(ESerialKind kind, void* p, const CSerializeKey& note);
    void PackRecord(CStructSerialize_Base& record);
    // A list read replaces the list: every element starts from E(), also
    // those CMyArray keeps in its spare storage from an earlier, longer list.
    // bDefaults 0: the caller overwrites every element at once (a block copy).
    template <class E>
    static void* ResizeList(void* list, int n, int bDefaults) {
        auto* a = static_cast<CMyArray<E>*>(list);
        a->SetArraySize(n);
        if (bDefaults)
            for (int i = 0; i < n; ++i) (*a)[i] = E();
        return a->GetData();
    }

    template <class T>
    void PackValue(T& value, const CSerializeKey& note) {
        using namespace zr_serialize_detail;
        if constexpr (std::is_base_of_v<CStructSerialize_Base, T>) {
            PackRecord(value);
        } else if constexpr (IsMyArray<T>::value) {
            using E = typename IsMyArray<T>::Element;
            if constexpr (KindOf<E>::kAtom && KindOf<E>::kScalar) {
                int count = value.GetSize();
                const int r = OnScalarList(KindOf<E>::kKind, value.GetData(), count, &ResizeList<E>, &value);
                if (r < 0) ReportWrongKind("not a list");
            } else {
                int count = value.GetSize();
                const int r = OnBeginList(count, -1);
                if (r < 0) ReportWrongKind("not a list");
                if (r <= 0) return;
                if (!m_bSerialize) ResizeList<E>(&value, count, 1);
                for (int i = 0; i < count; ++i) {
                    PushIndex(i);
                    PackValue(value[i], CSerializeKey());
                    PopPath();
                }
                OnEndList();
            }
        } else if constexpr (CSerializeFixedArray<T>::kIsFixed) {
            if (OnFixedArray(CSerializeFixedArray<T>::Data(value), CSerializeFixedArray<T>::N) < 0)
                ReportWrongKind("not a list of numbers");
        } else {
            static_assert(KindOf<T>::kAtom, "this member type cannot be serialized");
            PackAtom(KindOf<T>::kKind, &value, note);
        }
    }

    template <class Tuple, std::size_t... I>
    void PackArgsReverse(Tuple&& args, std::index_sequence<I...>) {
        constexpr std::size_t n = sizeof...(I);
        // The last argument first, under "0".
        (PackArg(static_cast<int>(I), std::get<n - 1 - I>(args)), ...);
    }
    template <class T>
    void PackArg(int position, T& value) {
        char label[16];
        FormatPosition(position, label);
        Pack_Var(label, value);
    }
    static void FormatPosition(int position, char* label);

    int m_bSerialize = 0;
    int m_bFailed = 0;
    int m_bLayoutDiffers = 0;
    CMyArray<CSegment> m_aSegment;
};
