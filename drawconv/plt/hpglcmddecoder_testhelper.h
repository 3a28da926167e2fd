// A decoder (or a class derived from it) fed from a script: the stream is
// handed out in chunks of the sizes the test gives (the last size repeats),
// without threads.
#pragma once

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "drawconv/plt/hpglcmddecoder.h"

// One published command as the tests compare it.
struct DecodedCommand {
    int code;
    int error;
    std::vector<double> params;  // compared unless error is 2 (a syntax error stops midway)
    bool operator==(const DecodedCommand& o) const {
        return code == o.code && error == o.error && (error == 2 || params == o.params);
    }
    // Readable failure output.
    friend void PrintTo(const DecodedCommand& c, std::ostream* os) {
        *os << "{" << c.code << " e" << c.error;
        for (double v : c.params) *os << " " << v;
        *os << "}";
    }
};

template <class Base>
class ScriptedSource : public Base {
public:
    template <class... BaseArgs>
    ScriptedSource(std::string stream, std::vector<size_t> chunks, BaseArgs&&... baseArgs)
        : Base(std::forward<BaseArgs>(baseArgs)...), m_stream(std::move(stream)), m_chunks(std::move(chunks)) {}

    int GetData(unsigned char* pData, unsigned int nMaxLen, unsigned long& nActLen) override {
        ++m_nReads;
        size_t want = m_chunks.empty() ? nMaxLen : m_chunks[std::min(m_nChunk, m_chunks.size() - 1)];
        ++m_nChunk;
        want = std::min({want, static_cast<size_t>(nMaxLen), m_stream.size() - m_nPos});
        std::memcpy(pData, m_stream.data() + m_nPos, want);
        m_nPos += want;
        nActLen = static_cast<unsigned long>(want);
        return 1;
    }
    void IdlePause(int milliseconds) override {
        ++m_nPauses;
        m_nLastPauseMs = milliseconds;
    }
    bool Exhausted() const { return m_nPos == m_stream.size(); }

    // Steps until the stream is used up and a few steps publish nothing;
    // fails the run (returns false) when a step returns anything but 1 or the
    // positions go out of order.
    bool Run(std::vector<DecodedCommand>& out, size_t maxSteps = 100000000) {
        int quiet = 0;
        for (size_t step = 0; step < maxSteps && quiet < 4; ++step) {
            if (this->DecodeNextCommand() != 1 || this->GetReadPos() > this->GetWritePos()) return false;
            if (this->m_bCmdNonEmpty) {
                out.push_back({this->m_nCmdCode, this->m_nCmdError,
                               std::vector<double>(this->m_pCmdParams, this->m_pCmdParams + this->m_nCmdParamCount)});
                OnCommand();
                quiet = 0;
            } else if (Exhausted()) {
                ++quiet;
            }
        }
        return quiet >= 4;
    }

    // Called after each published command (the parser dispatches it).
    virtual void OnCommand() {}

    std::string m_stream;
    std::vector<size_t> m_chunks;
    size_t m_nPos = 0;
    size_t m_nChunk = 0;
    int m_nReads = 0;
    int m_nPauses = 0;
    int m_nLastPauseMs = 0;
};

using ScriptedDecoder = ScriptedSource<CHPGLCmdDecoder>;
