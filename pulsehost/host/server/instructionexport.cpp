// The instruction export; see instructionexport.h.
#include "pulsehost/host/server/instructionexport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "basekit/containers/myfifo.h"
#include "basekit/containers/mystringw.h"
#include "basekit/system/tracelog.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/motioncodeprocess.h"
#include "protocol/messages.h"
#include "protocol/record/insblocks.h"
#include "protocol/record/insdisp.h"
#include "protocol/record/motioncodestruct.h"

namespace {

// Writes text and one zero byte; bListed is set when the file was opened (a
// file that could not be opened is left out of the pushed list).
int WriteToFile(const std::string& path, const std::string& text, bool& bListed) {
    std::string bytes = text;
    bytes.push_back('\0');
    FILE* f = std::fopen(path.c_str(), "wbe");  // close-on-exec: a started program must not keep it
    bListed = f != nullptr;
    if (!f) {
        TraceLog2File("DumpVovoziVuzodovInstructionInfo", 0, ("cannot write " + path).c_str());
        return 0;
    }
    // A short text stays in the stream's buffer until the close: a full disk
    // shows only there.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) TraceLog2File("DumpVovoziVuzodovInstructionInfo", 0, ("cannot write " + path).c_str());
    return ok ? 1 : 0;
}

// The note that ends a text cut for the pushed file list, and its longest length.
std::string CutNote(size_t nWhole) { return AFormat(" ...(过长, 已截断, 原有 %zu 字节)", nWhole); }
size_t CutNoteMax() {
    static const size_t n = CutNote(~size_t{0}).size();
    return n;
}

// text when it is at most nCap + CutNoteMax() bytes, else its first nCap bytes
// (not ending inside a UTF-8 character) and the note.
std::string CutText(const std::string& text, size_t nCap) {
    if (text.size() <= nCap + CutNoteMax()) return text;
    size_t keep = nCap;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    return text.substr(0, keep) + CutNote(text.size());
}

// One exported file: its path and its texts (the status text, or one text a
// line, each followed by a carriage return).
struct ExportFile {
    std::string path;
    std::vector<std::string> texts;
    bool bLines;
};

std::string FileText(const ExportFile& file, size_t nCap) {
    std::string text;
    for (const std::string& t : file.texts) {
        text += CutText(t, nCap);
        if (file.bLines) text += "\r";
    }
    return text;
}

// The largest cap whose cut texts hold at most nBudget bytes together.
size_t CapForBudget(const std::vector<ExportFile>& files, long long nBudget) {
    size_t lo = 0, hi = 0;
    for (const ExportFile& f : files)
        for (const std::string& t : f.texts) hi = std::max(hi, t.size());
    auto bytes = [&files](size_t cap) {
        long long sum = 0;
        for (const ExportFile& f : files)
            for (const std::string& t : f.texts) sum += static_cast<long long>(std::min(t.size(), cap + CutNoteMax()));
        return sum;
    };
    while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (bytes(mid) <= nBudget)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// The file list image of files, at most kMaxServerMessageBytes so that push
// 66 fits what the client takes as one message. When the whole texts do not
// fit, every text longer than a common cap keeps its first cap bytes and ends
// with a note that it was cut: all files and lines stay, in their order, each
// with its start (position, offset and mnemonic of each instruction).
void SaveFileListImage(const std::vector<ExportFile>& files, CBuffer& out) {
    size_t cap = ~size_t{0} - CutNoteMax();
    long long budget = 0;
    for (const ExportFile& f : files)
        for (const std::string& t : f.texts) budget += static_cast<long long>(t.size());
    for (;;) {
        CFilePathContentStruct list;
        list.m_cContentList.SetArraySize(static_cast<int>(files.size()));
        for (size_t i = 0; i < files.size(); ++i) {
            std::string bytes = FileText(files[i], cap);
            bytes.push_back('\0');
            list.m_cContentList[static_cast<int>(i)].m_cPathStr = CString(files[i].path.c_str());
            list.m_cContentList[static_cast<int>(i)].m_cFileContentBuffer.SetBuffer(bytes.data(),
                                                                                     static_cast<int>(bytes.size()));
        }
        CBuffer image;
        list.SaveAllClassParameterToHashOptInMem(image);
        const long long excess = static_cast<long long>(image.GetLogicalBufferSize64()) - kMaxServerMessageBytes;
        if (excess <= 0 || budget <= 0) {
            out = std::move(image);
            return;
        }
        budget = std::max(0LL, budget - excess);
        cap = CapForBudget(files, budget);
    }
}

}  // namespace

std::vector<std::string> GenInstructionLines(CMotionCodeProcess& process, int thread, int range, int* pSelected) {
    std::vector<std::string> lines;
    if (pSelected) *pSelected = -1;
    if (thread < 0 || thread >= process.GetThreadCount()) return lines;
    CGenerateMotionCodeProcessInstructionDisp::InitDispTable();
    // The records belong to the controller thread, which runs and deletes
    // them while this runs on another thread: they are copied out (into
    // storage made before the thread's FIFO lock) and formatted after it.
    CInsRangeCopy copies;
    process.CopyInsRange(thread, range, range, copies);
    for (int i = 0; i < copies.GetCount(); ++i) {
        CMotionCodeStruct record;
        CInterpolationProperty line;
        copies.MakeRecord(i, record, line);
        CMyStringW text;
        if (auto fun = CGenerateMotionCodeProcessInstructionDisp::GetDispFun(record.m_nInsType)) fun(&record, text);
        const CAppendInsGetDta& where = copies.Where(i);
        if (pSelected && where.nOffset == 0) *pSelected = static_cast<int>(lines.size());
        lines.push_back(AFormat("指令位置:%d , 偏移%d : %s , 执行次数:%d", where.nPosition, where.nOffset,
                                CString(text.GetBuffer() ? text.GetBuffer() : u"").ToUtf8().c_str(),
                                copies.ExecCount(i)));
    }
    if (pSelected && *pSelected < 0) *pSelected = static_cast<int>(lines.size()) - 1;
    return lines;
}

int DumpVovoziVuzodovInstructionInfo(CMotionCodeProcess& process, const std::string& folder, int range,
                                     const std::string& statusText, CBuffer* pOut) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(folder) / "Controler_0";
    std::error_code ec;
    // remove_all never follows a symbolic link out of the folder.
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    // The files are written whole; the pushed list is bounded (SaveFileListImage).
    std::vector<ExportFile> files;
    bool bListed = false;
    const std::string status = (dir / "MainDlgInfo.log").string();
    int ok = WriteToFile(status, statusText, bListed);
    if (bListed) files.push_back({status, {statusText}, false});
    CGenerateMotionCodeProcessInstructionDisp::InitDispTable();
    for (int t = 0; t < process.GetThreadCount(); ++t) {
        std::vector<std::string> lines = GenInstructionLines(process, t, range, nullptr);
        if (lines.empty()) continue;
        std::string text;
        for (const std::string& line : lines) text += line + "\r";
        const std::string path = (dir / AFormat("Thread_%d.log", t)).string();
        ok &= WriteToFile(path, text, bListed);
        if (bListed) files.push_back({path, std::move(lines), true});
    }
    if (pOut) SaveFileListImage(files, *pOut);
    return ok;
}
