// CSmartPointer<T, bNoAddressMap>: shared ownership of heap objects and heap
// arrays, counted in one process-wide registry.
//
// Use it wherever several owners share an object (task arguments, parallel
// functions, communicators, pages, byte FIFOs). The reference counts are not
// in the object or beside the holder: every registered object gets a heap ID,
// a small integer, and the registry entry under that ID keeps the count, the
// object, its element count and a registration serial. The registry also maps
// each object's address to its heap ID (unless bNoAddressMap is 1), so a
// further holder can be made from a bare pointer to a registered object (an
// object handing out a holder to itself).
//
// Holders are owning (they count one reference while they hold an object) or
// non-owning (they never count and never destroy; they read the object
// through the registry and see null once its registration has ended, even
// after the heap ID was reused: the serials differ).
//
// Costs: every copy, assignment and destruction of a non-empty owning holder
// takes the one registry lock; moves take none. Objects are created before
// the lock is taken and destroyed after it is released, so no user code runs
// under it.
//
// Failures: misuse (a negative count, a bare pointer that is not registered,
// a bad index, a null test against anything but 0) raises the assertion
// report (MY_ASSERT) with the registry lock already released.
//
// Thread safety: one holder is used by one thread at a time; holders of one
// object may live on different threads.
#pragma once

#include <type_traits>
#include <utility>

#include "basekit/hooks/vcdumpmessage.h"

// One registry entry.
struct CSmartHeapDataStruct {
    int nRefCount;     // owning holders of the registration
    void* pObject;     // the registered object; null when no registration lives here
    int nObjectCount;  // element count given at registration (1 = single object)
    int nSerial;       // goes up by one with every registration under this heap ID
    CSmartHeapDataStruct() : nSerial(0) {}
};

// The process-wide registry behind every CSmartPointer. It is created on first
// use (before any holder can reach it) and never destroyed, so holders that
// static destructors or late threads release at process end still find it.
// Heap ID 0 is reserved: empty holders carry it and read null there.
class CSmartPointerRegistry {
public:
    // Registers object under a new heap ID with the given element count and
    // reference count (1 owning, 0 non-owning) and returns the ID; serial
    // receives the registration's serial. With useAddressMap an address that
    // is already registered raises the report and registers nothing.
    static int Register(void* object, int count, int refCount, bool useAddressMap, int& serial);
    // Adds one reference to the registration of heapID (-1 is ignored).
    static void AddReference(int heapID);
    // Finds the registration of a registered address: returns its heap ID and
    // fills count and serial; adds one reference when owning. An address that
    // is not registered raises the report.
    static int Attach(const void* object, bool owning, int& count, int& serial);
    // Drops one reference. When it was the last, the registration ends (ID
    // given back, address unmapped) and the object is returned for the caller
    // to destroy outside the lock; otherwise null. A last reference whose
    // address is missing from the map (useAddressMap) raises the report.
    static void* Release(int heapID, bool useAddressMap);
    // The object of heapID when its registration is still the one of serial, else null.
    static void* Validate(int heapID, int serial);
    // Both holders' objects validated in one locked section.
    static void Validate2(int heapID1, int serial1, void*& object1, int heapID2, int serial2, void*& object2);

    // Inspection (tests, diagnostics).
    static int GetRefCount(int heapID);          // -1 for an ID never handed out
    static int GetLiveRegistrationCount();       // registrations alive now
    static int IsAddressRegistered(const void* object);
};

template <class T, int bNoAddressMap = 0>
class CSmartPointer {
    template <class U, int B>
    friend class CSmartPointer;

public:
    // An empty owning holder; takes no lock.
    CSmartPointer() { InitEmpty(); }
    // n = 0: empty. n = 1: a new T; n > 1: an array of n new T; registered and
    // held with count 1. n < 0: report, nothing created.
    explicit CSmartPointer(int n) {
        InitEmpty();
        MY_ASSERT(n >= 0);
        if (n == 0) return;
        T* object = n == 1 ? new T : new T[n];
        MY_ASSERT(object != nullptr);
        m_nObjectCount = n;
        m_nHeapID = CSmartPointerRegistry::Register(object, n, 1, bNoAddressMap == 0, m_nSerial);
        m_pObject = object;
    }
    // Attaches to the registration of an already registered object as an
    // owning holder (count + 1). Null gives an empty holder. An address that
    // is not registered, or bNoAddressMap 1: report.
    CSmartPointer(T* object) {
        InitEmpty();
        if (object != nullptr) PreOptEquProcess(object);
    }
    // Shares the source's registration and its owner flag.
    CSmartPointer(const CSmartPointer& other) {
        InitEmpty();
        CopyFrom(other, other.m_bNotOwner);
    }
    // Takes the source's reference without touching the registry; the source is left empty.
    CSmartPointer(CSmartPointer&& other) noexcept { TakeFrom(other); }
    // From a holder of a derived type: an owning holder of the same registration.
    // A non-owning source gives a non-owning holder (counting a reference for it
    // could let this holder destroy an object nobody owns).
    template <class U, int B>
        requires std::is_convertible_v<U*, T*>
    CSmartPointer(const CSmartPointer<U, B>& other) {
        InitEmpty();
        m_bNotOwner = other.m_bNotOwner ? 1 : 0;
        if (other.m_pObject != nullptr) AddSmartPointReference(other.m_nHeapID);
        m_pObject = other.m_pObject;
        m_nHeapID = other.m_nHeapID;
        m_nObjectCount = other.m_nObjectCount;
        m_nSerial = other.m_nSerial;
    }
    ~CSmartPointer() { ReleaseCurSmartPointReference(); }

