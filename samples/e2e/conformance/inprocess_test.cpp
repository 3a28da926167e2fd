// Every instruction builder of the client, checked where its record lands:
// the server container, the engine and the simulated card run in this
// program (on the card's manual clock, which the test never advances, so no
// controller thread runs an instruction); the exported class connects over
// loopback and appends each case to a stopped thread. The server's
// standard-pack seam hands over the message-55 payload the client sent.
//
// For every case: the payload carries the case's opcode, length and fields
// (the hand-written table); the engine stores exactly those bytes (GEN_SYM's
// place field aside, which the server fills); the engine's decoders read the
// lists back; the formatter's text is the table's text. Malformed payloads
// are refused: nothing is appended, no controller error, and the server
// serves the next client.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/containers/myfifo.h"
#include "basekit/hooks/lastreport.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "standins/card/cardclock.h"
#include "standins/card/ch367.h"
#include "standins/card/simcard.h"
#include "platform/win/cstring.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/insdisp.h"
#include "protocol/record/motioncodestruct.h"
#include "pulsehost/host/app/servercontainer.h"
#include "pulsehost/host/app/smallcontroller_testhelper.h"
#include "pulsehost/host/server/localcardserver.h"
#include "samples/e2e/conformance/conformancecases.h"

namespace {

using zr_conformance::ConformanceCase;
using Bytes = std::vector<unsigned char>;

// The thread must also exist in the controller: the malformed table below sends 4 as the first
// thread past the range, so this value has to stay under that.
constexpr int kThread = 2;  // not 0, so a lost thread field shows

// Polls `done` about every 100 microseconds, ms * 10 times, so the default of 10000 gives 100000
// polls and at least ten seconds before it gives up. The last call after the loop catches a
// condition that came true during the final sleep.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    for (int i = 0; i < ms * 10; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return done();
}

// The copy goes through memcpy because `at` may be unaligned for an int. There is no bounds check
// here: the caller must know that four bytes exist at `at`.
int I32(const unsigned char* p, int at) {
    int v;
    std::memcpy(&v, p + at, 4);
    return v;
}

// The server, its engine and the simulated card in this program, and the
// message-55 payloads the server was handed.
class InProcessRig {
public:
    InProcessRig() {
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a
        // writable array.
        char pattern[] = "/tmp/zr_conformance_XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            m_sFolder = pattern;
        else
            ADD_FAILURE() << "mkdtemp";  // the file-transfer root stays unset; nothing here writes files
        SetUpSmallController(m_sFolder.c_str());
        // The container's time callback keeps this pointer, so the clock must outlive the
        // container; the destructor keeps that order.
        ICardClock* clock = &UseCardClock(1);
        std::string error;
        m_pSim = InstallSimulatedCards("", error);
        EXPECT_TRUE(m_pSim) << error;
        // The callback scales NowUs() by 1000, so a clock reading of 25 is handed on as 25000. The
        // clock and the simulated cards are put in place before the container is built on them.
        m_pContainer = std::make_unique<CVovoziVuzodoverServerContainer>(
            nullptr, CString(u"127.0.0.1"), 0, 1, [clock] { return clock->NowUs() * 1000; }, 1);
        // Each message 55 is copied, so the stored payload does not depend on how long the server
        // keeps its buffer. A delivery with n of 0 or less still adds an empty entry, and thereby
        // counts in the tests that expect exactly one payload.
        Server()->SetStandardPackObserverForTest([this](int id, const void* p, int n) {
            if (id != 55) return;
            std::lock_guard<std::mutex> lock(m_cMutex);
            const unsigned char* b = static_cast<const unsigned char*>(p);
            m_cPayloads.emplace_back(b, b + (n > 0 ? n : 0));
        });
    }
    // The container goes first, explicitly. Members die in reverse order of declaration, so
    // without the reset the payload list and its mutex would be gone while the container, whose
    // observer uses both, still existed. The card backend and the clock are process-wide and are
    // put back after it, so that the next rig starts from the same state.
    ~InProcessRig() {
        m_pContainer.reset();
        SetCardBridgeBackend(nullptr);
        UseCardClock(0);
        if (!m_sFolder.empty()) std::filesystem::remove_all(m_sFolder);
    }

    CVovoziVuzodoverServer_X86LocalCard* Server() { return m_pContainer->GetServer(); }

