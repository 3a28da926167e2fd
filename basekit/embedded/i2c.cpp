#include "basekit/embedded/i2c.h"

#include "basekit/hooks/vcdumpmessage.h"

int C_I2C::Address(int addr, bool bRead, int retry) {
    for (int failed = 0;; ++failed) {
        if (failed > 0 && failed > retry) return 2;
        int bAck = 0;
        if (Start() != 1) return 0;
        if ((bRead ? Addr_Read(addr, bAck) : Addr_Write(addr, bAck)) != 1) return 0;
        if (bAck) return 1;
        if (Stop() != 1) return 0;
    }
}

int C_I2C::Write(int addr, unsigned char* data, int* pCount, int retry) {
    if (pCount == nullptr) return 1;
    MY_ASSERT(data != nullptr);
    const int a = Address(addr, false, retry);
    if (a == 0) return 0;
    if (a == 2) {
        *pCount = 0;
        return 1;
    }
    for (int i = 0; i < *pCount; ++i) {
        for (int failed = 0;; ++failed) {
            if (failed > 0 && failed > retry) {
                *pCount = i;  // no STOP: the caller ends the transfer
                return 1;
            }
            int bAck = 0;
            if (Write(data[i], bAck) != 1) return 0;
            if (bAck) break;
        }
    }
    Stop();
    return 1;
}

int C_I2C::Read(int addr, unsigned char* data, int* pCount, int retry) {
    if (pCount == nullptr) return 1;
    // Nothing to read: the last-byte step would address the byte before the
    // buffer, and an address-only transfer moves nothing.
    if (*pCount <= 0) {
        *pCount = 0;
        return 1;
    }
    MY_ASSERT(data != nullptr);
    const int a = Address(addr, true, retry);
    if (a == 0) return 0;
    if (a == 2) {
        *pCount = 0;
        return 1;
    }
    for (int i = 0; i < *pCount; ++i) {
        if (Read(data[i], i + 1 < *pCount ? 1 : 0) != 1) return 0;
    }
    return Stop() == 1 ? 1 : 0;
}

int C_I2C::Sync() {
    int bAck = 0;
    if (Start() != 1) return 0;
    if (Addr_Read(-1, bAck) != 1) return 0;
    if (Start() != 1) return 0;
    return Stop() == 1 ? 1 : 0;
}

int C_I2C::WnR(int addr, unsigned char* wrData, int* wrCount, unsigned char* rdData, int* rdCount, int retry) {
    if (Write(addr, wrData, wrCount, retry) != 1) return 0;
    return Read(addr, rdData, rdCount, retry) == 1 ? 1 : 0;
}
