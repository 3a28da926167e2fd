// A client program that loads a library which carries ZR_BaseKit hidden
// inside itself, and then faults: the child of the crash-handler tests of
// such libraries. Built twice: with ZR_BaseKit linked (the program's own
// crash handler, whose dump folder and dump switch it sets before the load)
// and without it (CLIENT_WITH_BASEKIT 0: the library's handler is the only
// one of the process).
//
//   loadingclient <library> <mode> [<dump folder>]
//   mode "fault":    (with ZR_BaseKit: dumps into <dump folder>) load, SIGSEGV
//   mode "own":      install a SIGSEGV handler of its own, load, SIGSEGV;
//                    the handler ends the process with exit code 42
//   mode "check":    (with ZR_BaseKit only) dumps into <dump folder>, a
//                    failed check caught, dumps for failed checks off, load,
//                    the check's exception thrown again and not caught
//   mode "libcheck":   (with ZR_BaseKit: dumps into <dump folder>) load,
//                      call the library's VireoChecking_Fail, whose failed
//                      check is not caught (the library vireo_checking)
//   mode "libcheckoff": (with ZR_BaseKit only) the same with dumps for
//                      failed checks off before the load
//   mode "libcaught":  load, call VireoChecking_FailCaught, which catches
//                      its check; exit 0 when the library read its report
//                      back and (with ZR_BaseKit) the program's slot holds
//                      it too, 5 otherwise
// Exit code 3: the library did not load; 4: bad arguments.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#if CLIENT_WITH_BASEKIT
#include "basekit/hooks/lastreport.h"
#endif

namespace {

void OwnFaultHandler(int) { ::_exit(42); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 4;
    const char* library = argv[1];
    const char* mode = argv[2];
    const bool own = std::strcmp(mode, "own") == 0;
    const bool check = std::strcmp(mode, "check") == 0;
    const bool libCheckOff = std::strcmp(mode, "libcheckoff") == 0;
    const bool libCheck = libCheckOff || std::strcmp(mode, "libcheck") == 0;
    const bool libCaught = std::strcmp(mode, "libcaught") == 0;
    if (!own && !check && !libCheck && !libCaught && std::strcmp(mode, "fault") != 0) return 4;
#if CLIENT_WITH_BASEKIT
    if (argc > 3 && !own && CVCDumpMessage::UserDefPath(CString(argv[3])) != 1) return 4;
    if (check) {
        try {
            MY_ASSERT(false, "a check caught before the load");
        } catch (const CMy_Assert_Exception&) {
        }
        CVCDumpMessage::Set_DumpFile_Enable(0);
    }
    if (libCheckOff) CVCDumpMessage::Set_DumpFile_Enable(0);
#else
    if (check || libCheckOff) return 4;
#endif
    if (own) {
        struct sigaction action {};
        action.sa_handler = OwnFaultHandler;
        sigemptyset(&action.sa_mask);
        if (::sigaction(SIGSEGV, &action, nullptr) != 0) return 4;
    }
    void* loaded = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (loaded == nullptr) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 3;
    }
    if (libCheck) {
        auto fail = reinterpret_cast<void (*)(const char*)>(::dlsym(loaded, "VireoChecking_Fail"));
        if (fail == nullptr) return 3;
        fail("a check failed inside the library");
    }
    if (libCaught) {
        const char* message = "a check caught inside the library";
        auto failCaught = reinterpret_cast<int (*)(const char*)>(::dlsym(loaded, "VireoChecking_FailCaught"));
        if (failCaught == nullptr) return 3;
        if (failCaught(message) != 1) return 5;
#if CLIENT_WITH_BASEKIT
        if (LastAssertReport().ToUtf8().rfind(std::string(message) + "\n", 0) != 0) return 5;
#endif
        return 0;
    }
#if CLIENT_WITH_BASEKIT
    // The report stays stored; nothing raises it again after the load.
    if (check) throw CMy_Assert_Exception();
#endif
    ::raise(SIGSEGV);
    return 0;
}
