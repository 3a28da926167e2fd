// The capture seam of the builder tests: a builder sink that keeps each
// record's flat form and the thread it went to instead of sending it.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "axislink/client/builders/motioncodeprocessfunpack.h"
#include "protocol/record/motioncodestruct.h"

using Bytes = std::vector<unsigned char>;

struct Captured {
    int nThread;
    int nOpcode;
    Bytes block;
};

// The capture seam: keeps each record's flat form and the thread it went to.
class CCapturePack : public CMotionCodeProcessFun_Pack {
public:
    int OnAppendMotionCode(int iThread, CMotionCodeStruct* pIns) override {
        std::unique_ptr<CMotionCodeStruct> owned(pIns);
        CMotionCodeFlatForm flat(pIns);
        const auto* p = static_cast<const unsigned char*>(flat.GetData());
        int op = 0, n = 0;
        std::memcpy(&op, p, 4);
        std::memcpy(&n, p + 4, 4);
        sent.push_back({iThread, op, Bytes(p + 8, p + 8 + n)});
        return 1;
    }
    int GetOrgThreadID(int iThread) override { return map ? map(iThread) : iThread; }
    int GetServerThreadCount() override { return nThreads; }
    int GetProcessAxisCount() override { return nAxes; }

    std::vector<Captured> sent;
    int nThreads = 64;
    int nAxes = 32;
    std::function<int(int)> map;
};

