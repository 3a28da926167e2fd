/*
 * Tests the text functions of callstack.h by calling them from known places and comparing the
 * texts with the expected frame lines. Small helpers turn the results into UTF-8 and split them at
 * newlines, so that the checks work on plain strings. Frames come from nested functions, a fresh
 * thread, a signal handler, and two libraries that call back into CollectHere. The library helpers
 * load, check and unload by themselves, which lets one test run both in sequence and look for
 * names left over from the first.
 */
#include "axisplus/math/callstack.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/textconv.h"

namespace {

std::string Utf8Of(const CMyStringW& s) {
    return Utf16ToUtf8(std::u16string(s.GetBuffer(), size_t(s.GetLength())));
}

// Keeps only what a newline ends: "a\nb" gives just "a". The texts under test end every line with
// one, so nothing of them is lost.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

TEST(CallStackText, RemovingCallingConventionWords) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    // The removed words take their leading space with them, so "void __thiscall C::f(int)" keeps
    // one space between type and name. The third case has both words, one of them at the very end.
    for (const Case& c : {
             Case{u"void f(int)", u"void f(int)"},
             Case{u"void __thiscall C::f(int)", u"void C::f(int)"},
             Case{u"int __cdecl g(void) __thiscall", u"int g(void)"},
             Case{u"int __cdecl CCurve_Edit::Axis2Coord(class CMyArray<double>,class CMyArray<class CMyVector<3> > &,"
                  u"class CMyPoint<3> &,int)",
                  u"int CCurve_Edit::Axis2Coord(class CMyArray<double>,class CMyArray<class CMyVector<3> > &,"
                  u"class CMyPoint<3> &,int)"},
         }) {
        EXPECT_EQ(Utf8Of(FuncSig_RemoveCallConv(c.in)), Utf8Of(CMyStringW(c.out)));
    }
}

// Set by TraceLevel1 just before its call, so the expected line number follows edits of this file.
int g_traceLine = 0;

__attribute__((noinline)) void TraceLevel1(CMyStringW& out) {
    // The call must stay on the very next line: the + 1 names that line, and the trace reports the
    // line of the call.
    g_traceLine = __LINE__ + 1;
    Get_StackTrace_Text(out);
    // Keeps the call above from being the function's last act. As a tail call it would reuse this
    // frame, and TraceLevel1 would be absent from the trace.
    asm volatile("");
}
__attribute__((noinline)) void TraceLevel2(CMyStringW& out) {
    TraceLevel1(out);
    asm volatile("");
}

TEST(CallStackText, TraceKeepsTheTextAndNamesTheCallersWithTheirLines) {
    CMyStringW out(u"before\n");
    TraceLevel2(out);
    const std::string text = Utf8Of(out);
    // rfind with position 0 can match only at the start, so this is a prefix test. It also shows
    // that the trace is appended behind the earlier text.
    ASSERT_EQ(text.rfind("before\nstack traceback:\n", 0), 0u) << text;
    const std::vector<std::string> lines = Lines(text);
    // Two lines of heading and at least two callers; the checks below index up to lines[3].
    ASSERT_GE(lines.size(), 4u) << text;
    // Six frames are captured and the first, the trace function itself, is dropped, which leaves
    // at most five.
    EXPECT_LE(lines.size(), 2u + 5u) << text;
    // Functions of an unnamed namespace carry its prefix in their names.
    EXPECT_EQ(lines[2], "    (anonymous namespace)::TraceLevel1:" + std::to_string(g_traceLine)) << text;
    EXPECT_EQ(lines[3].rfind("    (anonymous namespace)::TraceLevel2:", 0), 0u) << text;
}

void* TraceOnAFreshThread(void* out) {
    Get_StackTrace_Text(*static_cast<CMyStringW*>(out));
    return nullptr;
}

TEST(CallStackText, TraceNearAThreadsEntryHasFewerLines) {
    CMyStringW out;
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, TraceOnAFreshThread, &out), 0);
    // The thread writes into out, a local of this test, so it must have ended before out is read.
    pthread_join(t, nullptr);
    const std::vector<std::string> lines = Lines(Utf8Of(out));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "stack traceback:");
    // Fewer than five callers: the stack ended before the limit, and the trace stops at the count
    // captured.
    EXPECT_LT(lines.size(), 1u + 5u) << Utf8Of(out);
}

TEST(CallStackText, CurrentPointStartsAtItsOwnFrame) {
    CString out(u"replaced");
    Get_CallStack_Text(nullptr, out);
    const std::vector<std::string> lines = Lines(out.ToUtf8());
    ASSERT_GE(lines.size(), 3u) << out.ToUtf8();
    EXPECT_EQ(lines[0], "CallStack:");
    // With a null exception the capture happens inside Get_CallStack_Text, so that function is its
    // own first frame. Its line number is left open here; the next check only demands that one was
    // found.
    EXPECT_EQ(lines[1].rfind("axisplus_math_test!Get_CallStack_Text():", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].find("N/A"), std::string::npos) << lines[1];
}

// The caught fault's stack lists the faulting function right after the
// handler's own frames.
void OnFault(int signal) {
    // CaptureCallStack drops its own frame, so the list starts with OnFault.
    const EXCEPTION_POINTERS caught = CaptureCallStack(signal);
    CString text;
    Get_CallStack_Text(&caught, text);
    const std::string utf8 = text.ToUtf8();
    if (write(2, utf8.data(), utf8.size()) < 0) _exit(2);
    // Ends the child here, since returning would run the faulting store again. The code 0 is what
    // the death test expects; a failed write gives 2.
    _exit(0);
}

__attribute__((noinline)) void FaultHere(volatile int* p) {
    *p = 1;
    asm volatile("");
}

