// Every conformance case through the real server: PulseHost from a fresh copy
// in a temporary folder (free port), a client that makes one thread wait on a
// register that stays 0, appends one instruction of every case behind that
// wait, then lets another thread stop the controller with its own message.
// The error dump's instruction file of the waiting thread must then show, in
// order and at offsets 1, 2, 3 ... after the wait, exactly the text of
// every case: what the client built, the server took in, stored and
// formatted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "samples/axislink_sample/samplesteps.h"
#include "samples/e2e/conformance/conformancecases.h"
#include "testsupport/pulsehostprocess.h"

namespace {

using zr_conformance::ConformanceCase;

// The waiting thread, the register it waits on (local, stays 0) and the
// thread that raises the error.
constexpr int kThread = 5;
constexpr int kWaitReg = 3;
constexpr int kErrorThread = 6;
const char kWaitText[] = "TILLREG(nCheckRegID:3,fTargetVal:1.000000)";
const char kStopText[] = "conformance stop 停止";

using axislink_sample::Utf8;

std::unique_ptr<DEZUvavevUzavurodu> Connect(int port) {
    auto object = std::make_unique<DEZUvavevUzavurodu>();
    static_cast<CVovoziVuzodoverClient_Tcp*>(object->GetClientObjectForTest())->SetServerBasePortForTest(port);
    std::u16string ip = u"127.0.0.1";
    std::string why;
    // One client at a time: a link that is still going away refuses for a
    // moment (the retries are bounded: 10 s).
    if (axislink_sample::ConnectWithRetries(*object, ip, why)) return object;
    ADD_FAILURE() << "no connect to port " << port << ": " << why;
    return nullptr;
}

// One line of an instruction file: "指令位置:%d , 偏移%d : %s , 执行次数:%d".
struct DumpLine {
    long long position = 0;
    int offset = 0;
    std::string text;
    int runs = 0;
};

// Splits a file's lines (each ends in a carriage return); false when a line
// does not have the form.
bool ParseInstructionFile(const std::string& content, std::vector<DumpLine>& lines, std::string& bad) {
    static const std::string kPos = "指令位置:", kOff = " , 偏移", kText = " : ", kRuns = " , 执行次数:";
    size_t from = 0;
    while (from < content.size()) {
        const size_t end = content.find('\r', from);
        if (end == std::string::npos) {
            bad = "a line without its carriage return: " + content.substr(from);
            return false;
        }
        const std::string line = content.substr(from, end - from);
        from = end + 1;
        const size_t off = line.find(kOff), text = line.find(kText), runs = line.rfind(kRuns);
        if (line.compare(0, kPos.size(), kPos) != 0 || off == std::string::npos || text == std::string::npos ||
            runs == std::string::npos || !(off < text && text < runs)) {
            bad = line;
            return false;
        }
        DumpLine d;
        try {
            d.position = std::stoll(line.substr(kPos.size(), off - kPos.size()));
            d.offset = std::stoi(line.substr(off + kOff.size(), text - off - kOff.size()));
            d.runs = std::stoi(line.substr(runs + kRuns.size()));
        } catch (const std::exception&) {
            bad = line;
            return false;
        }
        d.text = line.substr(text + kText.size(), runs - text - kText.size());
        lines.push_back(d);
    }
    return true;
}

// The error text, once the controller reports one (bounded: 10 s).
std::string AwaitError(DEZUvavevUzavurodu& object) {
    for (int i = 0; i < 1000; ++i) {
        int errThread = -1, errLen = 0, errCode = 0;
        long long errPointer = 0;
        WCHAR* errText = nullptr;
        if (object.GetError(errThread, errPointer, errText, errLen, errCode) == 1) return Utf8(errText);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(no error within 10 s)";
}

// The files of the error dump by name (the last path component), each the
// narrow text up to its terminating zero. The pushed files were written into
// "ControlerInstructionsOutput/Controler_0" of the server's folder; the server
// runs on this computer, so each written file must hold the pushed text and
// its terminating zero.
std::map<std::string, std::string> DumpFiles(DEZUvavevUzavurodu& object) {
    std::map<std::string, std::string> files;
    WCHAR* path = nullptr;
    void* content = nullptr;
    for (int i = 0; i < 64 && object.GetErrorDumpFileInfo(path, content) == 1; ++i) {
        const std::string full = Utf8(path);
        const std::string name = full.substr(full.find_last_of("/\\") + 1);
        const std::string text = content ? std::string(static_cast<const char*>(content)) : std::string();
        files[name] = text;
        const std::string folder = "/ControlerInstructionsOutput/Controler_0/";
        EXPECT_EQ(full.size() > folder.size() + name.size()
                      ? full.substr(full.size() - folder.size() - name.size(), folder.size())
                      : full,
                  folder);
        std::ifstream written(full, std::ios::binary);
        const std::string disk((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        EXPECT_EQ(disk, text + std::string(1, '\0')) << full;
    }
    return files;
}

// Makes thread kThread wait on a register that stays 0: the wait is the
// thread's current instruction once nothing is left in its buffer (bounded:
// 10 s).
void WaitBehindTillReg(DEZUvavevUzavurodu& object) {
    object.USE_LOCAL_REG(kThread);
    object.TILLREG(kThread, kWaitReg, 1.0);
    int remain = -1, finished = -1;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(object.GetThreadInsBufferRemainCount(kThread, remain, finished), 1);
        if (remain == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(remain, 0) << "thread " << kThread << " did not reach its wait";
}

// Stops the controller from thread kErrorThread and returns the lines of
// kThread's instruction file from the error dump (the one link delivers the
// stop after everything appended before it).
std::vector<DumpLine> StopAndReadThreadFile(DEZUvavevUzavurodu& object) {
    std::u16string stop = u"conformance stop 停止";
    object.POP_ERROR_MSG(kErrorThread, stop.data(), nullptr, 0);
    EXPECT_EQ(AwaitError(object), kStopText);
    const std::map<std::string, std::string> files = DumpFiles(object);
    // Files for the main dialog and for each thread that holds instructions:
    // the waiting thread and the one that stopped the controller.
    const std::string name = "Thread_" + std::to_string(kThread) + ".log";
    const std::string errorName = "Thread_" + std::to_string(kErrorThread) + ".log";
    std::string names;
    for (const auto& f : files) names += f.first + " ";
    EXPECT_EQ(names, "MainDlgInfo.log " + name + " " + errorName + " ");
    std::string bad;
    auto stopped = files.find(errorName);
    if (stopped != files.end()) {
        // The stopping instruction is fetched and never finishes; its empty
        // register list prints as nothing.
        std::vector<DumpLine> stopLines;
        EXPECT_TRUE(ParseInstructionFile(stopped->second, stopLines, bad)) << bad;
        EXPECT_EQ(stopLines.size(), 1u) << stopped->second;
        if (!stopLines.empty()) {
            EXPECT_EQ(stopLines[0].offset, -1);
            EXPECT_EQ(stopLines[0].text, std::string("POP_ERROR_MSG(pPrintfStr:") + kStopText +
                                             ",pPrintfStrDataRegIDList:,nPreintfStrDataRegIDCount:0)");
        }
    }
    std::vector<DumpLine> lines;
    auto it = files.find(name);
    if (it == files.end()) {
        ADD_FAILURE() << "no " << name << " in the error dump";
    } else {
        EXPECT_TRUE(ParseInstructionFile(it->second, lines, bad)) << bad;
    }
    return lines;
}

// One round: the wait, every case behind it, the error from the other thread;
// then the export must carry each case's text at its offset.
void RunRound(int port, const std::vector<const ConformanceCase*>& cases) {
    auto object = Connect(port);
    ASSERT_TRUE(object);
    ASSERT_NO_FATAL_FAILURE(WaitBehindTillReg(*object));
    for (const ConformanceCase* c : cases) {
        // A builder that refuses its case's arguments raises the report.
        try {
            if (c->prepare) c->prepare();
            c->append(*object, kThread);
        } catch (const CMy_Assert_Exception&) {
            ADD_FAILURE() << c->pBuilder << ": the client refused the case";
        }
    }
    const std::vector<DumpLine> lines = StopAndReadThreadFile(*object);
    std::map<int, const DumpLine*> byOffset;
    for (const DumpLine& d : lines) byOffset[d.offset] = &d;
    // Offsets count from the thread's read pointer: the waiting instruction,
    // fetched and running, is the last one already fetched (-1); the cases
    // follow it at 0, 1, 2 ... and none was fetched.
    ASSERT_TRUE(byOffset.count(-1)) << "no fetched instruction in the waiting thread's file";
    const DumpLine& wait = *byOffset[-1];
    EXPECT_EQ(wait.text, kWaitText);
    for (size_t k = 0; k < cases.size(); ++k) {
        const int offset = wait.offset + static_cast<int>(k) + 1;
        auto line = byOffset.find(offset);
        if (line == byOffset.end()) {
            ADD_FAILURE() << cases[k]->pBuilder << ": no line at offset " << offset;
            continue;
        }
        EXPECT_EQ(line->second->text, cases[k]->pText) << cases[k]->pBuilder << " at offset " << offset;
        EXPECT_EQ(line->second->runs, 0) << cases[k]->pBuilder << " ran";
        EXPECT_EQ(line->second->position, wait.position + static_cast<long long>(k) + 1) << cases[k]->pBuilder;
    }
    EXPECT_EQ(byOffset.count(wait.offset + static_cast<int>(cases.size()) + 1), 0u) << "a line past the last case";
    object->ReBuildSystem();
}

}  // namespace

TEST(ConformanceRealServer, EveryCaseShowsItsTextInTheErrorDump) {
    std::vector<ConformanceCase> all = zr_conformance::ConformanceCasesLow();
    for (ConformanceCase& c : zr_conformance::ConformanceCasesHigh()) all.push_back(std::move(c));
    ASSERT_FALSE(all.empty());
    std::vector<const ConformanceCase*> together, alone;
    for (const ConformanceCase& c : all) (c.nFlags & zr_conformance::kOwnRound ? alone : together).push_back(&c);

    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    {
        SCOPED_TRACE("every case behind one wait");
        RunRound(host.port, together);
    }
    // Each case that cannot share the round runs after ReBuildSystem and a new connect.
    for (const ConformanceCase* c : alone) {
        SCOPED_TRACE(c->pBuilder);
        RunRound(host.port, {c});
    }
    EXPECT_EQ(host.Wait(0), -1) << "pulsehost ended";
}

// Rounds of their own depend on this: after ReBuildSystem and a new connect
// a second stop gives a second dump, holding only the second round's thread
// files (no instruction of the first round is left).
TEST(ConformanceRealServer, ARoundAfterReBuildSystemGetsAFreshDump) {
    const std::vector<ConformanceCase> high = zr_conformance::ConformanceCasesHigh();
    ASSERT_GE(high.size(), 2u);
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    {
        SCOPED_TRACE("first round");
        RunRound(host.port, {&high[0], &high[1]});
    }
    {
        SCOPED_TRACE("second round");
        RunRound(host.port, {&high[1]});
    }
}

// The export shows the instructions up to 30000 after the thread's read
// pointer: of 30002 waiting NOPs the last one is left out.
TEST(ConformanceRealServer, TheThreadFileEndsThirtyThousandInstructionsAhead) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    auto object = Connect(host.port);
    ASSERT_TRUE(object);
    ASSERT_NO_FATAL_FAILURE(WaitBehindTillReg(*object));
    for (int i = 0; i < 30002; ++i) object->NOP(kThread);
    const std::vector<DumpLine> lines = StopAndReadThreadFile(*object);
    ASSERT_EQ(lines.size(), 30002u);  // the wait and NOPs at offsets 0 to 30000
    EXPECT_EQ(lines.front().offset, -1);
    EXPECT_EQ(lines.front().text, kWaitText);
    for (size_t k = 1; k < lines.size(); ++k) {
        if (lines[k].offset != static_cast<int>(k) - 1 || lines[k].text != "NOP()") {
            ADD_FAILURE() << "line " << k << ": offset " << lines[k].offset << ", " << lines[k].text;
            break;
        }
    }
}

// Values a client sends that the server cannot hold are refused with an
// error naming the instruction, and the server keeps serving: sizes of memory
// the controller allocates in its cycle (an input FIFO past 4 GiB used to end
// the server) and data types outside the channel tables (an output value of
// type 99 used to end it).
TEST(ConformanceRealServer, ValuesTheServerCannotHoldAreRefusedAndItStaysUp) {
    struct Case {
        const char* what;
        void (*append)(DEZUvavevUzavurodu&);
        const char* text;
    };
    const Case cases[] = {
        {"input FIFO past 4 GiB",
         [](DEZUvavevUzavurodu& o) {
             o.SET_INPUT_DATA_MAP(1, 10, 0, 0, 5);
             o.RESET_INPUT_DATA_FIFO(1, 5, 2000000000);
         },
         "RESET_INPUT_DATA_FIFO 执行错误, 参数 nFifoSize 必须 <= 1048576 ,当前值为 2000000000"},
        {"input FIFO one past the bound",
         [](DEZUvavevUzavurodu& o) {
             o.SET_INPUT_DATA_MAP(1, 10, 0, 0, 5);
             o.RESET_INPUT_DATA_FIFO(1, 5, 1048577);
         },
         "RESET_INPUT_DATA_FIFO 执行错误, 参数 nFifoSize 必须 <= 1048576 ,当前值为 1048577"},
        // (one past the bound: a failing fix costs 8 MiB, not the 16 GiB of 2^31 - 1)
        {"delay line one past the bound", [](DEZUvavevUzavurodu& o) { o.DELAY(1, 3, 4, 1048577, 0); },
         "线程 1 执行 DELAY 指令的时候, 参数 nDelayCount 的值 1048577 超出了允许范围, 允许范围为 <= 1048576"},
        {"output channel of type 99",
         [](DEZUvavevUzavurodu& o) {
             o.SET_OUTPUT_DATA_MAP(1, 10, 0, 99, 3);
             o.OUTPUT_DATA(1, 3, 1.0);
         },
         "SET_OUTPUT_DATA_MAP 执行错误, 数据类型 datatype:99 超出了允许范围, 允许范围为 [0 - 8]"},
        {"input channel of type 9", [](DEZUvavevUzavurodu& o) { o.SET_INPUT_DATA_MAP(1, 10, 0, 9, 5); },
         "执行 SET_INPUT_DATA_MAP 指令发生错误, 数据类型 ndatatype:9 超出了允许范围, 允许范围为 [0 - 8]"},
    };
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto object = Connect(host.port);
        ASSERT_TRUE(object);
        object->USE_LOCAL_REG(1);
        c.append(*object);
        EXPECT_EQ(AwaitError(*object), c.text);
        ASSERT_EQ(host.Wait(0), -1) << "pulsehost ended";
        long long before = -1, after = -1;
        ASSERT_EQ(object->GetControlerTimeTick(before), 1);
        for (int i = 0; i < 1000 && after <= before; ++i) {  // bounded: 10 s
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(object->GetControlerTimeTick(after), 1);
        }
        EXPECT_GT(after, before) << "the control cycle stopped";
        object->ReBuildSystem();
    }
}
