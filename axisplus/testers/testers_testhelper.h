// Helpers of the cluster testers' tests: text conversion, the report a call
// raises, stand-ins named by their addresses, host caps in the host list file.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "axisplus/remote/genconnect.h"
#include "basekit/system/vcdumpmessage.h"
#include "platform/vireo/vireo_testhelper.h"
#include "platform/win/textconv.h"

namespace testerstest {

inline std::string N(const CMyStringW& s) {
    return Utf16ToUtf8(std::u16string_view(s.GetBuffer() ? s.GetBuffer() : u"", s.GetLength()));
}
inline CMyStringW S(const std::string& s) {
    CMyStringW out;
    out.SetString(s.c_str());
    return out;
}

// The first paragraph of the report the call raised; "<none>" when it returned.
template <class F>
std::string ReportOf(F&& call) {
    try {
        call();
    } catch (const CMy_Assert_Exception&) {
        const std::string text = CVCDumpMessage::m_cErrorMsg.ToUtf8();
        return text.substr(0, text.find("\n\n"));
    }
    return "<none>";
}

// Starts svc in a UTS namespace of its own whose host name is its address
// (from a thread of the calling thread's network namespace). False with the
// reason when it did not start.
inline bool StartNamed(vireotest::ServiceProc& svc, std::string& whyNot) {
    bool started = false;
    std::thread([&] {
        if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(svc.address.c_str(), svc.address.size()) != 0) {
            whyNot = std::string("no UTS namespace: ") + std::strerror(errno);
            return;
        }
        started = svc.Start();
        if (!started) whyNot = "the service did not start";
    }).join();
    return started;
}

// Writes gatherDir + "Config.json" with one entry per computer name, capped
// at its worker count. True when written.
inline bool SeedHostCaps(const std::string& gatherDir, const std::vector<std::pair<std::string, int>>& caps) {
    CGenConnect_HostList seed;
    seed.Load(S(gatherDir + "Config.json"));
    CMyArray<CRemoteCall_Misc::CGenConnect_HostMsg> hosts;
    CMyArray<int> isNew;
    hosts.SetArraySize(static_cast<int>(caps.size()));
    for (size_t i = 0; i < caps.size(); ++i) {
        hosts[static_cast<int>(i)].cEnvMsg.strComputerName = S(caps[i].first);
        isNew.Add(1);
    }
    seed.Append(hosts, isNew);
    for (size_t i = 0; i < caps.size(); ++i) seed.Record().gcMsg[static_cast<int>(i)].nMaxThread = caps[i].second;
    return seed.Save() == 1;
}

}  // namespace testerstest