    // A client connected to this server (after the previous link is gone).
    std::unique_ptr<DEZUvavevUzavurodu> Connect() {
        // Waits for the server to report no connection before a new client is made. A timeout is
        // recorded as a failure but does not stop the method: gtest's ASSERT macros return without
        // a value and cannot be used in a function that returns a client.
        EXPECT_TRUE(WaitFor([&] { return Server()->BeConnect() == 0; })) << "the previous link stays";
        auto client = std::make_unique<DEZUvavevUzavurodu>();
        // The port is asked from the running server rather than fixed, and must be set before
        // ConnectControlServer is called.
        Tcp(*client).SetServerBasePortForTest(static_cast<int>(Server()->GetListenPort()));
        client->OpenCloseErrorMsgAutoAssert(0);
        // A named string gives the call a writable, zero-terminated buffer that lives until it
        // returns.
        std::u16string ip = u"127.0.0.1";
        WCHAR* err = nullptr;
        EXPECT_EQ(client->ConnectControlServer(ip.data(), 0, &err), 1);
        return client;
    }
    // The cast is unchecked: it holds as long as the exported class's inner object really is the
    // TCP client.
    static CVovoziVuzodoverClient_Tcp& Tcp(DEZUvavevUzavurodu& client) {
        return *static_cast<CVovoziVuzodoverClient_Tcp*>(client.GetClientObjectForTest());
    }

    // An empty, stopped thread: what is appended stays in its FIFO.
    void EmptyStoppedThread(int t) {
        // Run before each case or payload. The payload list is emptied last, so what it holds
        // afterwards was received after this point, and the callers can demand exactly one entry.
        Server()->ClearInsBuffer(t, u"conformance");
        Server()->StopProcess(t, 1);
        std::lock_guard<std::mutex> lock(m_cMutex);
        m_cPayloads.clear();
    }
    // Returns a copy made under the lock, so the caller can index it freely while the observer may
    // still add entries.
    std::vector<Bytes> Payloads() {
        std::lock_guard<std::mutex> lock(m_cMutex);
        return m_cPayloads;
    }
    // The records of the thread's FIFO that were not fetched.
    std::vector<CMotionCodeStruct*> Stored(int t) {
        CMyFifo<CMotionCodeStruct*> records;
        CMyFifo<CAppendInsGetDta> positions;
        // Up to 64 records are asked for although the callers expect none or one, so that a
        // surplus record shows up in the count. The result holds raw pointers that are not freed
        // here; the callers read them before the thread is emptied again and while the rig still
        // exists.
        Server()->GetInsRange(t, 0, 64, records, positions);
        std::vector<CMotionCodeStruct*> out;
        CMotionCodeStruct* ins = nullptr;
        while (records.GetData(ins)) out.push_back(ins);
        return out;
    }

private:
    // Empty when mkdtemp failed; the destructor then has no folder to remove.
    std::string m_sFolder;
    // Declared before the container, so the simulated cards are still held when the container
    // goes.
    std::shared_ptr<CSimCardSystem> m_pSim;
    std::unique_ptr<CVovoziVuzodoverServerContainer> m_pContainer;
    // Guards m_cPayloads between the observer and the test's own reads.
    std::mutex m_cMutex;
    // Message-55 payloads since the last EmptyStoppedThread, in the order of their arrival.
    std::vector<Bytes> m_cPayloads;
};

// One request answered in order after every message sent before it.
bool Barrier(DEZUvavevUzavurodu& client) {
    // The tick itself is dropped; what counts is that the reply came. After a true result the
    // earlier append has been handled, so payloads and stored records can be read without waiting.
    long long tick = -1;
    return client.GetControlerTimeTick(tick) == 1;
}

// The display table is initialised on every call, so a test may ask for a text at any point
// without a set-up step of its own. A null text buffer is turned into an empty string, which then
// fails the comparison instead of being dereferenced.
std::string TextOf(CMotionCodeStruct* pIns) {
    CGenerateMotionCodeProcessInstructionDisp::InitDispTable();
    CMyStringW text;
    CGenerateMotionCodeProcessInstructionDisp::GetInstructionText(pIns, text);
    return CString(text.GetBuffer() ? text.GetBuffer() : u"").ToUtf8();
}

// The "<offset> <type> <value>; ..." fields of a case against a block; the
// first difference, or empty. skipOffset: a field left out (-1 none).
std::string FieldsDiffer(const char* pFields, const unsigned char* p, int n, int skipOffset) {
    // A null or empty list has no items and therefore reports no difference. "0 i32 7; 8 f64
    // 1000.5" splits into "0 i32 7" and " 8 f64 1000.5"; the extraction operators skip the blank
    // after the semicolon.
    std::string fieldList = pFields ? pFields : "";
    std::stringstream items(fieldList);
    std::string item;
    while (std::getline(items, item, ';')) {
        std::istringstream in(item);
        int at = -1;
        std::string type, value;
        if (!(in >> at >> type >> value)) {
            // A blank item, such as the one after a trailing "; ", is allowed; anything else that
            // cannot be read as three parts is reported, so a typing error in the table does not
            // pass as a match.
            if (item.find_first_not_of(' ') == std::string::npos) continue;
            return "unreadable field item '" + item + "'";
        }
        if (at == skipOffset) continue;
        const int size = type == "u8" ? 1 : type == "i32" ? 4 : (type == "f64" || type == "i64") ? 8 : 0;
        if (size == 0) return "unknown field type '" + type + "'";
        // Checked before any byte is read. In a block of 16 bytes an f64 at 8 ends exactly at 16
        // and is accepted, while one at 12 would end at 20 and is reported.
        if (at < 0 || at + size > n) return "field at " + std::to_string(at) + " lies outside the block";
        bool same = false;
        std::string got;
        if (type == "u8") {
            // The table's value is narrowed to a byte before the comparison, so u8 values have to
            // be written within 0 to 255.
            same = p[at] == static_cast<unsigned char>(std::stoi(value));
            got = std::to_string(p[at]);
        } else if (type == "i32") {
            same = I32(p, at) == std::stoi(value);
            got = std::to_string(I32(p, at));
        } else if (type == "i64") {
            long long v;
            std::memcpy(&v, p + at, 8);
            same = v == std::stoll(value);
            got = std::to_string(v);
        } else {
            double v;
            std::memcpy(&v, p + at, 8);
            // Compared exactly, without a tolerance: the value is expected to arrive bit for bit
            // as the builder was given it. The message below prints six decimals, so a field of
            // -1e-7 appears there as -0.000000 although the comparison used the full value.
            same = v == std::stod(value);
            got = std::to_string(v);
        }
        if (!same) return type + " at " + std::to_string(at) + " is " + got + ", not " + value;
    }
    return "";
}

