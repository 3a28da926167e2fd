// A library that carries ZR_BaseKit hidden inside itself (the host library,
// VireoMisc) loaded into a client program: the process keeps one crash
// handler, the program's. A fault after the load is dumped where the program
// set its dumps, with the dump switch it set, and a fault handler the program
// installed itself before the load still runs; a program without ZR_BaseKit
// of its own keeps the library's handler, which dumps next to the program.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standins/vireo/vireo_testhelper.h"
#include "testsupport/childprocess.h"

namespace {

namespace fs = std::filesystem;

std::vector<const char*> CarryingLibraries() {
    return {VIREO_HOST_PATH,
#ifdef VIREOMISC_PATH
            VIREOMISC_PATH
#endif
    };
}

// The dump files in folder, each with its text.
std::vector<std::pair<std::string, std::string>> DumpsIn(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> dumps;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".dmp") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        dumps.emplace_back(entry.path().filename().string(), text.str());
    }
    return dumps;
}

// A client program run from a folder of its own ("bin", where the dumps of a
// handler that ignores the program's setting land), with "dumps" beside it.
struct ClientRun {
    vireotest::TempDir dir;
    std::string bin = dir.path + "/bin";
    std::string dumps = dir.path + "/dumps";
    std::string program;
    pid_t pid = -1;
    int code = -1;  // as zrtest::WaitChild gives it

    ClientRun(const char* built, const char* library, const std::string& mode) {
        fs::create_directories(bin);
        fs::create_directories(dumps);
        program = bin + "/loadingclient";
        fs::copy_file(built, program);
        // The address sanitizer installs a SIGSEGV handler before the load,
        // which a library's handler leaves in place: it is turned off, so a
        // program without ZR_BaseKit keeps the library's handler there too.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":handle_segv=0";
        pid = zrtest::Spawn(program, {program, library, mode, dumps + "/"}, {asanOptions});
        if (pid > 0) code = zrtest::WaitChild(pid, 60000);
    }
};

// The run ended by SIGSEGV, with its one dump in folder, named from the program.
void ExpectTheFaultsDumpIn(const ClientRun& run, const std::string& folder, const char* library) {
    EXPECT_EQ(128 + SIGSEGV, run.code) << library;
    const auto dumps = DumpsIn(folder);
    ASSERT_EQ(1u, dumps.size()) << library << ": no dump in " << folder;
    EXPECT_EQ(0u, dumps[0].first.rfind("loadingclient_", 0)) << dumps[0].first;
    EXPECT_NE(std::string::npos, dumps[0].second.find("Cause: SIGSEGV")) << library;
    EXPECT_NE(std::string::npos, dumps[0].second.find("Process: " + std::to_string(run.pid))) << library;
}

TEST(CarriedCrashHandler, AFaultAfterTheLoadIsDumpedInTheProgramsFolderOfChoice) {
    for (const char* library : CarryingLibraries()) {
        ClientRun run(VIREO_LOADINGCLIENT_PATH, library, "fault");
        ASSERT_GT(run.pid, 0);
        ExpectTheFaultsDumpIn(run, run.dumps, library);
        EXPECT_TRUE(DumpsIn(run.bin).empty()) << library << ": a dump next to the program";
    }
}

// The program caught a failed check and then turned dumps for failed checks
// off: the check's exception, thrown again after the load and not caught,
// ends the process without a dump, in either folder.
TEST(CarriedCrashHandler, TheProgramsDumpSwitchHoldsForAnUncaughtCheckAfterTheLoad) {
    for (const char* library : CarryingLibraries()) {
        ClientRun run(VIREO_LOADINGCLIENT_PATH, library, "check");
        ASSERT_GT(run.pid, 0);
        EXPECT_EQ(128 + SIGABRT, run.code) << library;
        EXPECT_TRUE(DumpsIn(run.dumps).empty()) << library;
        EXPECT_TRUE(DumpsIn(run.bin).empty()) << library << ": a dump next to the program";
    }
}

