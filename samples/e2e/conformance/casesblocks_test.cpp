// The blocks the client sends for the conformance cases of opcodes 82 to 163,
// caught by a fake server: the message-55 payload of each case must carry the
// case's opcode, block length and field values at their offsets, and the
// server's decoders must read back the lists the case gave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "axislink/client/core/fakeserver_testhelper.h"
#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "mathpack/mathpack.h"
#include "protocol/record/motioncodestruct.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "samples/e2e/conformance/conformancecases.h"
#include "testsupport/childprocess.h"

namespace {

template <typename T>
T At(const FakeBytes& b, size_t offset) {
    T v{};
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// Compares the "<offset> <type> <value>; ..." items of a case with the block;
// returns the first difference, empty when all agree.
std::string FieldDifference(const char* fields, const FakeBytes& block) {
    std::stringstream items(fields);
    std::string item;
    while (std::getline(items, item, ';')) {
        std::istringstream in(item);
        size_t offset = 0;
        std::string type, value;
        if (!(in >> offset >> type >> value)) continue;  // blank item
        const size_t width = type == "u8" ? 1 : type == "i32" ? 4 : 8;
        if (offset + width > block.size()) return item + ": past the block's end";
        bool same = false;
        if (type == "i32") same = At<int32_t>(block, offset) == std::strtol(value.c_str(), nullptr, 10);
        else if (type == "u8") same = block[offset] == std::strtoul(value.c_str(), nullptr, 10);
        else if (type == "i64") same = At<int64_t>(block, offset) == std::strtoll(value.c_str(), nullptr, 10);
        else if (type == "f64") same = At<double>(block, offset) == std::strtod(value.c_str(), nullptr);
        else return item + ": unknown type";
        if (!same) return item + ": differs";
    }
    return {};
}

// Connects the object to the fake server; each one-way message leaves at once.
void ConnectToFake(DEZUvavevUzavurodu& object, CFakePulseHost& server) {
    static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest())->SetServerBasePortForTest(server.Port());
    auto connected = std::async(std::launch::async, [&] {
        return object.ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, nullptr);
    });
    ASSERT_TRUE(server.AcceptOne());
    ASSERT_EQ(connected.get(), 1);
    object.SetConnectServerSendBufferEnable(0);
}

// The n doubles at p (not aligned in a packed block).
std::vector<double> Doubles(const double* p, size_t n) {
    std::vector<double> v(n);
    if (n > 0 && p) std::memcpy(v.data(), p, n * sizeof(double));
    return v;
}
std::vector<double> SlotValues(const emxArray_real_T& m) {
    const size_t n = m.size ? static_cast<size_t>(m.size[0]) * static_cast<size_t>(m.size[1]) : 0;
    return std::vector<double>(m.data, m.data + n);
}

}  // namespace

TEST(ConformanceCasesHigh, EachCaseSendsTheBlockOfItsTable) {
    DEZUvavevUzavurodu object;
    CFakePulseHost server;  // 32 threads, 32 logical axes
    ASSERT_NO_FATAL_FAILURE(ConnectToFake(object, server));

    const std::vector<zr_conformance::ConformanceCase> cases = zr_conformance::ConformanceCasesHigh();
    ASSERT_FALSE(cases.empty());
    constexpr int kThread = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pBuilder);
        EXPECT_GE(c.nOpcode, 82);
        EXPECT_LE(c.nOpcode, 163);
        const size_t before = server.Received().size();
        try {
            if (c.prepare) c.prepare();
            c.append(object, kThread);
        } catch (const CMy_Assert_Exception&) {
            ADD_FAILURE() << "the client refused the case";
            continue;
        }
        ASSERT_TRUE(zrtest::WaitUntil([&] { return server.Received().size() > before; }, 5000)) << "nothing sent";
        const auto got = server.Received();
        ASSERT_EQ(got.size(), before + 1) << "more than one message";
        const FakeBytes& p = got.back().second;
        ASSERT_EQ(got.back().first, 55);
        ASSERT_GE(p.size(), 16u);
        // {thread, n = flat length, opcode, block length, block}.
        EXPECT_EQ(At<int32_t>(p, 0), kThread);
        EXPECT_EQ(At<int32_t>(p, 4), static_cast<int32_t>(p.size() - 8));
        EXPECT_EQ(At<int32_t>(p, 8), c.nOpcode);
        const int length = At<int32_t>(p, 12);
        ASSERT_EQ(static_cast<size_t>(length), p.size() - 16);
        const FakeBytes block(p.begin() + 16, p.end());
        if (c.nBytes >= 0) {
            EXPECT_EQ(length, c.nBytes);
        }
        EXPECT_EQ(FieldDifference(c.pFields, block), "");
        if (c.checkDecoded) {
            const char* why = nullptr;
            EXPECT_TRUE(c.checkDecoded(block.data(), length, &why)) << (why ? why : "");
        } else {
            EXPECT_GE(c.nBytes, 0) << "a packed case without its decoder check";
        }
    }
}

