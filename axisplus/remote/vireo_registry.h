// The remote-call handler registry: type names to handler functions.
//
// A target process learns what a call asks for from the type name the call
// carries ("class " + the request class's qualified name, the class text its
// header declares with ZR_DECLARE_CLASS_TEXT). Each argument type has one
// registry (CVireo::CFuncFactory<CBuffer&> for request types, <int&> for the
// sample), kept in ascending name order. Every registered type registers
// itself while the library's static objects are constructed
// (ZR_VIREO_REGISTER in its source file); afterwards the registries are only
// read, without a lock. At process exit each registry is deleted once and
// its pointer set to null.
//
// Lookup (FindFunc): the last entry whose name is not greater than the key.
// None: a message box naming this module and the name, then the report; an
// entry of another name: the report alone. The receiving side of remote
// calls looks names up with Find instead, which reports nothing, because its
// names come from another process.
#pragma once

#include <memory>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/persist/classtext.h"
#include "platform/win/basekithooks.h"

class CBuffer;

// A callable of one argument; CallFunction's object is for member calls.
template <class R, class Arg>
class CFunCall_Base {
public:
    virtual R CallFunction(void* object, Arg argument) = 0;
    virtual ~CFunCall_Base() = default;
};

// A plain function R (*)(Arg): it has no object, so one passed is the report.
template <int N, class Fn, class R, class Arg>
class CFunCall : public CFunCall_Base<R, Arg> {
public:
    explicit CFunCall(Fn fn) : m_fn(fn) {}
    R CallFunction(void* object, Arg argument) override {
        MY_ASSERT(object == nullptr, "CFunCall::CallFunction: a plain function takes no object");
        return m_fn(static_cast<Arg>(argument));
    }

private:
    Fn m_fn;
};

// A shared holder of one callable: copies share it.
template <class R, class Arg>
class CFunctionPointer {
public:
    CFunctionPointer() = default;
    CFunctionPointer& operator=(R (*fn)(Arg)) {
        m_pCall = std::make_shared<CFunCall<8, R (*)(Arg), R, Arg>>(fn);
        return *this;
    }
    R operator()(Arg argument) const {
        MY_ASSERT(m_pCall != nullptr, "CFunctionPointer: no function is held");
        return m_pCall->CallFunction(nullptr, static_cast<Arg>(argument));
    }
    int IsEmpty() const { return m_pCall == nullptr ? 1 : 0; }

private:
    std::shared_ptr<CFunCall_Base<R, Arg>> m_pCall;
};

ZR_DECLARE_CLASS_TEXT("class CFunctionPointer<void,class CBuffer &>", CFunctionPointer<void, CBuffer&>)
ZR_DECLARE_CLASS_TEXT("class CFunctionPointer<void,int &>", CFunctionPointer<void, int&>)

namespace CVireo {

// 1: the registries are on.
int IsEnabled();

template <class Arg>
class CFuncFactory {
public:
    struct CFuncName {
        CMyStringW name;
        CFunctionPointer<void, Arg> handler;
    };

    // The registry of Arg, created on first use; null when IsEnabled is 0
    // (or after process exit deleted it).
    static CFuncFactory* GetFactory();

    // Inserts the entry after every entry whose name is not greater (so a
    // second registration of a name is found first) and traces
    // name + "(" + the holder's type text + ")\n".
    void Register(CMyStringW name, CFunctionPointer<void, Arg> handler);
    // The handler of name; a missing name is reported (see the header comment).
    CFunctionPointer<void, Arg>& FindFunc(const CMyStringW& name);
    // The handler of name, or null: no box, no report.
    CFunctionPointer<void, Arg>* Find(const CMyStringW& name);
    // The index of the last entry whose name is not greater than key, or -1.
    int Search(const CMyStringW& key) const;

    const CMyArray<CFuncName>& Entries() const { return m_aFunc; }

private:
    CMyArray<CFuncName> m_aFunc;  // ascending names; equal names in registration order
};

// Looks name up in the CBuffer& registry without running it. Registries
// off: a box with name + "\n\n反射没有启用".
void CheckFunc(CMyStringW name, CBuffer& unused);
// Looks name up in the CBuffer& registry and runs its handler with image.
// Registries off: the box as CheckFunc, nothing runs.
void Invoke(CMyStringW name, CBuffer& image);

// Base of every registered type T: a static instance of T (made on first use,
// during static construction) and the entry the registry stores.
template <class T, class Arg>
class CVireoBase {
public:
    CVireoBase() = default;
    virtual ~CVireoBase() = default;
    virtual void Touch() {}
    virtual void OnInvoke(Arg argument) = 0;

    static T& StaticInstance() {
        static T instance;
        return instance;
    }
    static void StaticEntry(Arg argument) { StaticInstance().OnInvoke(static_cast<Arg>(argument)); }

    // The registration step of T: registers T's class text with StaticEntry
    // in the registry of Arg, then touches the static instance. 1, or 0 when
    // the registries are off.
    static int RegisterType() {
        CFuncFactory<Arg>* factory = CFuncFactory<Arg>::GetFactory();
        if (factory == nullptr) return 0;
        const CMyStringW name(ZrClassText<T>::Get());
        CFunctionPointer<void, Arg> holder;
        holder = &CVireoBase::StaticEntry;
        factory->Register(name, holder);
        StaticInstance().Touch();
        return 1;
    }
};

// The sample type: adds 1 to the integer and shows the new value.
class CReflectSample : public CVireoBase<CReflectSample, int&> {
public:
    void OnInvoke(int& value) override;
};

}  // namespace CVireo

ZR_DECLARE_CLASS_TEXT("class CVireo::CReflectSample", CVireo::CReflectSample)

// Registers T under its class text while the library's static objects are
// constructed. Use once, at namespace scope of T's source file.
#define ZR_VIREO_REGISTER(T, ARG) ZR_VIREO_REGISTER_NAMED(T, ARG, ZR_VIREO_JOIN(zr_vireo_registered_, __LINE__))
#define ZR_VIREO_JOIN(A, B) ZR_VIREO_JOIN2(A, B)
#define ZR_VIREO_JOIN2(A, B) A##B
#define ZR_VIREO_REGISTER_NAMED(T, ARG, NAME)                                     \
    namespace {                                                                   \
    [[maybe_unused]] const int NAME = CVireo::CVireoBase<T, ARG>::RegisterType(); \
    }