// A failed check raised inside a library that carries ZR_BaseKit hidden
// (vireo_checking) and not caught: the dump carries its report, and the
// program's dump switch holds for it.
// With the program's own ZR_BaseKit the report goes to its copy, so the
// dump lies in the program's folder of choice, or is not written at all
// with dumps for failed checks off; without one the library's copy reports
// alone and dumps next to the program.
TEST(CarriedCrashHandler, AnUncaughtCheckInsideTheLibraryIsReportedThroughTheProgramsCopy) {
    struct Case {
        const char* program;
        const char* mode;
        bool dumpInBin;    // else in the program's folder of choice
        bool dumpWritten;
    };
    const Case cases[] = {
        {VIREO_LOADINGCLIENT_PATH, "libcheck", false, true},
        {VIREO_LOADINGCLIENT_PATH, "libcheckoff", false, false},
        {VIREO_LOADINGCLIENT_ALONE_PATH, "libcheck", true, true},
    };
    const std::string message = "a check failed inside the library";
    for (const Case& c : cases) {
        ClientRun run(c.program, VIREO_CHECKING_PATH, c.mode);
        ASSERT_GT(run.pid, 0);
        EXPECT_EQ(128 + SIGABRT, run.code) << c.program << " " << c.mode;
        const auto dumps = DumpsIn(c.dumpInBin ? run.bin : run.dumps);
        EXPECT_TRUE(DumpsIn(c.dumpInBin ? run.dumps : run.bin).empty()) << c.program << " " << c.mode;
        if (!c.dumpWritten) {
            EXPECT_TRUE(dumps.empty()) << c.mode << ": a dump although dumps for failed checks are off";
            continue;
        }
        ASSERT_EQ(1u, dumps.size()) << c.program << " " << c.mode;
        EXPECT_EQ(0u, dumps[0].first.rfind("loadingclient_", 0)) << dumps[0].first;
        EXPECT_NE(std::string::npos, dumps[0].second.find("Cause: uncaught CMy_Assert_Exception")) << dumps[0].second;
        EXPECT_NE(std::string::npos, dumps[0].second.find("Report:\n" + message + "\n")) << dumps[0].second;
        EXPECT_NE(std::string::npos, dumps[0].second.find("module: libvireo_checking.so\n")) << dumps[0].second;
    }
}

// A failed check the library catches itself: the library reads its report
// back, and a program with ZR_BaseKit of its own holds it in its slot too.
TEST(CarriedCrashHandler, ACheckCaughtInsideTheLibraryIsReadBackThereAndHeldByTheProgramsCopy) {
    for (const char* program : {VIREO_LOADINGCLIENT_PATH, VIREO_LOADINGCLIENT_ALONE_PATH}) {
        ClientRun run(program, VIREO_CHECKING_PATH, "libcaught");
        ASSERT_GT(run.pid, 0);
        EXPECT_EQ(0, run.code) << program;
        EXPECT_TRUE(DumpsIn(run.bin).empty()) << program;
        EXPECT_TRUE(DumpsIn(run.dumps).empty()) << program;
    }
}

// A program's own SIGSEGV handler, installed before the load, is the one
// that runs; with or without a ZR_BaseKit of its own.
TEST(CarriedCrashHandler, AProgramsOwnFaultHandlerInstalledBeforeTheLoadStillRuns) {
    for (const char* program : {VIREO_LOADINGCLIENT_PATH, VIREO_LOADINGCLIENT_ALONE_PATH}) {
        for (const char* library : CarryingLibraries()) {
            ClientRun run(program, library, "own");
            ASSERT_GT(run.pid, 0);
            EXPECT_EQ(42, run.code) << program << " " << library;
            EXPECT_TRUE(DumpsIn(run.bin).empty()) << program << " " << library;
            EXPECT_TRUE(DumpsIn(run.dumps).empty()) << program << " " << library;
        }
    }
}

// Without a crash handler of the program's, the library's handles the
// fault: the dump lies next to the program, as it always did.
TEST(CarriedCrashHandler, AProgramWithoutItsOwnHandlerKeepsTheLibrarysHandler) {
    for (const char* library : CarryingLibraries()) {
        ClientRun run(VIREO_LOADINGCLIENT_ALONE_PATH, library, "fault");
        ASSERT_GT(run.pid, 0);
        ExpectTheFaultsDumpIn(run, run.bin, library);
    }
}

}  // namespace
