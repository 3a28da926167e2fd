// The instruction export; see instructionexport.h.
#include "pulsehost/host/server/instructionexport.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "basekit/containers/myfifo.h"
#include "basekit/containers/mystringw.h"
#include "basekit/system/tracelog.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/motioncodeprocess.h"
#include "pulsehost/engine/record/insdisp.h"
#include "pulsehost/engine/record/motioncodestruct.h"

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
    CMyFifo<CMotionCodeStruct*> records;
    CMyFifo<CAppendInsGetDta> positions;
    process.GetInsRange(thread, range, range, records, positions);
    CMotionCodeStruct* pIns = nullptr;
    CAppendInsGetDta where{};
    while (records.GetData(pIns) && positions.GetData(where)) {
        CMyStringW ins;
        CGenerateMotionCodeProcessInstructionDisp::InsDispFun fun =
            CGenerateMotionCodeProcessInstructionDisp::GetDispFun(pIns->m_nInsType);
        if (fun) fun(pIns, ins);
        if (pSelected && where.nOffset == 0) *pSelected = static_cast<int>(lines.size());
        lines.push_back(AFormat("指令位置:%d , 偏移%d : %s , 执行次数:%d", where.nPosition, where.nOffset,
                                CString(ins.GetBuffer() ? ins.GetBuffer() : u"").ToUtf8().c_str(), pIns->m_nExecCount));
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