    CSmartPointer& operator=(const CSmartPointer& other) {
        if (this == &other) return *this;
        ReleaseCurSmartPointReference();
        InitEmptyKeepFlags();
        CopyFrom(other, other.m_bNotOwner);
        return *this;
    }
    CSmartPointer& operator=(CSmartPointer&& other) noexcept {
        if (this != &other) {
            ReleaseNoThrow();
            TakeFrom(other);
        }
        return *this;
    }
    // Converting assignment from a holder of a related type: see LoadFromSmartPointer.
    template <class U, int B>
    CSmartPointer& operator=(const CSmartPointer<U, B>& other) {
        LoadFromSmartPointer(other);
        return *this;
    }
    // Releases the held object and shares the source's registration as an
    // owning holder; the object is cast with a run-time type test, so a
    // base-type source whose object is not a T gives a holder that reads null
    // (and the reference taken for it is given back at once). A non-owning
    // source gives a non-owning holder.
    template <class U, int B>
    void LoadFromSmartPointer(const CSmartPointer<U, B>& other) {
        const CSmartPointer<U, B> keep(other);  // other may be this holder's own source
        ReleaseCurSmartPointReference();
        InitEmpty();
        m_bNotOwner = keep.m_bNotOwner ? 1 : 0;
        if (keep.m_pObject == nullptr) return;
        T* cast = nullptr;
        if constexpr (std::is_convertible_v<U*, T*>) {
            cast = keep.m_pObject;
        } else if constexpr (std::is_polymorphic_v<U>) {
            cast = dynamic_cast<T*>(keep.m_pObject);
        } else {
            static_assert(std::is_convertible_v<U*, T*>, "unrelated holder types");
        }
        if (cast == nullptr) return;
        AddSmartPointReference(keep.m_nHeapID);
        m_pObject = cast;
        m_nHeapID = keep.m_nHeapID;
        m_nObjectCount = keep.m_nObjectCount;
        m_nSerial = keep.m_nSerial;
    }
    // Only 0 is accepted (report otherwise, holder unchanged): releases the
    // held object; the holder is empty (owner flag and serial stay).
    CSmartPointer& operator=(int zero) {
        MY_ASSERT(zero == 0);
        ReleaseCurSmartPointReference();
        InitEmptyKeepFlags();
        return *this;
    }
    // Releases the held object, then attaches as an owning holder to the
    // registration of object (null: stays empty). Not registered: report, the
    // holder stays empty. The object this owning holder holds already is
    // kept as it is: releasing it first would destroy it when this is its
    // last owner.
    CSmartPointer& operator=(T* object) {
        if (object != nullptr && object == m_pObject && !m_bNotOwner) return *this;
        ReleaseCurSmartPointReference();
        InitEmptyKeepFlags();
        m_bNotOwner = 0;
        if (object != nullptr) PreOptEquProcess(object);
        return *this;
    }
    // Attaches to the registration of object without releasing what the holder
    // held (its caller did). bNoAddressMap 1 or an unregistered address: report.
    void PreOptEquProcess(T* object) {
        MY_ASSERT(bNoAddressMap == 0);
        int count = 0, serial = 0;
        const int id = CSmartPointerRegistry::Attach(object, m_bNotOwner == 0, count, serial);
        m_nObjectCount = count;
        m_nSerial = serial;
        m_pObject = object;
        m_nHeapID = id;
    }
    // Releases the held object, then registers object (created elsewhere with
    // new, of type U derived from T or T itself) as a new registration:
    // notOwner 0 owns it from now on (count 1); notOwner != 0 registers it with
    // count 0 and a non-owning holder. Null, or an address already registered:
    // report, the holder stays empty.
    template <class U>
    void LoadFromOutsidePointer(U* object, int count, int notOwner) {
        static_assert(std::is_convertible_v<U*, T*>, "the object must be a T");
        ReleaseCurSmartPointReference();
        InitEmpty();
        MY_ASSERT(object != nullptr);
        MY_ASSERT(count >= 1);
        T* asT = object;
        int serial = 0;
        const int id = CSmartPointerRegistry::Register(asT, count, notOwner ? 0 : 1, bNoAddressMap == 0, serial);
        m_bNotOwner = notOwner ? 1 : 0;
        m_nHeapID = id;
        m_nObjectCount = count;
        m_nSerial = serial;
        m_pObject = asT;
    }
    // Drops this holder's reference and destroys the object when it was the
    // last one (single delete for count 1, array delete otherwise). Leaves the
    // holder's fields as they are: the callers overwrite them at once.
    void ReleaseCurSmartPointReference() {
        if (m_pObject == nullptr || m_bNotOwner) return;
        void* last = CSmartPointerRegistry::Release(m_nHeapID, bNoAddressMap == 0);
        if (last != nullptr) Destroy(m_pObject, m_nObjectCount);
    }
    // Adds one reference to heapID for this holder when it is owning (-1 is ignored).
    void AddSmartPointReference(int heapID) {
        if (heapID == -1 || m_bNotOwner) return;
        CSmartPointerRegistry::AddReference(heapID);
    }

