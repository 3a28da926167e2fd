// C_I2C: the abstract I2C bus master. A derived class supplies the bus
// primitives (START, STOP, one byte out, one byte in): the bit-banged master
// on two pins, the client of a remote bus. C_I2C builds the transfers on
// them: multi-byte writes and reads to one device with retries while it does
// not acknowledge, a bus synchronisation and a write followed by a read.
//
// Addresses are 8-bit (7-bit address << 1); the operations set the
// read/write bit. Counts are passed by pointer: on entry the bytes to move,
// on return the bytes moved. A device that does not acknowledge is no
// failure (result 1, the count tells); a primitive returning 0 (a bus fault)
// makes every transfer return 0 at once.
//
// Retries: an attempt is repeated until the failed attempts exceed retry, so
// an address or byte is tried at most retry + 1 times.
//
// Thread safety: none; the owner serialises the use of a bus.
#pragma once

class C_I2C {
public:
    C_I2C() = default;
    virtual ~C_I2C() = default;
    C_I2C(const C_I2C&) = delete;  // a bus object stands for one bus
    C_I2C& operator=(const C_I2C&) = delete;

    // ---- Virtual operations, in slot order ----
    virtual int Init() = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    // START, address (write), the *pCount bytes, STOP. A null pCount does
    // nothing and gives 1; data must be given otherwise. A byte not
    // acknowledged after its retries ends the write with *pCount = the bytes
    // acknowledged and no STOP (the bus stays claimed).
    virtual int Write(int addr, unsigned char* data, int* pCount, int retry);
    // Sends one byte, MSB first; bAck := 1 when the receiver acknowledged.
    virtual int Write(unsigned char byte, int& bAck) = 0;
    // START, address (read), *pCount bytes (each acknowledged but the last),
    // STOP. A null pCount, or *pCount <= 0, does nothing on the bus and gives
    // 1 (*pCount = 0).
    virtual int Read(int addr, unsigned char* data, int* pCount, int retry);
    // Receives one byte, then answers ACK (bAck 1) or NACK (0).
    virtual int Read(unsigned char& byte, int bAck) = 0;
    // START, 0xFF with a ninth clock, START, STOP.
    virtual int Sync();
    virtual int Addr_Read(int addr, int& bAck) { return Write(static_cast<unsigned char>(addr | 1), bAck); }
    virtual int Addr_Write(int addr, int& bAck) { return Write(static_cast<unsigned char>(addr & 0xFE), bAck); }
    // Write, and only when it returned 1, Read (a STOP and a new START
    // between them); 1 when both returned 1.
    virtual int WnR(int addr, unsigned char* wrData, int* wrCount, unsigned char* rdData, int* rdCount, int retry);

private:
    // START and the address until acknowledged: 1 acknowledged, 2 attempts
    // used up, 0 bus fault.
    int Address(int addr, bool bRead, int retry);
};
