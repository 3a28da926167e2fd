// A raw client of the program's framed, grouped link for the benchmarks that
// time requests through a running pulsehost: one request, its reply waited for.
#pragma once

#include "basekit/net/tcpwaitrettranslate.h"

namespace zr_bench {

class RawLinkClient : public CTcpWaitRetTranslate_HugePackSend {
public:
    ~RawLinkClient() { ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend(); }
    bool Request(int id, const void* data, int len) {
        unsigned int q = 0;
        if (!SendStartPairPackMsg(q, id, data, len)) return false;
        int msg = 0, n = 0;
        const int r = WaitForRetPackMsg(q, msg, n);
        if (r == 1) ReleasePackMsgData(q);
        return r == 1;
    }

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int, void*, int) override {}
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int, int, void*, int) override {}
};

}  // namespace zr_bench
