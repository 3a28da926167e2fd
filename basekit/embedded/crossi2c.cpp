#include "basekit/embedded/crossi2c.h"

#include <cstring>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {
// Holds the access client's lock for one exchange.
class CAccessLock {
public:
    explicit CAccessLock(C_MyAccess& a) : m_a(a) { m_a.Access_Lock(); }
    ~CAccessLock() { m_a.Access_Unlock(); }
    CAccessLock(const CAccessLock&) = delete;
    CAccessLock& operator=(const CAccessLock&) = delete;

private:
    C_MyAccess& m_a;
};

void Put32(CMyArray<char>& b, int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

int C_CrossPlatformI2C_Client::Start() {
    MY_ASSERT(false, u"C_CrossPlatformI2C_Client: the bus primitives run on the server");
    return 0;
}
int C_CrossPlatformI2C_Client::Stop() {
    MY_ASSERT(false, u"C_CrossPlatformI2C_Client: the bus primitives run on the server");
    return 0;
}
int C_CrossPlatformI2C_Client::Write(unsigned char, int&) {
    MY_ASSERT(false, u"C_CrossPlatformI2C_Client: the bus primitives run on the server");
    return 0;
}
int C_CrossPlatformI2C_Client::Read(unsigned char&, int) {
    MY_ASSERT(false, u"C_CrossPlatformI2C_Client: the bus primitives run on the server");
    return 0;
}

int C_CrossPlatformI2C_Client::Set_Client_Port(C_MyAccess_Client* p) {
    MY_ASSERT(p != nullptr);
    m_pClient = p;
    return 1;
}

C_MyAccess_Client& C_CrossPlatformI2C_Client::Client() const {
    MY_ASSERT(m_pClient != nullptr, u"C_CrossPlatformI2C_Client: no access client bound");
    return *m_pClient;
}

int C_CrossPlatformI2C_Client::Create_SoftI2C(int sclGroup, int sclPin, int sdaGroup, int sdaPin) {
    C_MyAccess_Client& client = Client();
    CMyArray<char> req(16);
    std::memset(req.GetData(), 0, 16);
    req[0] = static_cast<char>(Cmd_SoftI2C_Create);
    req[1] = 1;
    req[2] = 4;
    req[8] = static_cast<char>(sclGroup);
    req[9] = static_cast<char>(sclPin);
    req[10] = static_cast<char>(sdaGroup);
    req[11] = static_cast<char>(sdaPin);
    return client.Exchange(req, nullptr) == 1 ? 1 : 0;
}

int C_CrossPlatformI2C_Client::WnR(int addr, unsigned char* wrData, int* wrCount, unsigned char* rdData,
                                   int* rdCount, int retry) {
    C_MyAccess_Client& client = Client();
    const int n = wrCount != nullptr ? *wrCount : 0;
    if (wrCount != nullptr) MY_ASSERT(wrData != nullptr);
    if (rdCount != nullptr) MY_ASSERT(rdData != nullptr);
    MY_ASSERT(n >= 0 && n <= C_Stream2Block::kMaxBlock - 20, u"C_CrossPlatformI2C_Client::WnR: write count");
    CMyArray<char> block(20 + n);
    std::memset(block.GetData(), 0, block.GetSize());
    block[0] = static_cast<char>(Cmd_SoftI2C_WnR);
    block[1] = 1;
    block[2] = static_cast<char>(n & 0xFF);
    block[3] = static_cast<char>((n >> 8) & 0xFF);
    Put32(block, 4, static_cast<uint32_t>(addr));
    Put32(block, 8, static_cast<uint32_t>(retry));
    Put32(block, 12, static_cast<uint32_t>(rdCount != nullptr ? *rdCount : 0));
    if (n > 0 && wrData != nullptr) std::memcpy(block.GetData() + 16, wrData, n);
    // Through the client's exchange, as its register accesses go: a reply
    // that came after the bound (to this or to a register request) is never
    // taken for this one's, and this one's coming late is never taken for
    // the next request's. The lock is held until the reply is consumed.
    const CAccessLock lock(client);
    CMyArray<char> reply;
    if (client.Exchange(block, &reply) != 1) return 0;
    if (rdCount == nullptr) return 1;
    if (reply.GetSize() < 8) return 0;
    const int m = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(reply[2]) |
                                                             (static_cast<unsigned char>(reply[3]) << 8)));
    // The count is the peer's word: it never makes us copy past the room the
    // caller gave or past the reply.
    if (m < 0 || m > *rdCount || reply.GetSize() < 8 + m) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, "an I2C reply that does not fit its request is refused");
        return 0;
    }
    if (m > 0) std::memcpy(rdData, reply.GetData() + 8, m);
    *rdCount = m;
    return 1;
}