TEST(CallStackTextDeathTest, FaultListsTheFaultingFunction) {
#if defined(__SANITIZE_THREAD__)
    // The handler formats the text, as a crash report does; the thread
    // sanitizer reports each allocation inside a signal handler and ends
    // the child with its own exit code.
    GTEST_SKIP() << "the handler allocates, which the thread sanitizer refuses in a signal handler";
#endif
    // The statement runs in a child process, so the handler and the fault don't touch the other
    // tests. The pattern is matched against the child's stderr and allows exactly one line of any
    // content between OnFault and FaultHere, for the frame through which the signal was delivered.
    EXPECT_EXIT(
        {
            struct sigaction sa {};
            sa.sa_handler = OnFault;
            sigaction(SIGSEGV, &sa, nullptr);
            // A page that may not be written: the store faults in the processor.
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            FaultHere(static_cast<volatile int*>(page));
        },
        ::testing::ExitedWithCode(0),
        "CallStack:\naxisplus_math_test![^\n]*OnFault\\(\\):[0-9]+\n[^\n]*\naxisplus_math_test![^\n]*FaultHere\\(\\):[0-9]+\n");
}

// Handed to the libraries as a callback, so that their frames lie on the stack between this
// function and the test.
__attribute__((noinline)) void CollectHere(void* out) {
    Get_CallStack_Text(nullptr, *static_cast<CString*>(out));
    asm volatile("");
}

// Loads the stripped library, takes the call-stack text inside it and
// unloads it; checks that its frames read N/A, and returns the text.
std::string TextInsideTheStrippedLibrary() {
    void* lib = dlopen(ZR_CALLSTACK_NOSYM, RTLD_NOW | RTLD_LOCAL);
    // The ASSERT macros need a function returning void, so failures here are recorded with EXPECT
    // and the null cases are handled by hand.
    EXPECT_NE(lib, nullptr) << dlerror();
    if (!lib) return "";
    auto call = reinterpret_cast<void (*)(void (*)(void*), void*)>(dlsym(lib, "zr_nosym_call"));
    EXPECT_NE(call, nullptr);
    CString out;
    if (call) call(CollectHere, &out);
    const std::string text = out.ToUtf8();
    EXPECT_NE(text.find("libaxisplus_callstack_nosym.so!N/A():N/A\n"), std::string::npos) << text;
    EXPECT_NE(text.find("axisplus_math_test!(anonymous namespace)::CollectHere():"), std::string::npos) << text;
    // Names were looked up while the library was still mapped; the text holds copies and outlives
    // it.
    dlclose(lib);
    return text;
}

TEST(CallStackText, StrippedLibraryFramesReadNA) { TextInsideTheStrippedLibrary(); }

// Loads the library without the unit address table, takes the call-stack
// text inside its Inner and unloads it; checks that Inner's frame has its
// name and line, and returns the text.
std::string TextInsideTheLibraryWithoutTheUnitAddressTable() {
    void* lib = dlopen(ZR_CALLSTACK_NOARANGES, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(lib, nullptr) << dlerror();
    if (!lib) return "";
    auto call = reinterpret_cast<int (*)(void (*)(void*), void*)>(dlsym(lib, "zr_noaranges_call"));
    EXPECT_NE(call, nullptr);
    CString out;
    // The library's function returns the line expected in Inner's frame, so the number isn't
    // repeated here.
    const int line = call ? call(CollectHere, &out) : 0;
    const std::string text = out.ToUtf8();
    EXPECT_NE(text.find("libaxisplus_callstack_noaranges.so!(anonymous namespace)::Inner():" + std::to_string(line) +
                        "\n"),
              std::string::npos)
        << text;
    dlclose(lib);
    return text;
}

TEST(CallStackText, ALibraryWithoutTheUnitAddressTableReadsItsLines) { TextInsideTheLibraryWithoutTheUnitAddressTable(); }

// A library unloaded after a text named its frames may leave its place to
// another: the other's frames carry its own names.
TEST(CallStackText, ALibraryLoadedWhereAnUnloadedOneWasIsNamedByItself) {
    // The order matters: the first call makes the symbol context learn the stripped library, whose
    // addresses are then free for the second.
    TextInsideTheStrippedLibrary();
    const std::string after = TextInsideTheLibraryWithoutTheUnitAddressTable();
    EXPECT_EQ(after.find("libaxisplus_callstack_nosym.so!"), std::string::npos) << after;
}

TEST(CallStackText, SafeCopySizes) {
    struct Case {
        int size;
        const char* want;
    };
    // Size 4 is the exact fit, three characters and the zero; size 3 cuts to "ab", size 1 leaves
    // only the zero, and size 0 leaves the buffer untouched.
    for (const Case& c : {Case{0, "xxxxxxxx"}, Case{8, "abc"}, Case{4, "abc"}, Case{3, "ab"}, Case{1, ""}}) {
        char buffer[9] = "xxxxxxxx";
        Safe_StrCpy(buffer, c.size, "abc");
        EXPECT_STREQ(buffer, c.want) << c.size;
    }
}

TEST(CallStackText, ManyThreadsBuildTextsAtOnce) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element without a lock and no element
    // moves.
    std::vector<std::string> texts(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&texts, t] {
            for (int i = 0; i < 20; ++i) {
                CMyStringW trace;
                Get_StackTrace_Text(trace);
                CString stack;
                Get_CallStack_Text(nullptr, stack);
                texts[t] = Utf8Of(trace) + stack.ToUtf8();
            }
        });
    for (auto& t : threads) t.join();
    for (const std::string& text : texts) {
        EXPECT_EQ(text.rfind("stack traceback:\n", 0), 0u);
        EXPECT_NE(text.find("CallStack:\n"), std::string::npos);
    }
}

}  // namespace
