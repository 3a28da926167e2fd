// libFuzzer target: message-55 payloads from a client. The validator must
// refuse any malformed payload without a crash or an out-of-range access;
// a payload it accepts must read, flatten, decode and format cleanly.
// Build and run with FUZZ_TARGET=engine_record fuzz/run.sh.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "protocol/record/insdisp.h"
#include "protocol/record/insvalidator.h"
#include "protocol/record/motioncodestruct.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    CGenerateMotionCodeProcessInstructionDisp::InitDispTable();
    int thread = 0;
    const char* reason = nullptr;
    std::unique_ptr<CMotionCodeStruct> ins(ReadMotionCodeMessage(data, static_cast<int>(size), thread, &reason));
    if (!ins) return 0;
    CMyStringW text;
    CGenerateMotionCodeProcessInstructionDisp::GetInstructionText(ins.get(), text);
    int n = 0, *a = nullptr, *b = nullptr, *c = nullptr;
    double* d = nullptr;
    ins->Get_INS_IMD_GO_R_BATCH(n, a, b, c);
    ins->Get_INS_SET_REG_VAL_BATCH(n, a, d);
    ins->Get_INS_AND_TABLEx_R_C(a, d, n, thread);
    ins->Get_INS_AND_TABLEx_R_C(a, d, n, thread);
    CMotionCodeFlatForm flat(ins.get());
    return 0;
}
