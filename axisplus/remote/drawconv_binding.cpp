#include "axisplus/remote/drawconv_binding.h"

#include <memory>
#include <mutex>
#include <string>

#include "axisplus/remote/hostbinding.h"
#include "platform/win/basekithooks.h"

namespace ZR_DrawConvDll {

namespace {

struct CDrawConvLibrary {
    std::mutex lock;  // the binding lock of the seven wrappers
    std::u16string file = u"ZR_DrawConv.dll";
    std::unique_ptr<CModule_Dll> module = std::make_unique<CModule_Dll>();
    int generation = 0;  // counts ResetBindings, so each wrapper binds again
};

// Never destroyed: the translator stays loaded until the process ends. Its
// result buffers belong to the threads that called it, and threads of a pool
// that other static objects end at exit run its clean-up code after this
// binding's static objects would have gone.
CDrawConvLibrary& Library() {
    static CDrawConvLibrary& library = *new CDrawConvLibrary;
    return library;
}

// One wrapper's binding: made once (per reset), kept even when null.
template <class F>
struct CBinding {
    F entry = nullptr;
    int boundGeneration = -1;
};

template <class F>
F Bind(CBinding<F>& binding, F self, const char* name) {
    CDrawConvLibrary& library = Library();
    std::lock_guard<std::mutex> hold(library.lock);
    if (binding.boundGeneration != library.generation) {
        // Set before binding: a binding that ends by an exception is undone
        // below, before the lock is released.
        binding.boundGeneration = library.generation;
        try {
            binding.entry = MyBindDllFunction(library.file.c_str(), *library.module, self, name);
        } catch (...) {
            binding.boundGeneration = -1;
            throw;
        }
    }
    return binding.entry;
}

#define ZR_DRAWCONV_BIND(name)                       \
    static CBinding<decltype(&name)> binding;        \
    const auto entry = Bind(binding, &name, #name)

#define ZR_DRAWCONV_NEED(entry) MY_ASSERT(entry != nullptr, __PRETTY_FUNCTION__)

}  // namespace

int ZR_DrawConvDll_Init() {
    ZR_DRAWCONV_BIND(ZR_DrawConvDll_Init);
    return entry != nullptr ? entry() : 0;
}

void ZR_DrawConvDll_DeInit() {
    ZR_DRAWCONV_BIND(ZR_DrawConvDll_DeInit);
    if (entry != nullptr) entry();
}

const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_GetDrawing(WCHAR* path) {
    ZR_DRAWCONV_BIND(ZR_DrawConvDll_GetDrawing);
    ZR_DRAWCONV_NEED(entry);
    return entry(path);
}

const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_CombHeadTrail(const tZR_DrawConvDll_Drawing* drawing, double tolerance,
                                                            int mode) {
    ZR_DRAWCONV_BIND(ZR_DrawConvDll_CombHeadTrail);
    ZR_DRAWCONV_NEED(entry);
    return entry(drawing, tolerance, mode);
}

const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_Pretreat(const tZR_DrawConvDll_Curve* curve, double tolerance, int smooth,
                                                       const tZR_DrawConvDll_Drawing** out) {
    ZR_DRAWCONV_BIND(ZR_DrawConvDll_Pretreat);
    ZR_DRAWCONV_NEED(entry);
    return entry(curve, tolerance, smooth, out);
}

const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_Transit(const tZR_DrawConvDll_Drawing* drawing, int mode, double dx,
                                                      double dy) {
    ZR_DRAWCONV_BIND(ZR_DrawConvDll_Transit);
    ZR_DRAWCONV_NEED(entry);
    return entry(drawing, mode, dx, dy);
}

const tZR_DrawConvDll_Drawing* ZR_DrawConvDll_CombHeadTrail2(const tZR_DrawConvDll_Drawing* drawing, double tolerance,
                                                             int mode, int mode2) {
    ZR_DRAWCONV_BIND(ZR_DrawConvDll_CombHeadTrail2);
    ZR_DRAWCONV_NEED(entry);
    return entry(drawing, tolerance, mode, mode2);
}

void ResetBindings(const WCHAR* file) {
    CDrawConvLibrary& library = Library();
    std::lock_guard<std::mutex> hold(library.lock);
    ++library.generation;
    library.module = std::make_unique<CModule_Dll>();
    library.file = file != nullptr ? std::u16string(file) : std::u16string(u"ZR_DrawConv.dll");
}

}  // namespace ZR_DrawConvDll
