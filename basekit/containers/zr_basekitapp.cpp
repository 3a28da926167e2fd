// The library's application object (see zr_basekitapp.h).
#include "basekit/containers/zr_basekitapp.h"

#include <atomic>

namespace {
std::atomic<int> g_initInstanceCount{0};
}

CZR_BaseKitApp::CZR_BaseKitApp() {}

CZR_BaseKitApp::~CZR_BaseKitApp() {}

int CZR_BaseKitApp::InitInstance() {
    ++g_initInstanceCount;
    return 1;
}

int CZR_BaseKitApp::GetInitInstanceCount() { return g_initInstanceCount.load(); }

CZR_BaseKitApp theApp;

namespace {
// Objects of one unit are initialised in order: theApp exists before this
// runs, which is the library's load.
[[maybe_unused]] const int g_loaded = theApp.InitInstance();
}  // namespace
