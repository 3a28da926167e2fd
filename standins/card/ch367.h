// The PCIe bridge calls PulseHost makes to reach its motion-control cards.
//
// Seven calls with the arguments and results the card layer relies on; behind
// them a backend chosen once per process before the card set is built: the
// simulated card (the default) or "no card", where every open fails. Tests
// may install their own backend. Device indexes are 0 to 7.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win/wintypes.h"

// Opens device index; returns INVALID_HANDLE_VALUE when it cannot be opened,
// any other value on success (the value is not a handle to keep).
HANDLE CH367mOpenDevice(ULONG index, BOOL enableMemory, BOOL enableInterrupt, BYTE interruptMode);
// The library's version number.
ULONG CH367GetVersion();
// Writes one byte to an IO address of the bridge; 1 on success.
BOOL CH367WriteIoByte(ULONG address, BYTE value);
// Closes device index. Closing an index whose open failed is harmless.
void CH367mCloseDevice(ULONG index);
// Reads the 32-bit word at the byte offset of the card memory; 1 = success.
BOOL CH368mReadMemDword(ULONG index, ULONG offset, ULONG* value);
// Writes the 32-bit word at the byte offset; 1 = success.
BOOL CH368mWriteMemDword(ULONG index, ULONG offset, ULONG value);
// Moves length bytes between buffer and the card memory at offset: mode 26
// reads from the card, mode 30 writes to it. 1 = success.
BOOL CH367mAccessBlock(ULONG index, ULONG mode, ULONG offset, void* buffer, ULONG length);

enum : ULONG { CH367_BLOCK_READ = 26, CH367_BLOCK_WRITE = 30 };

// What stands behind the bridge calls.
class ICardBridgeBackend {
public:
    virtual ~ICardBridgeBackend() = default;
    virtual int OpenDevice(uint32_t index) = 0;  // 1 opened, 0 no card there
    virtual void CloseDevice(uint32_t index) = 0;
    virtual int ReadMemDword(uint32_t index, uint32_t offset, uint32_t* value) = 0;
    virtual int WriteMemDword(uint32_t index, uint32_t offset, uint32_t value) = 0;
    virtual int AccessBlock(uint32_t index, uint32_t mode, uint32_t offset, void* buffer, uint32_t length) = 0;
};

// Installs backend for every later call (nullptr: "no card"). The backend is
// shared: the bridge keeps it alive while a call runs.
void SetCardBridgeBackend(std::shared_ptr<ICardBridgeBackend> backend);
// The installed backend; before any installation the simulated default
// machine is created on first use.
std::shared_ptr<ICardBridgeBackend> GetCardBridgeBackend();
