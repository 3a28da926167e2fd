// The simulated motion-control card set: up to eight cards with the register
// map and FPGA FIFOs of the real card, up to 32 CAN buses and the devices on
// them (servo drives, IO modules, data devices, multi devices that carry
// drive, IO and data channels at one CAN id, register devices), fault
// injection, a frame recorder and a control interface for tests.
//
// The simulation has no thread of its own: it is a discrete-event model in
// 100 us slices, brought up to the card clock's "now" (standins/card/
// cardclock.h) by every bridge and control call, under one mutex. A gap of
// more than 10 s is skipped (and counted) rather than replayed. Everything is
// driven by the scenario, so two runs of one scenario on the manual clock give
// the same frames at the same simulated times.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "standins/card/ch367.h"
#include "standins/card/simscenario.h"

class CSimCardSystem;

// Installs the simulated card set as the bridge backend: the scenario file at
// path, or the default machine when path is empty. Returns the simulation
// (for a control socket), or null with the loader's message in error (the
// backend is then left unchanged).
std::shared_ptr<CSimCardSystem> InstallSimulatedCards(const std::string& path, std::string& error);

class CSimCardSystem final : public ICardBridgeBackend {
public:
    explicit CSimCardSystem(const SimScenario& scenario);
    ~CSimCardSystem() override;
    CSimCardSystem(const CSimCardSystem&) = delete;  // one owner of the model state
    CSimCardSystem& operator=(const CSimCardSystem&) = delete;

    // Bridge backend (see standins/card/ch367.h).
    int OpenDevice(uint32_t index) override;
    void CloseDevice(uint32_t index) override;
    int ReadMemDword(uint32_t index, uint32_t offset, uint32_t* value) override;
    int WriteMemDword(uint32_t index, uint32_t offset, uint32_t value) override;
    int AccessBlock(uint32_t index, uint32_t mode, uint32_t offset, void* buffer, uint32_t length) override;

    // Control interface. Devices are named by CAN id (the first device with
    // that id); every call returns 0 when the device or channel does not exist.
    int GetPosition(int canId, int channel, int64_t& position);
    int SetPosition(int canId, int channel, int64_t position);
    int SetPin(int canId, int channel, int pin, int value);  // IO input pin 0 to 47
    int GetOutputWord(int canId, int channel, uint64_t& word);
    int PushDataValue(int canId, int channel, double value);  // "queue" source input
    int GetDataOutput(int canId, int channel, double& value, int64_t* count = nullptr);
    // The values a data output channel received, in order (the last 1,000);
    // empty for a channel that does not exist or received nothing.
    std::vector<double> GetDataOutputHistory(int canId, int channel);
    int ReadRegister(int canId, int address, int length, uint32_t& value);  // length 1 to 4
    int WriteRegister(int canId, int address, uint32_t value, int length);
    // Encoder n (0 to 3) of a data device: the count, the trigger FIFO's
    // free entries, the points it received and consumed, and the points
    // received (position, control word) in order, the last 100,000.
    int GetEncoder(int canId, int index, int64_t& count, int& free, int64_t& received, int64_t& consumed);
    int SetEncoderValue(int canId, int index, int64_t value);  // an encoder without a drive
    std::vector<std::pair<int64_t, uint64_t>> GetEncoderPoints(int canId, int index);
    // Instruction codes a device received, in order.
    std::vector<int> GetInstructions(int canId);
    // Named counters ("checksum_drop", "send_miss", "applied", ...; see
    // docs/arch/card.md) for an argument (card, bus, CAN id); -1 when unknown.
    int64_t GetCounter(const std::string& name, int argument);
    // Adds a fault (SimFaultSpec); at_ms/until_ms count from now when relative
    // is 1. RemoveFault ends every fault of that kind and target.
    void AddFault(SimFaultSpec fault, int relative = 1);
    void RemoveFault(const std::string& kind, int target);
    // Paused: time passes, nothing happens on the card or the buses.
    void SetPaused(int paused);
    // A frame put on the bus as if a device had sent it.
    void InjectDeviceFrame(int bus, uint32_t identifier, const uint8_t* data, int length);
    // Simulated time the model has reached, in us.
    int64_t GetSimTimeUs();
    // Brings the model up to the clock now.
    void Sync();

    // Frame recorder: the last 100,000 bus frames. Periodic status frames are
    // left out unless includeStatus is 1.
    void RecorderEnable(int enable, int includeStatus = 0);
    void RecorderClear();
    std::vector<std::string> RecorderDump();

    // One line of the control protocol (docs/arch/card.md); returns the answer
    // ("ok ..." or "error <why>"; a dump returns its lines, then "ok <n>").
    std::string HandleControlLine(const std::string& line);

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
