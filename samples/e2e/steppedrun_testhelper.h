// What the end-to-end tests on the card's manual clock share: the default
// simulated machine under a small controller (4 threads, 8 axes, 2 ms
// period) in this program, stepped one control period at a time, and a
// client connected to its server over loopback.
#pragma once

#include <memory>
#include <string>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/net/filetransfer.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/host/app/steppedcontainer_testhelper.h"

namespace e2etest {

constexpr int kPeriodUs = 2000;

class SteppedRun {
public:
    // The file-transfer root is folder.
    explicit SteppedRun(const std::string& folder) {
        CEngineConfig& config = GetEngineConfig();
        config.nThreadCount = 4;
        config.nLogicalAxisCount = 8;
        config.nPhysicalAxisCount = 8;
        config.fControlPeriod = kPeriodUs / 1e6;
        FileTransferSettings transfer;
        transfer.Port = 0;
        transfer.RootFolder = CString(folder.c_str());
        SetFileTransferSettings(transfer);
        m_pMachine = std::make_unique<zrstep::SteppedMachine>();
    }

    // One control period of stepped time; false when the cycles or the work
    // they started did not settle within the bound.
    bool Step() { return m_pMachine->Step(kPeriodUs) == zrstep::SteppedMachine::kStepped; }

    // Connects client to the server; true when connected.
    bool Connect(DEZUvavevUzavurodu& client) {
        static_cast<CVovoziVuzodoverClient_Tcp*>(client.GetClientObjectForTest())
            ->SetServerBasePortForTest(static_cast<int>(Container().GetServer()->GetListenPort()));
        std::u16string ip = u"127.0.0.1";
        WCHAR* err = nullptr;
        return client.ConnectControlServer(ip.data(), 0, &err) == 1;
    }

    CVovoziVuzodoverServerContainer& Container() { return m_pMachine->Container(); }
    CSimCardSystem& Sim() { return m_pMachine->Sim(); }

private:
    std::unique_ptr<zrstep::SteppedMachine> m_pMachine;
};

}  // namespace e2etest