// The process-wide slot of the last assertion report.
void ClearAssertionReport() {
    // A report left over from an earlier case would be blamed on the next one, so the slot is
    // cleared before each case and each malformed payload.
    CVCDumpMessage::m_hErrorMsg.Lock();
    CVCDumpMessage::m_cErrorMsg = CString();
    CVCDumpMessage::m_hErrorMsg.Unlock();
}
std::string LastAssertionReport() { return LastAssertReport().ToUtf8(); }

// Runs one case on the rig; its differences, each prefixed by the builder.
std::vector<std::string> RunCase(InProcessRig& rig, DEZUvavevUzavurodu& client, const ConformanceCase& c) {
    // Follows one record from builder to display text. A difference that leaves the rest
    // comparable is noted and the checks go on; one that leaves nothing sound to read, such as a
    // missing payload, ends the case. `prepare` runs whenever it is set, and nFlags is not
    // consulted, since each case gets an emptied thread of its own.
    std::vector<std::string> out;
    auto note = [&](const std::string& what) { out.push_back(std::string(c.pBuilder) + ": " + what); };
    rig.EmptyStoppedThread(kThread);
    ClearAssertionReport();
    try {
        if (c.prepare) c.prepare();
        c.append(client, kThread);
    } catch (const CMy_Assert_Exception&) {
        note("the builder raised the assertion report");
        return out;
    }
    // Without this wait the reads below could run before the server has taken the record in.
    if (!Barrier(client)) {
        note("no reply to the request after the instruction");
        return out;
    }
    // Only the report's first line is quoted; when it has no line break, find returns npos and the
    // whole text is kept.
    if (const std::string report = LastAssertionReport(); !report.empty())
        note("an assertion report was raised: " + report.substr(0, report.find('\n')));
    const std::vector<Bytes> sent = rig.Payloads();
    if (sent.size() != 1) {
        note("the server was handed " + std::to_string(sent.size()) + " message-55 payloads, not 1");
        return out;
    }
    // The payload as sent: {thread, n, opcode, length, block}.
    const Bytes& m = sent[0];
    // The four header fields take 16 bytes, so this must hold before they are read.
    if (m.size() < 16) {
        note("payload of " + std::to_string(m.size()) + " bytes");
        return out;
    }
    // For a block of 16 bytes the payload is 32 bytes long: n is 24, counting everything after the
    // first two fields, and len is 16, counting the block alone.
    const int n = I32(m.data(), 4), op = I32(m.data(), 8), len = I32(m.data(), 12);
    if (I32(m.data(), 0) != kThread) note("thread field " + std::to_string(I32(m.data(), 0)));
    if (n != static_cast<int>(m.size()) - 8) note("second field " + std::to_string(n) + " is not the record length");
    // Besides checking the layout, this bounds all later reads of the block by `len`, which is why
    // the case ends here when it fails.
    if (len < 0 || 16 + len != static_cast<int>(m.size())) {
        note("argument length " + std::to_string(len) + " does not fill the payload");
        return out;
    }
    const unsigned char* block = m.data() + 16;
    if (op != c.nOpcode) note("sent opcode " + std::to_string(op) + ", expected " + std::to_string(c.nOpcode));
    // A table length of -1 marks a packed block, for which any length is accepted here;
    // `checkDecoded` looks at its content.
    if (c.nBytes >= 0 && len != c.nBytes)
        note("sent block of " + std::to_string(len) + " bytes, expected " + std::to_string(c.nBytes));
    // The skip offset of -1 matches no real field, so in the sent block GEN_SYM's place field is
    // compared as well.
    if (std::string why = FieldsDiffer(c.pFields, block, len, -1); !why.empty()) note("sent block: " + why);
    const char* whyDecoded = nullptr;
    if (c.checkDecoded && !c.checkDecoded(block, len, &whyDecoded))
        note(std::string("sent block decoded: ") + (whyDecoded ? whyDecoded : "differs"));

    // What the engine holds.
    if (rig.Server()->BeControlerError()) {
        note("controller error at append: " + CString(rig.Server()->GetLastErrorText().GetBuffer()).ToUtf8());
        return out;
    }
    const std::vector<CMotionCodeStruct*> stored = rig.Stored(kThread);
    if (stored.size() != 1) {
        note("the thread holds " + std::to_string(stored.size()) + " records, not 1");
        return out;
    }
    CMotionCodeStruct* ins = stored[0];
    // A 162 or 163 record may be stored as type 155 with other contents than were sent. Its opcode
    // and bytes are then not compared, and the display text below is the check on what was stored.
    const bool lineRecord = (op == 162 || op == 163) && ins->m_nInsType == 155;  // planned at append
    if (!lineRecord) {
        // The place field of opcode 80 takes bytes 8 to 15. These are left out of the byte
        // comparison and of the table's field at offset 8, and get a check of their own.
        const int genSymPlace = op == 80 ? 8 : -1;
        if (ins->m_nInsType != op) note("stored opcode " + std::to_string(ins->m_nInsType));
        if (ins->m_nInsDataLen != len) {
            note("stored block of " + std::to_string(ins->m_nInsDataLen) + " bytes, sent " + std::to_string(len));
        } else {
            // Stops at the first differing byte, so one shifted field does not flood the output.
            for (int i = 0; i < len; ++i) {
                if (genSymPlace >= 0 && i >= genSymPlace && i < genSymPlace + 8) continue;
                if (ins->m_pInsData[i] != block[i]) {
                    note("stored byte " + std::to_string(i) + " differs from the sent one");
                    break;
                }
            }
            // The place field ends at byte 16, so shorter blocks are not read. A value still at -1
            // means the server has not filled it in.
            if (genSymPlace >= 0 && len >= 16) {
                long long place;
                std::memcpy(&place, ins->m_pInsData + genSymPlace, 8);
                if (place == -1) note("the server left GEN_SYM's place field as the client sent it");
            }
            if (std::string why = FieldsDiffer(c.pFields, ins->m_pInsData, len, genSymPlace); !why.empty())
                note("stored block: " + why);
            if (c.checkDecoded && !c.checkDecoded(ins->m_pInsData, len, &whyDecoded))
                note(std::string("stored block decoded: ") + (whyDecoded ? whyDecoded : "differs"));
        }
    }
    // Also reached by line records and by records with differing bytes, so the text is compared
    // whenever exactly one record was stored.
    if (const std::string text = TextOf(ins); text != c.pText) note("text \"" + text + "\", expected \"" + c.pText + "\"");
    return out;
}

