// The machine the simulated card stands for: cards, buses, devices, the
// firmware receiver and the faults to inject. Built in code (SimScenario and
// its fields) or loaded from a JSON scenario file (docs/arch/card.md gives the
// format). SimDefaultScenario() is the small machine used when none is given.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SimCardSpec {
    int index = 0;                       // bridge device index 0 to 7
    int present = 1;
    uint8_t fw = 6, hw = 1;              // firmware and hardware version
    uint8_t date[3] = {0x05, 0x01, 0x22};  // day, month, year (reported in hexadecimal)
    uint8_t props[5] = {16, 64, 32, 1, 0};  // the five support-level bytes
    int status_period_ms = 20;           // one status record per channel
    int drain_per_ms = 16;               // write-FIFO records taken per ms
    int reset_quiet_ms = 50;             // no status or property records after a soft reset
};

struct SimBusSpec {
    int frames_per_ms = 8;  // 0: the bus is full, nothing moves
    int latency_ms = 0;
    double drop_rate = 0;   // share of frames lost (seeded, repeatable)
};

struct SimDataInputSpec {
    int channel = 0;
    int type = 4;          // data type 0 to 8
    int target = 0;        // second identifier field of the packets
    std::string source = "ramp";  // "ramp", "constant" or "queue"
    int period_ms = 10;
    double value = 0;      // start (ramp) or constant value
    double step = 1;       // ramp step per packet
};

struct SimDataOutputSpec {
    int channel = 0;
    int type = 3;
};

// An encoder of a data device (index n, 0 to 3): its 28-bit raw count goes
// out on data channel 20 + n as an unsigned 48-bit sample every period; the
// count follows a drive channel (position x scale) or, without a drive, the
// value set through the control interface. Its trigger FIFO of `fifo`
// entries takes a position on output channel 100 + n and then a control
// word on 105 + 2n; the free entries are in register 512 + 4n (low 16 bits);
// 13330 on output channel 20 + n empties it. The oldest point is consumed
// at once with compare code 0, when the count falls to its position with
// code 1, and when the count reaches it with any other code (a position
// outside the 28-bit range is never reached).
struct SimEncoderSpec {
    int index = 0;
    int drive = 0;          // CAN id of the drive followed; 0: the set value
    int drive_channel = 0;
    double scale = 1;       // counts per drive count
    int64_t value = 0;      // the count without a drive
    int fifo = 64;          // trigger FIFO capacity, 1 to 65535
    int period_ms = 1;
    int target = 0;         // second identifier field of the packets

    // Its channels: the count out and the reset in, the point's position,
    // the point's control word.
    int CountChannel() const { return 20 + index; }
    int PositionChannel() const { return 100 + index; }
    int PointChannel() const { return 105 + 2 * index; }
};

// An input pin of an IO module that reads 1 while a drive channel's
// position is at or beyond a threshold, 0 below it (a position switch).
struct SimSwitchSpec {
    int channel = 0;        // the module's input word
    int pin = 0;            // 0 to 47
    int drive = 1;          // CAN id of the drive
    int drive_channel = 0;
    int64_t threshold = 0;  // device counts
};

struct SimDeviceSpec {
    // "multi" carries all three at one CAN id: drive channels 0 ... axes - 1,
    // the IO channels of inputs/outputs and the data channels of
    // data_inputs/data_outputs/encoders (a channel number names one of them).
    std::string type = "regs";   // "servo", "io", "data", "multi" or "regs"
    int can_id = 1;              // 1 to 255
    int bus = 0;                 // card-set channel (card x 4 + channel), 0 to 31
    uint64_t unique = 0;         // 5-byte unique value; 0 = derived from the CAN id
    uint8_t status = 0;          // status byte of the status frames
    int status_period_ms = 100;
    int reply_delay_ms = 0;
    // servo
    int axes = 4;
    std::vector<int64_t> positions;
    int apply_without_sync = 0;
    int kind = 0;                // 1 to 12: register 254 answers it (and places the Z latches); 0: as preset
    int64_t z_index = 0;         // Z latch: index distance in counts (0: none)
    // io
    std::vector<int> inputs, outputs;
    int input_period_ms = 20;    // 0: on change only
    std::vector<SimSwitchSpec> switches;
    // data
    std::vector<SimDataInputSpec> data_inputs;
    std::vector<SimDataOutputSpec> data_outputs;
    std::vector<SimEncoderSpec> encoders;
    // registers preset: address -> 32-bit value (little-endian)
    std::map<int, uint32_t> regs;
};

// One injected fault. kind names it; the other fields are those the kind uses.
// Active from at_ms to until_ms (simulated time, -1 = for ever).
struct SimFaultSpec {
    std::string kind;
    int card = 0, pair = 0, bus = 0, can_id = 0, processor = 0;
    int64_t value = 0;           // level, count, delay, status, length ... per kind
    std::vector<uint8_t> bytes;  // version/date/property bytes, error report, raw frame
    uint32_t identifier = 0;     // raw frame
    int64_t at_ms = 0, until_ms = -1;
};

struct SimScenario {
    std::vector<SimCardSpec> cards;
    std::map<int, SimBusSpec> buses;  // by card-set channel; missing = defaults
    std::vector<SimDeviceSpec> devices;
    int firmware_accept = 1;
    uint8_t firmware_new_version = 6;
    std::vector<SimFaultSpec> faults;
};

// Card 0; bus 0: a 4-axis drive at CAN id 1 and an IO module at 10 (input
// channel 0, output channel 1); bus 1: a data device at 20 (int32 ramp on
// input 0 every 10 ms, int16 output 1).
SimScenario SimDefaultScenario();

// Loads a JSON scenario. Returns 1 and fills scenario, or 0 with one message
// in error naming the line and column, or the key path, of what was refused
// (unknown keys, values out of range, a file above 1 MiB).
int LoadSimScenarioText(const std::string& text, SimScenario& scenario, std::string& error);
int LoadSimScenarioFile(const std::string& path, SimScenario& scenario, std::string& error);
