// A parser fed from a script: every valid command the decoder publishes, and
// every one that did not decode, goes through DispatchDecodedCommand, as the
// worker does, without threads.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "drawconv/plt/hpglcmddecoder_testhelper.h"
#include "drawconv/plt/hpglcmdparser2.h"
#include "platform/win/textconv.h"

class ScriptedParser : public ScriptedSource<CHPGLCmdParser2> {
public:
    explicit ScriptedParser(CPltFileNameInfo* names, const std::string& folder = "")
        : ScriptedSource<CHPGLCmdParser2>("", {}, names) {
        SetRecordFolder(CString(Utf8ToUtf16(folder)));
    }

    void OnCommand() override {
        if (m_bCmdValid)
            m_results.push_back(DispatchDecodedCommand());
        else if (m_nCmdError != 0)
            DispatchDecodedCommand();
    }
    // Decodes and dispatches the text; returns false when a step misbehaved.
    bool Feed(const std::string& text) {
        m_stream += text;
        std::vector<DecodedCommand> out;
        return Run(out);
    }
    // The records of the record buffer.
    std::vector<PLT_CMD> Records() const {
        const CMyMemFile* file = GetRecordBuffer().pFile;
        std::vector<PLT_CMD> records(static_cast<size_t>(file->GetLength() / sizeof(PLT_CMD)));
        if (!records.empty())
            std::memcpy(records.data(), const_cast<CMyMemFile*>(file)->GetPtr(), records.size() * sizeof(PLT_CMD));
        return records;
    }

    void AppendRecord(const PLT_CMD& cmd) override {
        if (m_nFailAppendAt >= 0 && m_nAppends++ == m_nFailAppendAt) throw std::bad_alloc();
        CHPGLCmdParser2::AppendRecord(cmd);
    }

    using CHPGLCmdParser2::m_ListLock;
    using CHPGLCmdParser2::m_nClearWaitMs;
    using CHPGLCmdParser2::m_nListWaitMs;

    std::vector<int> m_results;
    int m_nFailAppendAt = -1;  // the append (counted from 0) that fails
    int m_nAppends = 0;
};

// A record from its type and parameters (the rest 0).
inline PLT_CMD Rec(float type, std::vector<float> params = {}) {
    PLT_CMD cmd;
    cmd.fType = type;
    for (size_t i = 0; i < params.size() && i < 10; ++i) cmd.fParam[i] = params[i];
    return cmd;
}

inline bool operator==(const PLT_CMD& a, const PLT_CMD& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

inline std::vector<PLT_CMD> ReadRecordFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<PLT_CMD> records(bytes.size() / sizeof(PLT_CMD));
    if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * sizeof(PLT_CMD));
    return records;
}

// A fresh folder below /tmp, removed with the object.
class TempFolder {
public:
    TempFolder() {
        char tmpl[] = "/tmp/zr_hpglparser_XXXXXX";
        if (mkdtemp(tmpl) != nullptr) m_path = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    // The regular files below the folder (recursively), sorted.
    std::vector<std::filesystem::path> Files() const {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_path))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }

private:
    std::filesystem::path m_path;
};