std::vector<ConformanceCase> AllCases() {
    std::vector<ConformanceCase> all = zr_conformance::ConformanceCasesLow();
    // The temporary vector lives until the loop ends, so its cases can be moved out, which spares
    // copying their function objects.
    for (ConformanceCase& c : zr_conformance::ConformanceCasesHigh()) all.push_back(std::move(c));
    return all;
}

// The instruction builders of the client's tables (and the one method that
// appends a planned line), with the opcode of the fixed-block rows.
std::map<std::string, int> ClientBuilders() {
    // The two included row files expand into assignments through the macros below. Fixed and empty
    // rows give their opcode; listed rows carry none and get -1, which the table test reads as
    // "opcode not known here".
    std::map<std::string, int> names;
#define ZR_INS_FIXED(name, op, len, params, args, pnames) names[#name] = op;
#define ZR_INS_EMPTY(name, op) names[#name] = op;
#define ZR_INS_LISTED(name, params, args) names[#name] = -1;
#include "axislink/client/builders/insbuilders_fixed.inc"
#include "axislink/client/interface/insmethods_listed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY
#undef ZR_INS_LISTED
    // This method stands in neither row file, so it is added by hand.
    names["TILL_INTERPOLATION_S_AFTER_END"] = -1;
    return names;
}

}  // namespace

TEST(ConformanceInProcess, EveryBuilderReachesTheEngineAsTheTableSays) {
    const std::vector<ConformanceCase> cases = AllCases();
    ASSERT_FALSE(cases.empty());
    // Held by pointer so that the rig can be torn down and replaced in the middle of the loop.
    auto rig = std::make_unique<InProcessRig>();
    auto client = rig->Connect();
    std::vector<std::string> mismatches;
    for (const ConformanceCase& c : cases) {
        std::vector<std::string> found = RunCase(*rig, *client, c);
        mismatches.insert(mismatches.end(), found.begin(), found.end());
        if (rig->Server()->BeControlerError()) {
            // The latched error stops every thread: go on with a new server.
            client.reset();
            // The old rig must be gone before the new one is built. A plain assignment would
            // construct the new rig first, and the old one's destructor would then take away the
            // process-wide card backend and clock the new one had just installed.
            rig.reset();
            rig = std::make_unique<InProcessRig>();
            client = rig->Connect();
        }
    }
    // The differences of all cases are joined into a single failure, so one run shows every
    // builder that is off.
    std::string all;
    for (const std::string& m : mismatches) all += "\n  " + m;
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " mismatches over " << cases.size() << " cases:" << all;
}