    // 1 when the holder's object is null (a non-owning holder reads it through
    // the registry). Only 0 may be compared (report otherwise).
    int operator==(int zero) const {
        MY_ASSERT(zero == 0);
        return CurrentObject() == nullptr ? 1 : 0;
    }
    int operator!=(int zero) const {
        MY_ASSERT(zero == 0);
        return CurrentObject() == nullptr ? 0 : 1;
    }
    // 1 when the two holders' objects differ; a non-owning left holder
    // validates both sides through the registry.
    int operator!=(const CSmartPointer& other) const {
        if (!m_bNotOwner) return m_pObject != other.m_pObject ? 1 : 0;
        void* a = nullptr;
        void* b = nullptr;
        CSmartPointerRegistry::Validate2(m_nHeapID, m_nSerial, a, other.m_nHeapID, other.m_nSerial, b);
        return a != b ? 1 : 0;
    }
    int operator==(const CSmartPointer& other) const { return 1 - operator!=(other); }

    // Element i of the held array; requires 0 <= i < the element count (report).
    T& operator[](int i) const {
        MY_ASSERT(i >= 0 && i < m_nObjectCount);
        return m_pObject[i];
    }
    // The object, without check (test a non-owning holder with != 0 first).
    T* operator->() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }
    T* GetPointer() const { return m_pObject; }

    int GetHeapID() const { return m_nHeapID; }
    int GetObjectCount() const { return m_nObjectCount; }
    int GetSerial() const { return m_nSerial; }
    int IsNotOwner() const { return m_bNotOwner; }

private:
    void InitEmpty() {
        m_bNotOwner = 0;
        m_pObject = nullptr;
        m_nHeapID = 0;
        m_nObjectCount = 0;
        m_nSerial = 0;
    }
    void InitEmptyKeepFlags() {
        m_pObject = nullptr;
        m_nHeapID = 0;
        m_nObjectCount = 0;
    }
    void CopyFrom(const CSmartPointer& other, int notOwner) {
        m_bNotOwner = notOwner;
        if (other.m_pObject != nullptr) AddSmartPointReference(other.m_nHeapID);
        m_pObject = other.m_pObject;
        m_nHeapID = other.m_nHeapID;
        m_nObjectCount = other.m_nObjectCount;
        m_nSerial = other.m_nSerial;
    }
    void TakeFrom(CSmartPointer& other) noexcept {
        m_bNotOwner = other.m_bNotOwner;
        m_pObject = other.m_pObject;
        m_nHeapID = other.m_nHeapID;
        m_nObjectCount = other.m_nObjectCount;
        m_nSerial = other.m_nSerial;
        other.m_pObject = nullptr;
        other.m_nHeapID = 0;
        other.m_nObjectCount = 0;
    }
    void ReleaseNoThrow() noexcept {
        try {
            ReleaseCurSmartPointReference();
        } catch (...) {
            // The report was raised and logged already; a move must not throw.
        }
    }
    // Kept out of line: once inlined next to a single new, the compiler would
    // warn about the array-delete branch that the count rules out.
    [[gnu::noinline]] static void Destroy(T* object, int count) {
        if (count == 1) {
            delete object;
        } else {
            delete[] object;
        }
    }
    T* CurrentObject() const {
        if (!m_bNotOwner) return m_pObject;
        void* p = CSmartPointerRegistry::Validate(m_nHeapID, m_nSerial);
        return p == nullptr ? nullptr : m_pObject;
    }

    int m_bNotOwner;     // 0 owning, else non-owning
    T* m_pObject;        // the object or first element; null when empty
    int m_nHeapID;       // heap ID of the registration; 0 when empty
    int m_nObjectCount;  // 1 single object, n array of n
    int m_nSerial;       // serial of the registration held
};
