// The instruction sequences AxisPlus's program-generating exports send, pinned
// in testdata/e2e/axisplus_programs.txt: a fixed list of exports, each called
// once with fixed arguments on a thread of its own of the shared machine (the
// in-process PulseHost on its stepped clock, a fresh engine with its scan
// thread fixed), and the formatted texts of what each appended, grouped per
// export. A change in any builder under them shows up as a diff of the file;
// ZR_UPDATE_GOLDEN=1 (scripts/test --update-golden) rewrites it. The jump
// symbols are numbered process-wide, so the file counts them from the run's
// first symbol (0); everything else is as the formatter wrote it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <regex>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_machine_testhelper.h"

namespace {

namespace X = ZR_Controler_Extend;

class AxisPlusProgramsGolden : public zrplus::ProgramExportsOnMachine {
protected:
    // One export's call: its header line and the call on thread t.
    struct Entry {
        std::string header;
        std::function<void(int t)> call;
    };

    // The symbol numbers of text (GEN_SYM and the jumps to a symbol) less
    // the smallest of them.
    static std::string FromFirstSymbol(const std::string& text) {
        static const std::regex symbol("(nSymID:|nJmpSymID:)([0-9]+)");
        long long first = LLONG_MAX;
        for (std::sregex_iterator it(text.begin(), text.end(), symbol), end; it != end; ++it)
            first = std::min(first, std::stoll((*it)[2].str()));
        std::string out;
        auto last = text.cbegin();
        for (std::sregex_iterator it(text.begin(), text.end(), symbol), end; it != end; ++it) {
            out.append(last, (*it)[0].first);
            out += (*it)[1].str() + std::to_string(std::stoll((*it)[2].str()) - first);
            last = (*it)[0].second;
        }
        out.append(last, text.cend());
        return out;
    }

