// AxisPlus's run-time binding of ZR_DrawConv against stand-in libraries:
// calls pass through unchanged, each wrapper binds once per process (also
// when that failed), and a first call from two threads at once binds once.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "axisplus/remote/drawconv_binding.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/boxcapture.h"

using namespace ZR_DrawConvDll;

namespace {

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Standin {
    explicit Standin(const char* file) : lib(::dlopen(file, RTLD_NOW)) {
        last = reinterpret_cast<void (*)(double*, int*, const void**, int*)>(::dlsym(lib, "Standin_Last"));
    }
    ~Standin() { ::dlclose(lib); }
    void* lib;
    void (*last)(double*, int*, const void**, int*);
};

// The binding starts from nothing in every test.
struct Bindings {
    explicit Bindings(const std::string& file) { ResetBindings(W(file).c_str()); }
    ~Bindings() { ResetBindings(nullptr); }
};

}  // namespace

TEST(DrawConvBinding, CallsPassThroughUnchanged) {
    zrtest::BoxCapture boxes;
    Bindings bound(DRAWCONV_STANDIN);
    Standin standin(DRAWCONV_STANDIN);
    EXPECT_EQ(ZR_DrawConvDll_Init(), 7);
    char16_t path[] = u"a/b.plt";
    const tZR_DrawConvDll_Drawing* d = ZR_DrawConvDll_GetDrawing(path);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(*reinterpret_cast<const int*>(d), 7);  // the stand-in's curve count: the path's length
    double dv[2];
    int iv[2], deinits;
    const void* p;
    EXPECT_EQ(ZR_DrawConvDll_CombHeadTrail(d, 0.25, 3), d);
    standin.last(dv, iv, &p, &deinits);
    EXPECT_EQ(dv[0], 0.25);
    EXPECT_EQ(iv[0], 3);
    EXPECT_EQ(ZR_DrawConvDll_Transit(d, 2, -1.5, 4.0), d);
    standin.last(dv, iv, &p, &deinits);
    EXPECT_EQ(iv[0], 2);
    EXPECT_EQ(dv[0], -1.5);
    EXPECT_EQ(dv[1], 4.0);
    EXPECT_EQ(ZR_DrawConvDll_CombHeadTrail2(d, 0.5, 1, 9), d);
    standin.last(dv, iv, &p, &deinits);
    EXPECT_EQ(iv[1], 9);
    const tZR_DrawConvDll_Drawing* out = nullptr;
    const auto* curve = reinterpret_cast<const tZR_DrawConvDll_Curve*>(&dv);
    EXPECT_EQ(ZR_DrawConvDll_Pretreat(curve, 0.1, 1, &out), d);
    EXPECT_EQ(out, d);
    standin.last(dv, iv, &p, &deinits);
    EXPECT_EQ(p, curve);
    ZR_DrawConvDll_DeInit();
    standin.last(dv, iv, &p, &deinits);
    EXPECT_EQ(deinits, 1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{});
}

// A failed binding is not retried: later calls give the unbound result
// without a box, even once the file exists.
TEST(DrawConvBinding, WithoutTheLibraryEachWrapperShowsItsBoxOnce) {
    zrtest::BoxCapture boxes;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zr_drawconvbind_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "libZR_DrawConv.so").string();
    const std::u16string box = u"无法加载模块 " + W(file);
    Bindings bound(file);
    EXPECT_EQ(ZR_DrawConvDll_Init(), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{box});
    fs::copy_file(DRAWCONV_STANDIN, file);
    EXPECT_EQ(ZR_DrawConvDll_Init(), 0);
    char16_t path[] = u"x";
    EXPECT_NE(ZR_DrawConvDll_GetDrawing(path), nullptr);  // its first call: the library is there now
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{});
    fs::remove_all(dir);

    ResetBindings(W(file).c_str());  // gone again
    EXPECT_THROW(ZR_DrawConvDll_GetDrawing(path), CMy_Assert_Exception);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{box});
    EXPECT_THROW(ZR_DrawConvDll_GetDrawing(path), CMy_Assert_Exception);  // the report alone
    EXPECT_NO_THROW(ZR_DrawConvDll_DeInit());
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{box});
    ZR_DrawConvDll_DeInit();
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{});
}

TEST(DrawConvBinding, AMissingExportNamesItself) {
    zrtest::BoxCapture boxes;
    Bindings bound(DRAWCONV_STANDIN_NOCOMB2);
    EXPECT_EQ(ZR_DrawConvDll_Init(), 7);
    EXPECT_THROW(ZR_DrawConvDll_CombHeadTrail2(nullptr, 0, 0, 0), CMy_Assert_Exception);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::u16string>{u"无法加载模块 " + W(DRAWCONV_STANDIN_NOCOMB2) + u" ! ZR_DrawConvDll_CombHeadTrail2"});
}

TEST(DrawConvBinding, TwoFirstCallsAtOnceBindOnce) {
    zrtest::BoxCapture boxes;
    Bindings bound("/nonexistent/libZR_DrawConv.so");
    std::atomic<int> ready{0}, reports{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            char16_t path[] = u"x";
            try {
                ZR_DrawConvDll_GetDrawing(path);
            } catch (const CMy_Assert_Exception&) {
                ++reports;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(reports.load(), 2);
    EXPECT_EQ(boxes.Texts().size(), 1u);  // one binding, one box
}
