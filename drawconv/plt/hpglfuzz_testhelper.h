// One fuzz input through the decoder and the parser, shared by the libFuzzer
// target (fuzz/drawconv_hpgl_fuzz.cpp) and the replay test of the inputs kept
// under drawconv/testdata/fuzz/hpgl/.
//
// The first byte chooses how the stream is handed out (chunk sizes, empty
// reads); the rest is the stream. Record files go to the given folder and are
// removed afterwards.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "drawconv/plt/hpglcmdparser2_testhelper.h"

// Runs the input; returns "" or a description of the broken invariant.
inline std::string RunHpglFuzzInput(const uint8_t* data, size_t size, const std::string& folder) {
    if (size == 0) return "";
    const uint8_t pattern = data[0];
    std::vector<size_t> chunks;
    switch (pattern % 5) {
        case 0: chunks = {1200}; break;
        case 1: chunks = {1}; break;
        case 2: chunks = {static_cast<size_t>(pattern / 5 % 64 + 1)}; break;
        case 3: {
            std::mt19937 rng(pattern);
            for (int i = 0; i < 64; ++i) chunks.push_back(std::uniform_int_distribution<size_t>(0, 1200)(rng));
            break;
        }
        default: chunks = {0, 7, 0, 0, 300}; break;
    }
    std::string result;
    {
        CPltFileNameInfo names;
        names.AddFileName(CString(u"fuzz"));
        ScriptedParser parser(&names, folder);
        parser.m_stream.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        parser.m_chunks = chunks;
        // Every step reads at most one chunk and publishes at most one
        // command; empty reads are bounded by the chunk pattern.
        const size_t maxSteps = 8 * (size + 64);
        int quiet = 0;
        for (size_t step = 0; step < maxSteps && result.empty(); ++step) {
            if (parser.DecodeNextCommand() != 1) {
                result = "a step failed";
            } else if (parser.GetReadPos() > parser.GetWritePos()) {
                result = "read position behind the write position";
            } else if (parser.m_bCmdNonEmpty) {
                if (parser.m_nCmdCode < 0 || parser.m_nCmdCode > 26) result = "code out of range";
                if (parser.m_nCmdError < 0 || parser.m_nCmdError > 3) result = "error out of range";
                for (int i = 0; i < parser.m_nCmdParamCount; ++i)
                    if (!std::isfinite(parser.m_pCmdParams[i])) result = "a parameter is not finite";
            }
            if (parser.m_bCmdValid || parser.m_nCmdError != 0) parser.DispatchDecodedCommand();
            if (step % 512 == 511) parser.IdleTimeoutProcess();
            if (parser.Exhausted() && parser.GetReadPos() == parser.GetWritePos()) break;
            // Once the stream is used up, a few steps without a command show
            // that the rest is an unfinished command.
            quiet = parser.Exhausted() && !parser.m_bCmdNonEmpty ? quiet + 1 : 0;
            if (quiet > 4) break;
        }
        parser.IdleTimeoutProcess();
        for (const PLT_CMD& r : parser.Records()) {
            for (float p : r.fParam)
                if (!std::isfinite(p)) result = "a record holds a value that is not finite";
        }
        parser.ClearFileList();
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove_all(e.path(), ec);
    return result;
}
