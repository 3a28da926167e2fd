/*
 * Plays the server's side of the protocol for the client's tests over a loopback socket. An
 * accepted socket is bound to a Link, whose callbacks look requests up in the host's answer table
 * and log one-way messages; table and log belong to the host, so they outlast a link that is
 * dropped or replaced. One mutex guards both together with the hold flag, because tests change
 * them while callbacks run. The free functions build byte payloads for answers and pushes.
 */
#include "axislink/client/core/fakeserver_testhelper.h"

#include <cstring>

#include "basekit/serialize/flatpack.h"
#include "protocol/record/filepathcontent.h"

class CFakePulseHost::Link : public CTcpWaitRetTranslate_HugePackSend {
public:
    explicit Link(CFakePulseHost& owner) : m_owner(owner) {}
    // Released here, while the object is still a Link: once this destructor has ended, virtual
    // calls no longer reach its overrides.
    ~Link() override { ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend(); }

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void* data, int len) override {
        const auto* p = static_cast<const unsigned char*>(data);
        std::unique_lock<std::mutex> guard(m_owner.m_lock);
        // The wait gives up m_lock while held, so Received and Answer still work; the callback
        // itself does not return, which is what holds up the link's dispatch.
        m_owner.m_holdChanged.wait(guard, [&] { return !m_owner.m_bHold; });
        m_owner.m_received.emplace_back(msg, FakeBytes(p, p + len));
    }
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg, void* data,
                                                          int len) override {
        const auto* p = static_cast<const unsigned char*>(data);
        std::function<FakeReply(const FakeBytes&)> answer;
        {
            std::lock_guard<std::mutex> guard(m_owner.m_lock);
            const auto it = m_owner.m_answers.find(msg);
            if (it != m_owner.m_answers.end()) answer = it->second;
        }
        if (!answer) return;
        // The answer was copied under the lock and runs without it, so it may itself call Answer
        // or Received, which take the same non-recursive mutex.
        const FakeReply reply = answer(FakeBytes(p, p + len));
        if (reply.nMsg < 0) return;
        SendRetPairPackMsg(queueId, reply.nMsg, reply.data.empty() ? nullptr : reply.data.data(),
                           static_cast<int>(reply.data.size()));
    }

private:
    CFakePulseHost& m_owner;
};

FakeReply FakeHandshakeReply(const FakeShape& shape) {
    FakeReply r = FakeReplyTo(EPulseMsg::Handshake);
    // Fields are appended without padding: 4 + 4 + 8 + 4 + 4 = 24 bytes, with the version at
    // offset 8.
    FakeAppend<int32_t>(r.data, shape.nAccepted);
    FakeAppend<int32_t>(r.data, 0);
    FakeAppend<long long>(r.data, shape.nVersion);
    FakeAppend<int32_t>(r.data, shape.nKind);
    FakeAppend<int32_t>(r.data, shape.nThreads);
    return r;
}

CFakePulseHost::CFakePulseHost(const FakeShape& shape, int port) : m_listener(port) {
    // shape is captured by value because the default argument is a temporary that is gone once
    // construction ends.
    Answer(EPulseMsg::Handshake, [shape](const FakeBytes&) { return FakeHandshakeReply(shape); });
    Answer(EPulseMsg::GetError, [](const FakeBytes&) { return FakeReplyTo(EPulseMsg::GetError); });  // no error pending
    Answer(EPulseMsg::GetControlServerSupportProperty, [shape](const FakeBytes&) {
        FakeReply r = FakeReplyTo(EPulseMsg::GetControlServerSupportProperty);
        for (int v : {1, 64, 32, shape.nPhysicAxes, shape.nLogicalAxes, shape.nThreads, shape.nThreadRegs,
                      kGlobalRegCount, kMaxCanID, 500, 32})
            FakeAppend<int32_t>(r.data, v);
        return r;
    });
}

