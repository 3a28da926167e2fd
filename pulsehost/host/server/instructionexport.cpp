// The instruction export; see instructionexport.h.
#include "pulsehost/host/server/instructionexport.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "basekit/containers/myfifo.h"
#include "basekit/containers/mystringw.h"
#include "basekit/system/tracelog.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/motioncodeprocess.h"
#include "protocol/record/insblocks.h"
#include "protocol/record/insdisp.h"
#include "protocol/record/motioncodestruct.h"

namespace {

// Writes text and one zero byte; appends the file to the list when given.
int WriteToFileAndContentStruct(const std::string& path, const std::string& text, CFilePathContentStruct* pList) {
    std::string bytes = text;
    bytes.push_back('\0');
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        TraceLog2File("DumpVovoziVuzodovInstructionInfo", 0, ("cannot write " + path).c_str());
        return 0;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    if (pList) {
        const int n = pList->m_cContentList.GetSize();
        pList->m_cContentList.SetArraySize(n + 1);
        pList->m_cContentList[n].m_cPathStr = CString(path.c_str());
        pList->m_cContentList[n].m_cFileContentBuffer.SetBuffer(bytes.data(), static_cast<int>(bytes.size()));
    }
    return ok ? 1 : 0;
}

}  // namespace

std::vector<std::string> GenInstructionLines(CMotionCodeProcess& process, int thread, int range, int* pSelected) {
    std::vector<std::string> lines;
    if (pSelected) *pSelected = -1;
    if (thread < 0 || thread >= process.GetThreadCount()) return lines;
    CGenerateMotionCodeProcessInstructionDisp::InitDispTable();
    // The records belong to the controller thread, which runs and deletes
    // them while this runs on another thread: what the lines need is copied
    // under the thread's FIFO lock and formatted after it. A copy is the
    // opcode and argument block; an interpolation run record (which lends a
    // pool's property to its block) is formatted at once instead.
    struct Copy {
        std::unique_ptr<CMotionCodeStruct> record;
        CMyStringW text;
        CAppendInsGetDta where;
        int nExecCount;
    };
    std::vector<Copy> copies;
    process.VisitInsRange(thread, range, range, [&copies](CMotionCodeStruct& ins, const CAppendInsGetDta& where) {
        Copy copy{nullptr, CMyStringW(), where, ins.GetExecCount()};
        if (ins.m_nInsType == OP_TILL_INTERPOLATION_S_AFTER_END) {
            if (auto fun = CGenerateMotionCodeProcessInstructionDisp::GetDispFun(ins.m_nInsType)) fun(&ins, copy.text);
        } else {
            copy.record = std::make_unique<CMotionCodeStruct>();
            copy.record->CloneMotionCode(&ins);
        }
        copies.push_back(std::move(copy));
    });
    for (Copy& copy : copies) {
        if (copy.record) {
            if (auto fun = CGenerateMotionCodeProcessInstructionDisp::GetDispFun(copy.record->m_nInsType))
                fun(copy.record.get(), copy.text);
        }
        if (pSelected && copy.where.nOffset == 0) *pSelected = static_cast<int>(lines.size());
        lines.push_back(AFormat("指令位置:%d , 偏移%d : %s , 执行次数:%d", copy.where.nPosition, copy.where.nOffset,
                                CString(copy.text.GetBuffer() ? copy.text.GetBuffer() : u"").ToUtf8().c_str(),
                                copy.nExecCount));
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
    CFilePathContentStruct list;
    CFilePathContentStruct* pList = pOut ? &list : nullptr;
    int ok = WriteToFileAndContentStruct((dir / "MainDlgInfo.log").string(), statusText, pList);
    CGenerateMotionCodeProcessInstructionDisp::InitDispTable();
    for (int t = 0; t < process.GetThreadCount(); ++t) {
        const std::vector<std::string> lines = GenInstructionLines(process, t, range, nullptr);
        std::string text;
        for (const std::string& line : lines) text += line + "\r";
        if (!lines.empty())
            ok &= WriteToFileAndContentStruct((dir / AFormat("Thread_%d.log", t)).string(), text, pList);
    }
    if (pOut) list.SaveAllClassParameterToHashOptInMem(*pOut);
    return ok;
}
