/*
 * Runs a test against a live PulseHost process and forwards the AxisLink port to one object of the
 * exported class. The port methods hold no logic: a few are written out, and the rest are
 * generated from the same lists that the header expands. SetUp starts the process, connects the
 * object, wraps it in the port and binds that port; TearDown undoes this in reverse, because the
 * port keeps only a reference to the object. The register and wait helpers need a SetUp that has
 * succeeded, while SimControlLine opens a socket of its own for each line.
 */
#include "axisplus/testing/pulsehostmachine.h"

#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/programtest_support.h"
#include "standins/card/simscenario.h"
#include "testsupport/childprocess.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

void CAxisLinkClassPort::SetConnectServerSendBufferEnable(int bInsBufferEnable) {
    m_object.SetConnectServerSendBufferEnable(bInsBufferEnable);
}
int CAxisLinkClassPort::GetControlServerSupportProperty(int& a, int& b, int& c, int& d, int& e, int& f, int& g,
                                                        int& h, int& i, int& j, int& k) {
    return m_object.GetControlServerSupportProperty(a, b, c, d, e, f, g, h, i, j, k);
}
void CAxisLinkClassPort::GetControlServerVersionNum(unsigned long long& s, unsigned long long& c) {
    m_object.GetControlServerVersionNum(s, c);
}
int CAxisLinkClassPort::GetDataFromFifoObjectBatch(int nFifoResourceID, double* pRetDataBuffer,
                                                   int& nInOutDataCountSize) {
    double* buffer = pRetDataBuffer;
    return m_object.GetDataFromFifoObjectBatch(nFifoResourceID, buffer, nInOutDataCountSize);
}
void CAxisLinkClassPort::LoadOutLineSlotDataFromBuffer(void* pbuf, int iOutLineSlot) {
    m_object.LoadOutLineSlotDataFromBuffer(pbuf, iOutLineSlot);
}
void CAxisLinkClassPort::TILL_INTERPOLATION_S_AFTER_END(int iThreadID, int iOutLineSlot, int* pnUseAxisIDs,
                                                        int nUserDefineLineID,
                                                        int bSeamlessConnectNextInterpolationIns) {
    m_object.TILL_INTERPOLATION_S_AFTER_END(iThreadID, iOutLineSlot, pnUseAxisIDs, nUserDefineLineID,
                                            bSeamlessConnectNextInterpolationIns);
}
// Entries listed under ZR_SVC_FIFO expand to nothing, here as in the header, so no forwarder is
// generated for them. The two expansions must stay in step, or a method is declared without a
// body.
#define ZR_SVC_FIFO(ret, name, params, names)
#define ZR_SVC(ret, name, params, names) \
    ret CAxisLinkClassPort::name params { return m_object.name names; }
#include "axislink/client/interface/servicemethods.inc"
#undef ZR_SVC
#undef ZR_SVC_FIFO
// The lists pass params and names in parentheses so that their commas survive as one macro
// argument; ZR_INS_UNPAREN strips these so they can follow iThreadID.
#define ZR_INS_FIXED(name, op, len, params, args, names)                  \
    void CAxisLinkClassPort::name(int iThreadID, ZR_INS_UNPAREN params) { \
        m_object.name(iThreadID, ZR_INS_UNPAREN names);                   \
    }
#define ZR_INS_EMPTY(name, op) \
    void CAxisLinkClassPort::name(int iThreadID) { m_object.name(iThreadID); }
#include "axislink/client/builders/insbuilders_fixed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY
// In this list the third argument holds the names to pass on, so args does here what names does
// above.
#define ZR_INS_LISTED(name, params, args)                                 \
    void CAxisLinkClassPort::name(int iThreadID, ZR_INS_UNPAREN params) { \
        m_object.name(iThreadID, ZR_INS_UNPAREN args);                    \
    }
#include "axislink/client/interface/insmethods_listed.inc"
#undef ZR_INS_LISTED

namespace zrplus {

std::string SimControlLine(const std::string& socketPath, const std::string& line) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The braces zero sun_path and the copy leaves its last byte alone, so the path always ends
    // with a zero.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        return "error connect";
    }
    // The limit of 10 seconds holds for each recv, not for the whole exchange.
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::string ask = line + "\n";
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE would end the
    // whole test program.
    send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[256];
    // A stream socket may deliver the answer in pieces, so reading goes on until a newline is in.
    // A closed peer, an error or the time limit ends the loop with what has arrived, perhaps
    // nothing.
    while (answer.find('\n') == std::string::npos) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    // "ok 5\nmore" gives "ok 5"; without a newline find returns npos and substr keeps the whole
    // text.
    return answer.substr(0, answer.find('\n'));
}