TEST(ConformanceInProcess, TheTableHasOneCaseForEveryBuilderOfTheClient) {
    // Checks the hand-written table against the client's rows in both directions: each case must
    // name a known builder, and each builder must have a case.
    const std::map<std::string, int> builders = ClientBuilders();
    const std::vector<ConformanceCase> low = zr_conformance::ConformanceCasesLow();
    const std::vector<ConformanceCase> high = zr_conformance::ConformanceCasesHigh();
    std::set<std::string> named;
    for (const auto* table : {&low, &high})
        for (const ConformanceCase& c : *table) {
            // insert reports false for a name already present, including one that stands once in
            // the low table and once in the high one.
            EXPECT_TRUE(named.insert(c.pBuilder).second) << c.pBuilder << " has two cases";
            EXPECT_TRUE(builders.count(c.pBuilder)) << c.pBuilder << " is no builder of the client";
            EXPECT_TRUE(table == &low ? c.nOpcode >= 0 && c.nOpcode <= 81 : c.nOpcode >= 82 && c.nOpcode <= 163)
                << c.pBuilder << " with opcode " << c.nOpcode << " stands in the wrong table";
            const auto row = builders.find(c.pBuilder);
            // A row of -1 has no opcode to compare; for those builders the range check above is
            // the one on the opcode here.
            if (row != builders.end() && row->second >= 0) {
                EXPECT_EQ(c.nOpcode, row->second) << c.pBuilder << ": the client's row sends another opcode";
            }
        }
    std::vector<std::string> missing;
    for (const auto& [name, op] : builders) {
        if (named.count(name)) continue;
        // Until the table of opcodes 82-163 exists, only the lower builders are due.
        if (high.empty() && (op < 0 || op > 81)) continue;
        missing.push_back(name);
    }
    std::string list;
    for (const std::string& m : missing) list += " " + m;
    EXPECT_TRUE(missing.empty()) << "builders without a case:" << list;
    // With both tables filled, equal sizes together with an empty `missing` list mean that the two
    // sets of names are the same.
    if (!high.empty()) {
        EXPECT_EQ(named.size(), builders.size());
    }
}

namespace {

// Overwrites four bytes and does not grow the buffer, so the bytes at `at` must already exist.
// memcpy keeps unaligned offsets valid.
void PutI32(Bytes& b, size_t at, int v) { std::memcpy(b.data() + at, &v, 4); }

// {thread, n = 8 + block, opcode, block length, block}.
Bytes Message55(int nOpcode, const Bytes& block) {
    // For a block of 8 bytes this gives 24 bytes in all, with 16 in the second field and 8 as the
    // block length. An empty block gives just the 16 header bytes, with 8 and 0.
    Bytes m(16 + block.size());
    PutI32(m, 0, kThread);
    PutI32(m, 4, static_cast<int>(8 + block.size()));
    PutI32(m, 8, nOpcode);
    PutI32(m, 12, static_cast<int>(block.size()));
    if (!block.empty()) std::memcpy(m.data() + 16, block.data(), block.size());
    return m;
}

// nothing ties nCount or nElementSize to the size of `data`: Chain writes them as given, which
// lets a test declare more elements than it supplies.
struct Array {
    int nElementSize;
    int nCount;
    Bytes data;
};

// A packed chain written by hand: each header {size, count, data offset,
// next offset or -1} followed by its data.
Bytes Chain(const std::vector<Array>& arrays) {
    // Three arrays of one int each take 20 bytes apiece: headers at 0, 20 and 40, data at 16, 36
    // and 56, next offsets 20, 40 and -1. Offsets count from the start of the block, and no
    // alignment is added between arrays.
    Bytes b;
    for (size_t i = 0; i < arrays.size(); ++i) {
        const size_t at = b.size();
        b.resize(at + 16);
        PutI32(b, at, arrays[i].nElementSize);
        PutI32(b, at + 4, arrays[i].nCount);
        PutI32(b, at + 8, static_cast<int>(at + 16));
        b.insert(b.end(), arrays[i].data.begin(), arrays[i].data.end());
        // The next header's offset is known only once this array's data has been appended, so it
        // is written last. It is addressed by offset because the insert may have moved the buffer.
        PutI32(b, at + 12, i + 1 < arrays.size() ? static_cast<int>(b.size()) : -1);
    }
    return b;
}

template <typename T>
Bytes Of(std::initializer_list<T> values) {
    // Packs the values back to back in memory order. T must be a plain type that can be copied
    // byte by byte, as the int, double and char16_t used here are.
    Bytes b(values.size() * sizeof(T));
    size_t at = 0;
    for (T v : values) {
        std::memcpy(b.data() + at, &v, sizeof(T));
        at += sizeof(T);
    }
    return b;
}

Bytes Ints(std::initializer_list<int> values) { return Of<int>(values); }

// `make` builds a fresh payload when the case runs, and `name` labels its failures in the trace.
struct Malformed {
    const char* name;
    std::function<Bytes()> make;
};

}  // namespace

