// C_CrossPlatformI2C_Client: an I2C master that runs on a remote
// microcontroller, through a C_MyAccess_Client and the remote access
// server's bus commands: Create_SoftI2C (101) makes the server build a
// bit-banged bus on two of its GPIO pins, WnR (102) runs one write-then-read
// transfer there. The bus primitives do not exist on this side: Start, Stop
// and the one-byte Write and Read raise the report.
//
// Both requests go through the access client's exchange, as its register
// accesses do: a reply that came after the transport's bound, to a bus or a
// register request, is never taken for a later request's (the client
// resyncs first). The access client's lock is held from the send to the
// end of the reply.
// A reply that claims more bytes than asked for or than it holds is the
// peer's fault: WnR returns 0 with a trace line.
#pragma once

#include "basekit/embedded/i2c.h"
#include "basekit/embedded/remoteaccess.h"

class C_CrossPlatformI2C_Client : public C_I2C {
public:
    C_CrossPlatformI2C_Client() = default;
    ~C_CrossPlatformI2C_Client() override = default;

    int Init() override { return 1; }
    int Start() override;
    int Stop() override;
    // The multi-byte transfers are C_I2C's.
    using C_I2C::Read;
    using C_I2C::Write;
    int Write(unsigned char byte, int& bAck) override;
    int Read(unsigned char& byte, int bAck) override;
    // One remote transfer: *wrCount bytes written (none when wrCount is
    // null), then *rdCount read (none when null). 1 when the request went
    // out and a fitting reply came back; *rdCount := the bytes read.
    // Requires a bound client, wrData with wrCount, rdData with rdCount.
    int WnR(int addr, unsigned char* wrData, int* wrCount, unsigned char* rdData, int* rdCount, int retry) override;
    // Asks the server for a bus on (sclGroup, sclPin), (sdaGroup, sdaPin).
    // 1 when the request was sent.
    virtual int Create_SoftI2C(int sclGroup, int sclPin, int sdaGroup, int sdaPin);

    // Binds the access client (not owned). Requires p. Returns 1.
    int Set_Client_Port(C_MyAccess_Client* p);

    C_MyAccess_Client* m_pClient = nullptr;

private:
    C_MyAccess_Client& Client() const;
};