CFakePulseHost::~CFakePulseHost() {
    // A callback parked in the hold must be let go before the link is closed, or it would go on
    // waiting.
    HoldOneWay(false);
    if (m_link) m_link->CloseConnect();
}

void CFakePulseHost::HoldOneWay(bool bHold) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bHold = bHold;
    }
    m_holdChanged.notify_all();
}

bool CFakePulseHost::AcceptOne(int timeoutMs) {
    const int fd = m_listener.Accept(timeoutMs);
    // A timeout leaves the previous link in place.
    if (fd < 0) return false;
    if (m_link) m_link->CloseConnect();
    m_link = std::make_unique<Link>(*this);
    nettest::BindAcceptedSocket(*m_link, fd);
    return true;
}

void CFakePulseHost::Answer(int nMsg, std::function<FakeReply(const FakeBytes&)> answer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers[nMsg] = std::move(answer);
}

std::vector<std::pair<int, FakeBytes>> CFakePulseHost::Received() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

int CFakePulseHost::Push(int nMsg, const FakeBytes& data) {
    if (!m_link) return 0;
    const int r = m_link->SendNormalPackMsg(nMsg, data.empty() ? nullptr : data.data(), static_cast<int>(data.size()));
    m_link->SendAllHugePack();
    return r;
}

void CFakePulseHost::Drop() {
    if (m_link) m_link->CloseConnect();
}

int CFakePulseHost::BeConnect() { return m_link ? m_link->BeConnect() : 0; }

FakeBytes FakeFlatPack(const std::vector<std::tuple<int, int, FakeBytes>>& arrays) {
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    for (const auto& [size, count, bytes] : arrays) pack.StoreRawArray(size, count ? bytes.data() : nullptr, count);
    int len = 0;
    const auto* p = static_cast<const unsigned char*>(pack.GetStoreLinearArraysData(len));
    return FakeBytes(p, p + len);
}

FakeBytes FakeRegValues(std::initializer_list<double> values) {
    RET_READ_REG_STRUCT r;
    r.values.SetArraySize(static_cast<int>(values.size()));
    int i = 0;
    for (double v : values) r.values.GetData()[i++] = v;
    int len = 0;
    const auto* p = static_cast<const unsigned char*>(r.TranslateStructDataToFlatData(len));
    return FakeBytes(p, p + len);
}

FakeBytes FakeFileList(const std::vector<std::pair<std::u16string, std::string>>& files, bool bZero) {
    CFilePathContentStruct list;
    for (const auto& [path, bytes] : files) {
        CFilePathContentStructAtom atom;
        atom.m_cPathStr = path.c_str();
        // c_str() ends in a zero at index size(), so size() + 1 takes it in: "status" is stored as
        // 7 bytes. Without bZero an empty file's buffer is left unset.
        if (bZero || !bytes.empty()) atom.m_cFileContentBuffer.SetBuffer(bytes.c_str(), bytes.size() + (bZero ? 1 : 0));
        list.m_cContentList.Add(atom);
    }
    CBuffer blob;
    list.SaveAllClassParameterToHashOptInMem(blob);
    const unsigned char* p = blob.GetBuffer();
    return FakeBytes(p, p + blob.GetLogicalBufferSize64());
}

FakeBytes FakeStatusTraceRecords() {
    FakeBytes two;
    FakeAppend<int32_t>(two, 40);  // size, kind 0
    FakeAppend<int32_t>(two, 0);
    FakeAppend<long long>(two, 123);
    FakeAppend<int32_t>(two, 2);
    // The fields so far end at byte 20; zeros fill up to 32, where the 8-byte flat record brings
    // the first record to its stated size of 40.
    two.resize(32, 0);
    FakeAppend<int32_t>(two, 93);  // the flat record: opcode, no arguments
    FakeAppend<int32_t>(two, 0);
    // This record is its header alone, so the whole payload comes to 48 bytes.
    FakeAppend<int32_t>(two, 8);  // size, kind 1
    FakeAppend<int32_t>(two, 1);
    return two;
}