// The record-level checks are unit-tested with the validator; this table
// sends each kind of bad payload through a live link into the engine.
TEST(ConformanceInProcess, MalformedInstructionMessagesAreRefusedAndTheServerGoesOn) {
    // Some entries build a consistent payload and then overwrite one field, others put the wrong
    // content into the block and keep the header consistent. With a 16-byte block the right second
    // field is 24 and the bad one 28, and the right block length is 16 and the bad one 20, so each
    // exceeds the data by a single int.
    const std::vector<Malformed> cases = {
        {"second field 0", [] { Bytes m = Message55(93, {}); PutI32(m, 4, 0); return m; }},
        {"second field negative", [] { Bytes m = Message55(93, {}); PutI32(m, 4, -8); return m; }},
        {"second field past the end",
         [] { Bytes m = Message55(11, Bytes(16, 0)); PutI32(m, 4, 8 + 16 + 4); return m; }},
        {"block length past the end", [] { Bytes m = Message55(11, Bytes(16, 0)); PutI32(m, 12, 20); return m; }},
        {"opcode 164", [] { return Message55(164, {}); }},
        {"thread past the controller's threads", [] { Bytes m = Message55(93, {}); PutI32(m, 0, 4); return m; }},
        {"negative thread", [] { Bytes m = Message55(93, {}); PutI32(m, 0, -1); return m; }},
        {"chain's next offset outside the block",
         [] {
             Bytes b = Chain({{4, 1, Ints({1})}, {4, 1, Ints({1})}, {4, 1, Ints({2})}, {4, 1, Ints({3})}});
             // Byte 12 is the first header's next offset. It should be 20; 4000 lies far outside
             // the 80 bytes of the block.
             PutI32(b, 12, 4000);
             return Message55(15, b);
         }},
        {"list's data offset outside the block",
         [] {
             Bytes b = Chain({{4, 1, Ints({1})}, {4, 1, Ints({4})}, {4, 1, Ints({5})}});
             // The second header starts at 20 and its data offset stands 8 bytes in. The right
             // value is 36, and 400 is past the 60-byte block.
             PutI32(b, 20 + 8, 400);
             return Message55(117, b);
         }},
        {"batch list shorter than its count",
         [] { return Message55(74, Chain({{4, 1, Ints({2})}, {4, 2, Ints({10, 11})}, {8, 1, Of<double>({1.5})}})); }},
        {"counted block with more count than registers", [] { return Message55(69, Ints({3, 9, 1, 2})); }},
        {"TILLSTOP with count 2", [] { return Message55(52, Ints({2, 1})); }},
        {"POP_ERROR_MSG text without its zero",
         [] {
             // Three characters are declared and supplied, but none is a zero. The 6 bytes of text
             // start at 40, so the last header begins at 46, an unaligned offset that PutI32 can
             // still write.
             return Message55(94, Chain({{8, 1, Ints({3, 0})}, {2, 3, Of<char16_t>({u'a', u'b', u'c'})}, {4, 0, {}}}));
         }},
    };
    // One rig serves all entries, so a payload that harmed the server would also show in the ones
    // after it.
    InProcessRig rig;
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        // The server closes the link on each bad payload, so every entry needs a client of its
        // own.
        auto client = rig.Connect();
        rig.EmptyStoppedThread(kThread);
        ClearAssertionReport();
        Bytes m = c.make();
        // Sends the bytes directly, past the builders, which take arguments rather than a finished
        // payload.
        ASSERT_EQ(InProcessRig::Tcp(*client).SendNormalPackMsg_Client(55, m.data(), static_cast<int>(m.size())), 1);
        // The server ends a link that breaks the protocol.
        EXPECT_TRUE(WaitFor([&] { return !rig.Payloads().empty() && rig.Server()->BeConnect() == 0; }))
            << "the link stays after the bad payload";
        EXPECT_EQ(LastAssertionReport(), "") << "the payload raised an assertion report";
        // The observer did see the payload, so the empty thread checked next means that the record
        // was refused, not that it never arrived.
        EXPECT_EQ(rig.Payloads().size(), 1u);
        EXPECT_TRUE(rig.Stored(kThread).empty());
        EXPECT_EQ(rig.Server()->GetRemainInsCount(kThread), 0);
        EXPECT_EQ(rig.Server()->BeControlerError(), 0);
    }
    // The next client is served, and its sound record lands.
    auto client = rig.Connect();
    // Uses the same rig that has just taken all the bad payloads.
    rig.EmptyStoppedThread(kThread);
    client->SGO(kThread, 3, 12.5);
    ASSERT_TRUE(Barrier(*client));
    const std::vector<CMotionCodeStruct*> stored = rig.Stored(kThread);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(TextOf(stored[0]), "SGO(nAxisID:3,fTargetPos:12.500000)");
}

