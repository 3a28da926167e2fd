#include "axisplus/remote/vireo_registry.h"

#include "basekit/buffers/buffer.h"
#include "basekit/persist/membertexts.h"
#include "platform/win/msgbox.h"

namespace CVireo {

int IsEnabled() { return 1; }

namespace {

// The registry of one argument type: made on first use, deleted once at
// process exit by the guard made right after it (so after every static
// object constructed before it is gone); later users find null.
template <class Arg>
struct CFactoryStore {
    static inline CFuncFactory<Arg>* s_pFactory = nullptr;
    struct CGuard {
        ~CGuard() {
            delete s_pFactory;
            s_pFactory = nullptr;
        }
    };
};

}  // namespace

template <class Arg>
CFuncFactory<Arg>* CFuncFactory<Arg>::GetFactory() {
    using Store = CFactoryStore<Arg>;
    static const bool made = [] {
        if (IsEnabled() != 1) return false;
        Store::s_pFactory = new CFuncFactory<Arg>();
        static typename Store::CGuard guard;
        return true;
    }();
    (void)made;
    return Store::s_pFactory;
}

template <class Arg>
int CFuncFactory<Arg>::Search(const CMyStringW& key) const {
    const int n = m_aFunc.GetSize();
    if (n == 0) return -1;
    if (!(m_aFunc[n - 1].name > key)) return n - 1;
    if (m_aFunc[0].name > key) return -1;
    int lo = 0, hi = n - 1;
    while (lo + 1 < hi) {
        const int mid = (lo + hi) / 2;
        if (!(m_aFunc[mid].name > key))
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

template <class Arg>
void CFuncFactory<Arg>::Register(CMyStringW name, CFunctionPointer<void, Arg> handler) {
    CFuncName entry;
    entry.name = name;
    entry.handler = handler;
    if (m_aFunc.GetSize() == 0)
        m_aFunc.Add(entry);
    else
        m_aFunc.InsertData(entry, Search(name) + 1);
    CMyStringW line(name);
    line << "(" << ZrClassText<CFunctionPointer<void, Arg>>::Get() << ")\n";
    line.Trace2Output();
}

template <class Arg>
CFunctionPointer<void, Arg>* CFuncFactory<Arg>::Find(const CMyStringW& name) {
    const int i = Search(name);
    if (i < 0 || m_aFunc[i].name != name) return nullptr;
    return &m_aFunc[i].handler;
}

template <class Arg>
CFunctionPointer<void, Arg>& CFuncFactory<Arg>::FindFunc(const CMyStringW& name) {
    const int i = Search(name);
    if (i < 0) {
        CMyStringW text(u"没有找到反射函数\n\n");
        text << GetCurModuleFilePath() << u"\n" << name << u"\n可能此模块是 exe ," << u"\n或者反射函数不在此模块中 .";
        text.Message_Box(MB_OK);
        MY_ASSERT(false, text.GetBuffer());
    }
    MY_ASSERT(m_aFunc[i].name == name, "CVireo::CFuncFactory::FindFunc: no handler is registered under this name");
    return m_aFunc[i].handler;
}

template class CFuncFactory<CBuffer&>;
template class CFuncFactory<int&>;

namespace {

// The CBuffer& registry, or null after the box that says the registries are off.
CFuncFactory<CBuffer&>* RequestRegistry(const CMyStringW& name) {
    CFuncFactory<CBuffer&>* factory = CFuncFactory<CBuffer&>::GetFactory();
    if (factory == nullptr) {
        CMyStringW text(name);
        text << u"\n\n反射没有启用";
        text.Message_Box(MB_OK);
    }
    return factory;
}

}  // namespace

void CheckFunc(CMyStringW name, CBuffer&) {
    if (CFuncFactory<CBuffer&>* factory = RequestRegistry(name)) factory->FindFunc(name);
}

void Invoke(CMyStringW name, CBuffer& image) {
    if (CFuncFactory<CBuffer&>* factory = RequestRegistry(name)) factory->FindFunc(name)(image);
}

void CReflectSample::OnInvoke(int& value) {
    value += 1;
    CMyStringW text;
    text.FormatDoubleG(value, 16);
    text.Message_Box(MB_OK);
}

}  // namespace CVireo

ZR_VIREO_REGISTER(CVireo::CReflectSample, int&)