// The planned line's matrices reach the server's decoder under their own
// names: outline, speed plan and the three section tables of the slot (stored
// jerk, acceleration, velocity) are the slot's values, not each other's.
TEST(ConformanceCasesHigh, APlannedLineCarriesTheSlotTablesUnderTheirNames) {
    DEZUvavevUzavurodu object;
    CFakePulseHost server;
    ASSERT_NO_FATAL_FAILURE(ConnectToFake(object, server));
    const zr_conformance::ConformanceCase* line = nullptr;
    const std::vector<zr_conformance::ConformanceCase> cases = zr_conformance::ConformanceCasesHigh();
    for (const auto& c : cases)
        if (c.nOpcode == 163) line = &c;
    ASSERT_NE(line, nullptr);
    line->append(object, 5);  // plans slot 14, then sends the line
    ASSERT_TRUE(zrtest::WaitUntil([&] { return !server.Received().empty(); }, 5000));
    const FakeBytes p = server.Received().back().second;
    ASSERT_GE(p.size(), 16u);
    CMotionCodeStruct ins;
    ins.m_nInsType = 163;
    ins.m_nInsDataLen = static_cast<int>(p.size() - 16);
    ins.m_pInsData = static_cast<unsigned char*>(std::malloc(p.size()));
    std::memcpy(ins.m_pInsData, p.data() + 16, p.size() - 16);
    int rows = 0, cols = 0, mainRows = 0, mainCount = 0, user = 0, seamless = 0, kind = 0;
    double *par = nullptr, *mainPar = nullptr, *endPos = nullptr, *secVel = nullptr, *secAcc = nullptr,
           *secJert = nullptr, *axJerk = nullptr, *axAcc = nullptr, *axVel = nullptr;
    int* axes = nullptr;
    double cJerk = 0, cAcc = 0, cVel = 0;
    ASSERT_EQ(ins.Get_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(rows, cols, par, mainRows, mainCount, mainPar, user,
                                                                 endPos, axes, secVel, secAcc, secJert, axJerk, axAcc,
                                                                 axVel, seamless, kind, cJerk, cAcc, cVel),
              1);
    auto* client = static_cast<CVovoziVuzodoverClient_Tcp*>(object.GetClientObjectForTest());
    const OutLineParameterStruct& slot = *client->GetMathPack().GetOutLineSlotDataPointer(14);
    const size_t table = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    EXPECT_EQ(Doubles(par, table), SlotValues(slot.m_OutLinePar));
    EXPECT_EQ(Doubles(mainPar, static_cast<size_t>(mainRows) * static_cast<size_t>(mainCount)),
              SlotValues(slot.m_MainLinePar));
    const size_t section = static_cast<size_t>((rows - 1) / 6) * static_cast<size_t>(cols);
    EXPECT_EQ(Doubles(secVel, section), SlotValues(slot.m_SecUniqVel));
    EXPECT_EQ(Doubles(secAcc, section), SlotValues(slot.m_SecUniqAcc));
    EXPECT_EQ(Doubles(secJert, section), SlotValues(slot.m_SecUniqJert));
    EXPECT_NE(SlotValues(slot.m_SecUniqVel), SlotValues(slot.m_SecUniqJert));  // a swap would show
}