namespace {

// `pName` is a label for messages here and need not be an exported name, because these cases stay
// out of the table test. `prepare` is left empty, and without `check` the decoder step is skipped.
ConformanceCase Edge(const char* pName, int nOpcode, int nBytes, const char* pFields, const char* pText,
                     std::function<void(DEZUvavevUzavurodu&, int)> append,
                     std::function<bool(const unsigned char*, int, const char**)> check = {}) {
    return ConformanceCase{pName, nOpcode, nBytes, pFields, pText, {}, std::move(append), std::move(check)};
}

// The count array takes 20 bytes, a 16-byte header and one int, and each empty list adds a 16-byte
// header: 68 bytes for the three lists of opcode 15, 52 for the two of opcode 74.
bool EmptyBatch(int nOpcode, int nLists, const unsigned char* p, int n, const char** why) {
    // The count array, then one header per list with count 0 and no data.
    if (n != 20 + 16 * nLists) return (*why = "block is not the count array and empty list headers"), false;
    // With no data in between, a list's data offset equals the next header's offset. For three
    // lists the headers stand at 20, 36 and 52; the last one's data offset is 68, the end of the
    // block, and its next offset is -1.
    for (int i = 0; i < nLists; ++i) {
        const int at = 20 + 16 * i;
        if (I32(p, at + 4) != 0 || I32(p, at + 8) != at + 16 || I32(p, at + 12) != (i + 1 < nLists ? at + 16 : -1))
            return (*why = "an empty list's header differs"), false;
    }
    CMotionCodeStruct ins;
    // TranslateFlatData2CurrentObject is given opcode, length and block in one run, so the 8 bytes
    // of header are put back in front of the block.
    Bytes flat(8 + static_cast<size_t>(n));
    std::memcpy(flat.data(), &nOpcode, 4);
    std::memcpy(flat.data() + 4, &n, 4);
    std::memcpy(flat.data() + 8, p, static_cast<size_t>(n));
    ins.TranslateFlatData2CurrentObject(flat.data());
    // Starts at -1 so that a decoder which leaves the count alone is not mistaken for one that
    // read 0.
    int count = -1;
    // The two supported opcodes are 15 and 74; any other value would be decoded as
    // SET_REG_VAL_BATCH.
    if (nOpcode == 15) {
        int *a = nullptr, *b = nullptr, *c = nullptr;
        if (!ins.Get_INS_IMD_GO_R_BATCH(count, a, b, c) || count != 0 || a || b || c)
            return (*why = "decoded count or lists are not empty"), false;
    } else {
        int* a = nullptr;
        double* b = nullptr;
        if (!ins.Get_INS_SET_REG_VAL_BATCH(count, a, b) || count != 0 || a || b)
            return (*why = "decoded count or lists are not empty"), false;
    }
    return true;
}

}  // namespace