    // Calls every entry on its own thread (0, 1, ...) and lists the texts.
    std::string Record(const std::vector<Entry>& entries) {
        std::ostringstream out;
        for (size_t i = 0; i < entries.size(); ++i) {
            const int t = static_cast<int>(i);
            const long long mark = ThreadMark(t);
            entries[i].call(t);
            // The header names the thread the call was given.
            std::string header = entries[i].header;
            for (size_t at = header.find("(t"); at != std::string::npos; at = header.find("(t", at + 1))
                header.replace(at, 2, "(" + std::to_string(t));
            out << "== " << header << "\n";
            for (const std::string& text : ThreadTextsSince(t, mark)) out << text << "\n";
        }
        return out.str();
    }
};

TEST_F(AxisPlusProgramsGolden, TheGeneratingExportsGiveTheCheckedInTexts) {
    // The sync objects the synchronising and tracking programs name, made
    // first: making them runs the controller for a moment, and the programs
    // below must not run.
    const std::vector<int> ids = Create(3);
    ASSERT_EQ(ids.size(), 3u);
    int objects[2] = {ids[0], ids[1]};
    const std::string pair = std::to_string(ids[0]) + ", " + std::to_string(ids[1]);

    int followers[2] = {1, 2}, leaders[1] = {0};
    const int ratioRegs[2] = {110, 111}, trackOffsetRegs[2] = {112, 113}, offsetRegs[2] = {114, 115},
              minRegs[2] = {116, 117}, maxRegs[2] = {118, 119};
    const std::vector<Entry> entries = {
        {"SGO_INCREASE_LIMIT(t, 0, 25, 500)", [](int t) { X::SGO_INCREASE_LIMIT(t, 0, 25.0, 500.0); }},
        {"SGO_INCREASE_LIMIT_R(t, 0, 100, 101)", [](int t) { X::SGO_INCREASE_LIMIT_R(t, 0, 100, 101); }},
        {"SGO_CIRCULAR(t, 1, 10, 360, 0)", [](int t) { X::SGO_CIRCULAR(t, 1, 10.0, 360.0, 0); }},
        {"JOG_GO(t, 0, 5, 200)", [](int t) { X::JOG_GO(t, 0, 5.0, 200.0); }},
        {"JOG_STEP(t, 0, -5, -200)", [](int t) { X::JOG_STEP(t, 0, -5.0, -200.0); }},
        {"AXIS_SEEKORIGIN_Z(t, 2, 20, 0, 1, 100, -100, 1.5, 0.1, 1, 1, 2, 0, 1, 2, 0)",
         [](int t) { X::AXIS_SEEKORIGIN_Z(t, 2, 20.0, 0, 1, 100.0, -100.0, 1.5, 0.1, 1, 1, 2, 0, 1, 2, 0.0); }},
        {"TILL_AXIS_TRACK_AXIS_R(t, 1, 0, 2, 102, 103, 104, " + std::to_string(ids[0]) + ", " +
             std::to_string(ids[1]) + ", " + std::to_string(ids[2]) + ")",
         [&](int t) { X::TILL_AXIS_TRACK_AXIS_R(t, 1, 0, 2.0, 102, 103, 104, ids[0], ids[1], ids[2]); }},
        {"TILL_MULTI_AXIS_TRACK_AXIS_R(t, 2, {1, 2}, 1, {0}, {110, 111}, {112, 113}, {114, 115}, {116, 117}, "
         "{118, 119}, " +
             std::to_string(ids[0]) + ", " + std::to_string(ids[1]) + ", " + std::to_string(ids[2]) + ")",
         [&](int t) {
             X::TILL_MULTI_AXIS_TRACK_AXIS_R(t, 2, followers, 1, leaders, ratioRegs, trackOffsetRegs, offsetRegs,
                                             minRegs, maxRegs, ids[0], ids[1], ids[2]);
         }},
        {"SYNC_OBJECT_SET(t, {" + pair + "}, 2)", [&](int t) { X::SYNC_OBJECT_SET(t, objects, 2); }},
        {"SYNC_OBJECT_WAIT(t, {" + pair + "}, 2, 500, 105)",
         [&](int t) { X::SYNC_OBJECT_WAIT(t, objects, 2, 500, 105); }},
        {"Controller_IF_EQUAL(t, 106, 1) { Controller_WHILE(t) { Controller_BREAK } Controller_END_WHILE } "
         "Controller_ELSE { Controller_IF_NOT_EQUAL(t, 107, 2) Controller_END_IF } Controller_END_IF",
         [](int t) {
             const int branch = X::Controller_IF_EQUAL(t, 106, 1.0);
             const int loop = X::Controller_WHILE(t);
             X::Controller_BREAK(loop);
             X::Controller_END_WHILE(loop);
             X::Controller_ELSE(branch);
             const int inner = X::Controller_IF_NOT_EQUAL(t, 107, 2.0);
             X::Controller_END_IF(inner);
             X::Controller_END_IF(branch);
         }},
        {"DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(t, 0, 1.5, 1)",
         [](int t) { X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(t, 0, 1.5, 1); }},
        {"TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R(t, 0, 120, 121, 122)",
         [](int t) { X::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R(t, 0, 120, 121, 122); }},
        {"PID_DATAIN_TO_AXIS(t, -1, 0, 0, 2, 3, 10)",
         [](int t) {
             int p = -1, i = -1, d = -1, sp = -1, base = -1, cmd = -1;
             X::PID_DATAIN_TO_AXIS(t, -1, 0.0, 0, 2.0, 3, 10, p, i, d, sp, base, cmd);
         }},
    };
    const std::string text = FromFirstSymbol(Record(entries));
    EXPECT_TRUE(Boxes().empty()) << "a program export showed a message box";

    const std::string path = ZR_E2E_PROGRAMS_GOLDEN;
    if (const char* update = std::getenv("ZR_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1")
        std::ofstream(path, std::ios::binary) << text;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no " << path << " (ZR_UPDATE_GOLDEN=1 writes it)";
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str());
}

}  // namespace