void PulseHostMachine::SetUp() {
    ForgetControllerForTest();  // this test's PulseHost sizes the process's caches afresh
    std::vector<std::string> args;
    if (!scenario.empty() || simControl) {
        // mkdtemp writes the final name into this array, so it must be a writable copy and not a
        // literal.
        char tmpl[] = "/tmp/axisplus_machine_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = tmpl;
    }
    if (!scenario.empty()) {
        const std::string path = folder + "/scenario.json";
        // The temporary stream closes at the end of the statement, so the scenario is completely
        // written before the process that reads it starts.
        std::ofstream(path) << scenario;
        args.push_back("--scenario=" + path);
    }
    if (simControl) {
        simSocket = folder + "/card.sock";
        args.push_back("--sim_control=" + simSocket);
    }
    host = std::make_unique<zrtest::PulseHostProcess>(args);
    ASSERT_GT(host->port, 0) << "pulsehost did not start";
    object = std::make_unique<DEZUvavevUzavurodu>();
    // The port number is known only once the process runs, and the object needs it before it
    // connects.
    object->SetServerBasePortForTest(host->port);
    WCHAR* err = nullptr;
    ASSERT_EQ(object->ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err), 1)
        << (err ? CString(err).ToUtf8() : std::string());
    port = std::make_unique<CAxisLinkClassPort>(*object);
    scope = std::make_unique<CAxisLinkPortScope>(*port);
    // PulseHost takes clients while its bus is still coming up, and a device
    // it has not heard yet refuses what is asked of it (a mapping: "cannot
    // read the registers of the axis device"). The tests on the default
    // machine use its devices at once, so they are heard first.
    if (scenario.empty())
        for (const SimDeviceSpec& device : SimDefaultScenario().devices) {
            // Two things must hold: the query itself worked (result 1) and it reported the device
            // as present. Each device gets its own 20000 ms.
            const bool heard = zrtest::WaitUntil(
                [&] {
                    int exists = 0;
                    return object->CheckDeviceExist(device.can_id, exists) == 1 && exists == 1;
                },
                20000, 1);
            ASSERT_TRUE(heard) << "device " << device.can_id << " of the default machine was not heard";
        }
}

void PulseHostMachine::TearDown() {
    // Each of these relies on the next: the scope on the port, the port on the object, the object
    // on the running host.
    scope.reset();
    port.reset();
    object.reset();
    // The log is read through host, so this must come before host.reset().
    if (HasFailure() && host) std::fprintf(stderr, "pulsehost log:\n%s\n", host->Log().c_str());
    host.reset();
    // After a failure the folder stays, so that the scenario can be looked at.
    if (!folder.empty() && !HasFailure()) std::filesystem::remove_all(folder);
    ForgetControllerForTest();
}

double PulseHostMachine::Reg(int iThread, int nReg) {
    double v = 0;
    // A failed read marks the test as failed but does not stop it; the caller then gets 0 unless
    // the call stored something else.
    EXPECT_EQ(object->ReadControlerRegVal(iThread, nReg, nReg, &v), 1);
    return v;
}

void PulseHostMachine::SetRegs(int iThread, int nFirst, std::initializer_list<double> values) {
    std::vector<double> v(values);
    // The end register is inclusive: three values from register 20 go to 20..22.
    EXPECT_EQ(object->WriteControlerRegVal(iThread, nFirst, nFirst + static_cast<int>(v.size()) - 1, v.data()), 1);
}

bool PulseHostMachine::WaitIdle(int iThread) {
    bool idle = zrtest::WaitUntil(
        [&] {
            // Starting at -1 keeps a count that was never filled in from passing as 0.
            int count = -1;
            return ZR_Controller_Extend_Cmd::Check_Thread_Idle(iThread, count) == 1 && count == 0;
        },
        20000, 1);
    EXPECT_TRUE(idle) << "thread " << iThread << " did not finish";
    return idle;
}

// Queues a wait for the axis to stop and then a read of its position into nReg, so the value is
// taken at rest. Whatever nReg held before is overwritten.
double PulseHostMachine::RestingPosition(int iThread, int iAxis, int nReg) {
    object->TILLSTOP(iThread, iAxis);
    object->GET_OUTPUT_POS(iThread, iAxis, nReg);
    EXPECT_TRUE(WaitIdle(iThread));
    return Reg(iThread, nReg);
}

std::u16string PulseHostMachine::NextError(int ms, int* pThread) {
    std::u16string text;
    // The text is copied inside the predicate, so the result does not depend on the pointer
    // staying valid. On a timeout pThread is left untouched.
    zrtest::WaitUntil(
        [&] {
            int thread = -1, len = 0, code = 0;
            long long pointer = 0;
            WCHAR* p = nullptr;
            if (object->GetError(thread, pointer, p, len, code) != 1 || p == nullptr) return false;
            text.assign(p);  // the length the service gives counts bytes; the text ends with a zero
            if (pThread) *pThread = thread;
            return true;
        },
        ms, 2);
    return text;
}

}  // namespace zrplus