// Edges of the same path: empty lists, the unsigned byte at its top, the
// extremes of %d and %f (a negative value that rounds to zero keeps its sign).
TEST(ConformanceInProcess, EmptyListsAndExtremeValuesKeepTheirLayoutAndText) {
    // In the first case the fields describe the count array: element size 4, one element, data at
    // 16, next header at 20, and the count 0 itself. The lowest int is written as -2147483647 - 1
    // because 2147483648 does not fit an int before the minus applies. The value 1e15 is there to
    // show that %f prints all its digits without an exponent.
    const std::vector<ConformanceCase> cases = {
        Edge("IMD_GO_R_BATCH of 0", 15, 68, "0 i32 4; 4 i32 1; 8 i32 16; 12 i32 20; 16 i32 0",
             "IMD_GO_R_BATCH(nRegCount:0,pnAxisIDList:,pMaskRegIDList:,pnTargetPosRegIDList:)",
             [](DEZUvavevUzavurodu& c, int t) { c.IMD_GO_R_BATCH(t, 0, nullptr, nullptr, nullptr); },
             [](const unsigned char* p, int n, const char** why) { return EmptyBatch(15, 3, p, n, why); }),
        Edge("SET_REG_VAL_BATCH of 0", 74, 52, "", "SET_REG_VAL_BATCH(nDestRegCount:0,piDestRegs:,pfVals:)",
             [](DEZUvavevUzavurodu& c, int t) { c.SET_REG_VAL_BATCH(t, 0, nullptr, nullptr); },
             [](const unsigned char* p, int n, const char** why) { return EmptyBatch(74, 2, p, n, why); }),
        Edge("ANDx_R of 0", 69, 8, "0 i32 0; 4 i32 77", "ANDx_R(piSourceRegs:,nSourceRegCount:0,iDestReg:77)",
             [](DEZUvavevUzavurodu& c, int t) { c.ANDx_R(t, nullptr, 0, 77); }),
        Edge("SET_SPACECOORDINATES_INIT_VAL of 0", 66, 8, "0 i32 1; 4 i32 0",
             "SET_SPACECOORDINATES_INIT_VAL(iConversionSlot:1,fInitData:,nDataLen:0)",
             [](DEZUvavevUzavurodu& c, int t) { c.SET_SPACECOORDINATES_INIT_VAL(t, 1, nullptr, 0); }),
        Edge("SET_OUTPUT_IO of 255", 48, 8, "0 i32 0; 4 u8 255", "SET_OUTPUT_IO(nOutIoID:0,nVal:255)",
             [](DEZUvavevUzavurodu& c, int t) { c.SET_OUTPUT_IO(t, 0, 255); }),
        Edge("JMP to the lowest int", 77, 4, "0 i32 -2147483648", "JMP(nInsBasis:-2147483648)",
             [](DEZUvavevUzavurodu& c, int t) { c.JMP(t, -2147483647 - 1); }),
        Edge("TGO far", 10, 16, "0 i32 0; 8 f64 123456789.0625", "TGO(nAxisID:0,fTargetPos:123456789.062500)",
             [](DEZUvavevUzavurodu& c, int t) { c.TGO(t, 0, 123456789.0625); }),
        Edge("SGO a little below 0", 11, 16, "0 i32 1; 8 f64 -1e-07", "SGO(nAxisID:1,fTargetPos:-0.000000)",
             [](DEZUvavevUzavurodu& c, int t) { c.SGO(t, 1, -1e-7); }),
        Edge("AND_TABLE1_R_C of a large value", 68, 24, "0 i32 1; 4 i32 9; 8 i32 8; 16 f64 1e15",
             "AND_TABLEx_R_C(pnRegs:8,,pfTargetVals:1000000000000000.000000,,nSourceRegCount:1,nDestRegID:9)",
             [](DEZUvavevUzavurodu& c, int t) { c.AND_TABLE1_R_C(t, 8, 1e15, 9); }),
    };
    InProcessRig rig;
    auto client = rig.Connect();
    std::vector<std::string> mismatches;
    for (const ConformanceCase& c : cases) {
        std::vector<std::string> found = RunCase(rig, *client, c);
        mismatches.insert(mismatches.end(), found.begin(), found.end());
    }
    std::string all;
    for (const std::string& m : mismatches) all += "\n  " + m;
    EXPECT_TRUE(mismatches.empty()) << all;
}

// Padding bytes carry no value: records that differ only there are stored
// as sent and read the same.
TEST(ConformanceInProcess, PaddingBytesCarryNoValue) {
    struct Padded {
        int nOpcode;
        Bytes block;
        const char* pText;
    };
    // The axis fills bytes 0 to 3 and the position bytes 8 to 15, so bytes 4 to 7 keep the filler
    // 0xA5.
    auto sgo = [] {
        Bytes b(16, 0xA5);
        PutI32(b, 0, 3);
        const double v = 12.5;
        std::memcpy(b.data() + 8, &v, 8);
        return b;
    };
    // Bytes 5 to 7 stay 0xFF. Code that read the value as a whole int instead of one byte would
    // get -255, not 1, and the text would show it.
    auto setIo = [] {
        Bytes b(8, 0xFF);
        PutI32(b, 0, 6);
        b[4] = 1;
        return b;
    };
    auto fifoAppend = [] {  // APPEND_DATA_TO_FIFO_C: the padding is the last 4 bytes
        Bytes b(16, 0x5A);
        const double v = -3.25;
        std::memcpy(b.data(), &v, 8);
        PutI32(b, 8, 4);
        return b;
    };
    const std::vector<Padded> cases = {
        {11, sgo(), "SGO(nAxisID:3,fTargetPos:12.500000)"},
        {48, setIo(), "SET_OUTPUT_IO(nOutIoID:6,nVal:1)"},
        {130, fifoAppend(), "APPEND_DATA_TO_FIFO_C(fAppendData:-3.250000,nFifoResourceID:4)"},
    };
    InProcessRig rig;
    auto client = rig.Connect();
    for (const Padded& c : cases) {
        SCOPED_TRACE(c.pText);
        rig.EmptyStoppedThread(kThread);
        // Built by hand because the builders take no padding bytes as arguments.
        Bytes m = Message55(c.nOpcode, c.block);
        ASSERT_EQ(InProcessRig::Tcp(*client).SendNormalPackMsg_Client(55, m.data(), static_cast<int>(m.size())), 1);
        ASSERT_TRUE(Barrier(*client));
        const std::vector<CMotionCodeStruct*> stored = rig.Stored(kThread);
        ASSERT_EQ(stored.size(), 1u);
        // The whole block is compared, filler included: padding is stored as it came and is not
        // zeroed on the way.
        EXPECT_EQ(Bytes(stored[0]->m_pInsData, stored[0]->m_pInsData + stored[0]->m_nInsDataLen), c.block);
        EXPECT_EQ(TextOf(stored[0]), c.pText);
    }
    EXPECT_EQ(rig.Server()->BeControlerError(), 0);
}
