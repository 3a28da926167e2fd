/*
 * Simulates cards, CAN buses and the devices on them without a thread of its own: each public
 * method defined here takes the lock and first runs the 100 us slices between the last simulated
 * time and the card clock. A host record passes through a pair's write FIFO onto a bus and into a
 * device's handler. Device frames come back over the bus into the read FIFO, which the host pops
 * into a window and reads from there. Credits in thousandths limit the rates, due times give the
 * latency, and active faults are looked up at each stage.
 */
#include "standins/card/simcard.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "basekit/buffers/crcgeneral.h"
#include "standins/card/cardclock.h"

namespace {

// All simulated work happens in steps of this length. Ten slices make a millisecond, so a rate per
// ms times 100 is the credit of one slice in thousandths; changing the slice means changing those
// factors as well.
constexpr int64_t kSliceUs = 100;
// A clock jump beyond 10 s is skipped instead of simulated, which limits one catch-up to 100,000
// slices.
constexpr int64_t kMaxGapUs = 10'000'000;
constexpr int kWriteFifoSize = 128;
constexpr int kReadFifoSize = 254;  // so a level register never reads 255
constexpr size_t kRecorderSize = 100000;
constexpr size_t kHistorySize = 1000;
constexpr size_t kPointHistorySize = 100000;  // trigger points an encoder keeps for inspection

struct HwRecord {
    uint8_t b[16];
};

// Adds bytes 0 to 10 modulo 256. Host records carry the result in byte 13 and card records in byte
// 14, so the bytes from 11 on, among them the type in byte 15, can change without touching the
// sum.
uint8_t Sum11(const uint8_t* b) {
    unsigned sum = 0;
    for (int i = 0; i < 11; ++i) sum += b[i];
    return static_cast<uint8_t>(sum);
}

// The due time is set when the frame goes on the wire, or when a delayed reply is parked; until
// then it means nothing.
struct Frame {
    uint32_t id = 0;
    uint8_t len = 0;
    uint8_t data[8] = {};
    int64_t due = 0;
};

// The FIFO pair that two channels of a card share. The host fills hostWindow and then pushes it as
// one record; in the other direction a pop copies the oldest record to readWindow, which keeps it
// until the next pop. The windows are separate, so filling one record does not disturb the one
// being read.
struct Pair {
    std::deque<HwRecord> write;   // host to card, at most 128
    std::deque<HwRecord> read;    // card to host, at most 254
    uint8_t hostWindow[16] = {};
    uint8_t readWindow[16] = {};
    int64_t drainCredit = 0;    // in 1/1000 records
    int64_t quietUntil = 0;     // no status/property records before this time
    int64_t feedLeft = 0;       // filler records still to feed to the host
    int64_t stallUntil = -1;    // write FIFO reads full (firmware refusal)
    int blockPushes[2] = {0, 0};  // firmware blocks pushed per processor
};

// Collects the firmware image of one processor in 8-byte blocks. Once verified is set the image
// waits for a soft reset, and a further block starts a fresh transfer.
struct Receiver {
    std::vector<uint8_t> bytes;
    int blocks = 0;
    int verified = 0;
};

// Pair 0 serves channels 0 and 1, pair 1 channels 2 and 3. The send-miss counts are kept per
// channel and the firmware receivers per processor.
struct Card {
    SimCardSpec def;
    int opened = 0;
    Pair pair[2];
    uint8_t sendMiss[4] = {};
    Receiver rx[2];
};

// Both directions draw on the same credit, counted in thousandths of a frame, so heavy host
// traffic slows the devices too. The generator has a fixed seed and belongs to one bus, so the
// same traffic loses the same frames in each run.
struct Bus {
    SimBusSpec def;
    int64_t credit = 0;
    std::deque<Frame> toDevices;  // on the wire, delivered at due
    std::deque<Frame> toCard;     // waiting for the bus, then on the wire
    std::deque<Frame> toCardWire;
    std::mt19937 random{5489};
};

// A constant or ramp input sends next; an input with the source "queue" ignores it and sends what
// tests have pushed.
struct DataIn {
    SimDataInputSpec def;
    double next = 0;
    std::deque<double> queue;
};

struct DataOut {
    SimDataOutputSpec def;
    double value = 0;
    int64_t count = 0;
    std::deque<double> history;  // the values received in order, the last kHistorySize
};

// The FIFO holds pairs of a position and its control word. Received and consumed count over the
// whole run, and clearing the FIFO changes neither.
struct Encoder {
    SimEncoderSpec def;
    int64_t value = 0;  // the count without a drive
    std::deque<std::pair<int64_t, uint64_t>> fifo;
    int64_t position = 0;  // the position awaiting its control word
    int64_t received = 0, consumed = 0;
    std::deque<std::pair<int64_t, uint64_t>> history;
};

// A device's register space of 64 KiB (addresses 0 to 65535), kept in
// pages of 256 bytes made at their first write: a scenario of many devices
// costs the registers they use, not 64 KiB each. Unwritten registers read 0.
class Registers {
public:
    uint8_t Get(int address) const {
        // Looks the page up with find, because operator[] would create a page for each register
        // merely read.
        const auto it = m_pages.find(address >> 8);
        return it == m_pages.end() ? 0 : it->second[address & 0xFF];
    }
    // Makes no range check. The bus handler and the register methods bound the address to 0 to
    // 65535 before they come here.
    void Set(int address, uint8_t value) { m_pages[address >> 8][address & 0xFF] = value; }
    void Read(int address, uint8_t* out, int n) const {
        for (int i = 0; i < n; ++i) out[i] = Get(address + i);
    }
    void Write(int address, const uint8_t* in, int n) {
        for (int i = 0; i < n; ++i) Set(address + i, in[i]);
    }
    void SetU32(int address, uint32_t value) {
        for (int i = 0; i < 4; ++i) Set(address + i, static_cast<uint8_t>(value >> (8 * i)));
    }

private:
    std::map<int, std::array<uint8_t, 256>> m_pages;  // a new page is zeroed
};

// The vectors pos, pending and hasPending run in parallel, one entry per drive channel. They are
// empty for a device that is no drive, and the code tests pos.empty() for exactly that.
struct Device {
    SimDeviceSpec def;
    uint64_t unique = 0;
    Registers regs;
    std::vector<int64_t> pos, pending;
    std::vector<uint8_t> hasPending;
    int64_t applied = 0;
    std::deque<std::pair<int, int64_t>> appliedHistory;
    std::map<int, uint64_t> inWords, outWords;
    std::deque<std::pair<int, uint64_t>> outHistory;
    std::vector<DataIn> dataIn;
    std::vector<DataOut> dataOut;
    std::vector<Encoder> encoders;
    std::vector<int> instructions;
    int64_t replies = 0, frames = 0;
};

// The fired mark is used by faults that act once; the others apply for as long as their time
// window is open.
struct Fault {
    SimFaultSpec def;
    int fired = 0;
};

void SetU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Gives the payload size of a value type. An unknown type has 0 bytes, so encoding writes nothing
// and a data output of that type expects a frame of just the 2 header bytes.
int TypeBytes(int type) {
    static const int bytes[9] = {1, 1, 2, 2, 4, 4, 6, 6, 4};
    return type >= 0 && type <= 8 ? bytes[type] : 0;
}

// Rounds to the nearest integer and keeps the low bytes, so a value outside the type's range
// wraps: 300 in a one-byte type is stored as 44. Type 8 is written as a 32-bit float without
// rounding.
void EncodeValue(int type, double value, uint8_t* out) {
    int64_t v = static_cast<int64_t>(std::llround(value));
    if (type == 8) {
        float f = static_cast<float>(value);
        std::memcpy(out, &f, 4);
        return;
    }
    for (int i = 0; i < TypeBytes(type); ++i) out[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

double DecodeValue(int type, const uint8_t* in) {
    uint64_t u = 0;
    const int n = TypeBytes(type);
    for (int i = 0; i < n; ++i) u |= static_cast<uint64_t>(in[i]) << (8 * i);
    switch (type) {
        case 0: return static_cast<int8_t>(u);
        case 3: return static_cast<int16_t>(u);
        case 4: return static_cast<int32_t>(u);
        // Shifting left by 16 brings bit 47 to the sign bit, and the shift back copies it down.
        // The bytes FE FF FF FF FF FF therefore decode to -2 and not to a large positive number.
        case 6: return static_cast<double>(static_cast<int64_t>(u << 16) >> 16);
        case 8: {
            float f;
            uint32_t w = static_cast<uint32_t>(u);
            std::memcpy(&f, &w, 4);
            return f;
        }
        default: return static_cast<double>(u);
    }
}

// Feeds each little-endian 32-bit word to the CRC with its highest byte first, so the bytes 00 80
// 00 08 go in as 08 00 80 00. The length is in words; bytes behind the last whole word are not
// covered.
uint32_t WordCrc(const uint8_t* bytes, size_t words) {
    CCRC_Soft_General crc(0x04C11DB7, 32, 1, 0xFFFFFFFF, 0);
    crc.Reset();
    for (size_t i = 0; i < words; ++i) {
        const uint8_t be[4] = {bytes[4 * i + 3], bytes[4 * i + 2], bytes[4 * i + 1], bytes[4 * i]};
        crc.Cal(be, 4);
    }
    unsigned int out = 0;
    crc.GetResult(out);
    return out;
}

}  // namespace

// The whole simulated state. Nothing in here takes the lock: the public methods hold it through
// SIM_LOCKED, and the constructor runs before anyone else can reach the object.
struct CSimCardSystem::Impl {
    std::mutex lock;
    int64_t now = 0;  // start of the next slice to run
    int paused = 0;
    std::vector<Card> cards;   // by index 0..7 (absent ones not present)
    std::map<int, Bus> buses;
    std::vector<Device> devices;
    std::vector<Fault> faults;
    int fwAccept = 1;
    uint8_t fwNewVersion = 6;
    std::map<std::string, int64_t> counters;
    int recording = 1, recordStatus = 0;

    struct Rec {
        int64_t t;
        char dir;  // 't' or 'r'
        uint8_t bus;
        Frame f;
    };
    // A ring that overwrites its oldest entry. The index ringNext is never wrapped, so it also
    // tells how many frames were recorded since the last clear.
    std::vector<Rec> ring;
    size_t ringNext = 0;

    explicit Impl(const SimScenario& s) {
        cards.resize(8);
        for (int i = 0; i < 8; ++i) {
            cards[i].def.index = i;
            cards[i].def.present = 0;
        }
        // The index selects one of the eight slots directly, so a scenario must keep it within 0
        // to 7.
        for (const SimCardSpec& c : s.cards) cards[c.index].def = c;
        for (const auto& [bus, def] : s.buses) buses[bus].def = def;
        // Buses of present cards exist from the start, idle with full credit.
        for (const SimCardSpec& c : s.cards)
            for (int ch = 0; ch < 4; ++ch) buses[c.index * 4 + ch];
        // Has to follow the two loops that create the buses, or the later ones would start without
        // credit.
        for (auto& [index, bus] : buses) bus.credit = static_cast<int64_t>(bus.def.frames_per_ms) * 1000;
        for (Card& c : cards)
            for (Pair& p : c.pair) p.drainCredit = static_cast<int64_t>(c.def.drain_per_ms) * 1000;
        for (const SimDeviceSpec& d : s.devices) {
            Device dev;
            dev.def = d;
            dev.unique = d.unique != 0 ? d.unique : (0x5A00000000ULL | (static_cast<uint64_t>(d.can_id) << 8) | 0x11);
            // A multi device carries drive channels beside its IO and data channels.
            const int axes = d.type == "servo" || d.type == "multi" ? std::max(1, d.axes) : 0;
            dev.pos.assign(axes, 0);
            dev.pending.assign(axes, 0);
            dev.hasPending.assign(axes, 0);
            for (int i = 0; i < axes && i < static_cast<int>(d.positions.size()); ++i) dev.pos[i] = d.positions[i];
            for (int c : d.inputs) dev.inWords[c] = 0;
            // The lookup is made for its side effect: it creates the switch's input word as 0 if
            // the inputs did not list the channel. Without the entry the periodic input frames and
            // SetPin would not know the word.
            for (const SimSwitchSpec& sw : d.switches) dev.inWords[sw.channel];
            for (int c : d.outputs) dev.outWords[c] = 0;
            for (const SimDataInputSpec& in : d.data_inputs) dev.dataIn.push_back(DataIn{in, in.value, {}});
            for (const SimDataOutputSpec& out : d.data_outputs) dev.dataOut.push_back(DataOut{out, 0, 0, {}});
            for (const SimEncoderSpec& e : d.encoders) {
                Encoder enc;
                enc.def = e;
                enc.value = e.value;
                dev.encoders.push_back(enc);
            }
            for (const auto& [address, value] : d.regs) dev.regs.SetU32(address, value);
            if (d.kind > 0) {  // the device kind, 16 bits at register 254
                dev.regs.Set(254, static_cast<uint8_t>(d.kind));
                dev.regs.Set(255, static_cast<uint8_t>(d.kind >> 8));
            }
            // A device may sit on a bus that no present card owns. That bus is created here with
            // full credit, as the loop above has already passed.
            if (!buses.count(d.bus)) buses[d.bus].credit = static_cast<int64_t>(buses[d.bus].def.frames_per_ms) * 1000;
            devices.push_back(std::move(dev));
        }
        // Runs after all devices are in the list, since a module may watch a drive that comes
        // later. The pins take their starting state silently, without an input frame.
        for (Device& d : devices)
            for (size_t c = 0; c < d.pos.size(); ++c) UpdateSwitches(d, c, false);
        fwAccept = s.firmware_accept;
        fwNewVersion = s.firmware_new_version;
        for (const SimFaultSpec& f : s.faults) faults.push_back(Fault{f, 0});
        ring.resize(kRecorderSize);
        // Slices start on multiples of 100 us, so periodic events (a multiple
        // of the slice) fall on a slice start whatever the clock read.
        const int64_t start = CardClock().NowUs();
        now = start - start % kSliceUs;
    }

    // The key joins name and argument, so Count("rx", 5) raises "rx:5", the same key that
    // GetCounter builds for its lookup.
    void Count(const char* name, int arg, int64_t n = 1) { counters[std::string(name) + ":" + std::to_string(arg)] += n; }

    // ---- faults ----
    bool Active(const Fault& f) const {
        // The start is inclusive and the end exclusive: a fault from 10 ms to 20 ms is active in
        // the slices from 10000 us to 19900 us. A negative end means that it never ends.
        return now >= f.def.at_ms * 1000 && (f.def.until_ms < 0 || now < f.def.until_ms * 1000);
    }
    // Returns the first active fault of the kind whose chosen field matches: 0 compares the card,
    // 1 the bus, 2 the CAN id and any other number the processor. With several matches the one
    // added first wins. The pointer is good only until the fault list changes.
    const Fault* Find(const char* kind, int field, int value) {
        for (const Fault& f : faults) {
            if (f.def.kind != kind || !Active(f)) continue;
            const int got = field == 0 ? f.def.card : field == 1 ? f.def.bus : field == 2 ? f.def.can_id : f.def.processor;
            if (got == value) return &f;
        }
        return nullptr;
    }
    const Fault* CardFault(const char* kind, int card) { return faults.empty() ? nullptr : Find(kind, 0, card); }
    const Fault* BusFault(const char* kind, int bus) { return faults.empty() ? nullptr : Find(kind, 1, bus); }
    const Fault* DevFault(const char* kind, int can) { return faults.empty() ? nullptr : Find(kind, 2, can); }

    const Fault* PairFault(const char* kind, int card, int pair) {
        for (const Fault& f : faults)
            if (f.def.kind == kind && f.def.card == card && f.def.pair == pair && Active(f)) return &f;
        return nullptr;
    }

    // An absent card may be one the scenario left out or one hidden by a fault. The range test
    // comes first because the fault may name any index and the slot lookup must not.
    bool CardPresent(int index) {
        return index >= 0 && index < 8 && cards[index].def.present && CardFault("card_absent", index) == nullptr;
    }

    // ---- recorder ----
    void RecordFrame(char dir, int bus, const Frame& f) {
        if (!recording) return;
        // Leaves out the periodic device status, function 4 with first byte 254, unless it was
        // asked for; it would soon fill the ring and push the useful frames out.
        if (!recordStatus && dir == 'r' && (f.id & 7) == 4 && f.len >= 1 && f.data[0] == 254) return;
        ring[ringNext % kRecorderSize] = Rec{now, dir, static_cast<uint8_t>(bus), f};
        ++ringNext;
    }

    // ---- time ----
    void AdvanceTo(int64_t target) {
        // After a long jump the periodic events in between do not happen, but queued and delayed
        // frames stay and are due in the next slice. A single 30 s sleep thus costs one counter
        // step and no slices.
        if (target - now > kMaxGapUs) {
            counters["gaps_skipped:0"] += 1;
            now = target - target % kSliceUs;
            return;
        }
        while (target - now >= kSliceUs) {  // not now + kSliceUs: it may pass the end of the range
            // Time goes on while paused, but the work of those slices is never made up afterwards.
            if (!paused) Step();
            now += kSliceUs;
        }
    }

    // The order of the stages decides what can happen within one slice. A host record drained
    // first can reach its device in the same slice if the bus has no latency, while what the
    // device answers finds the bus's upward pass already done and leaves in the next slice at the
    // earliest.
    void Step() {
        if (!faults.empty()) FireOneShots();
        for (int c = 0; c < 8; ++c) {
            if (!CardPresent(c)) continue;
            for (int p = 0; p < 2; ++p) DrainWrite(c, p);
            EmitCardRecords(c);
        }
        for (auto& [index, bus] : buses) MoveBus(index, bus);
        for (Device& d : devices) DeviceTick(d);
        if (!delayed.empty()) ReleaseDelayed();
    }

    void FireOneShots() {
        for (Fault& f : faults) {
            if (f.fired || !Active(f)) continue;
            if (f.def.kind == "type0_record" || f.def.kind == "length_ff") {
                f.fired = 1;
                // Both kinds push a record whose bytes are zero apart from two: one has type 0 and
                // a normal length of 8, the other a valid type 1 with length 255. Channel -1 keeps
                // them out of the send-miss counts.
                HwRecord r{};
                r.b[4] = f.def.kind == "length_ff" ? 0xFF : 8;
                r.b[15] = f.def.kind == "type0_record" ? 0 : 1;
                PushRead(f.def.card, f.def.pair, r, -1);
            } else if (f.def.kind == "raw_frame") {
                f.fired = 1;
                Frame fr;
                fr.id = f.def.identifier;
                fr.len = static_cast<uint8_t>(std::min<size_t>(8, f.def.bytes.size()));
                std::copy(f.def.bytes.begin(), f.def.bytes.begin() + fr.len, fr.data);
                QueueToCard(f.def.bus, fr);
            } else if (f.def.kind == "error_report") {
                f.fired = 1;
                for (Device& d : devices) {
                    if (d.def.can_id != f.def.can_id) continue;
                    uint8_t data[8] = {253, 0, 0, 0, 0, 0, 0, 0};
                    // Starts at index 2, so the first two bytes given with the fault are ignored
                    // and 253 stays at the front.
                    for (size_t i = 2; i < 8 && i < f.def.bytes.size(); ++i) data[i] = f.def.bytes[i];
                    DeviceSend(d, 0, 4, data, 8);
                    break;
                }
            }
        }
    }

    // ---- card ----
    void PushRead(int c, int p, HwRecord r, int channel) {
        Pair& pair = cards[c].pair[p];
        // A full FIFO drops the new record and keeps the old ones. A record that belongs to no
        // channel is only counted in read_full_drop.
        if (static_cast<int>(pair.read.size()) >= kReadFifoSize) {
            if (channel >= 0) ++cards[c].sendMiss[channel];  // wraps at 256
            Count("read_full_drop", c);
            return;
        }
        // The next record that fits carries the channel's running miss count, which is how the
        // host can learn of the gap: after three drops byte 13 is 3 higher than before.
        if (channel >= 0) r.b[13] = cards[c].sendMiss[channel];
        r.b[14] = Sum11(r.b);
        // Spoils the sum after it was computed, so the record differs from a good one in this byte
        // alone.
        if (CardFault("bad_checksum", c) != nullptr) r.b[14] = static_cast<uint8_t>(r.b[14] + 1);
        pair.read.push_back(r);
    }

    void EmitCardRecords(int c) {
        Card& card = cards[c];
        const int64_t period = static_cast<int64_t>(card.def.status_period_ms) * 1000;
        const bool noStatus = CardFault("no_status", c) != nullptr;
        // The slice starts are multiples of 100 us, so the remainder does hit 0 exactly once per
        // period. The period must not be 0.
        if (!noStatus && now % period == 0) {
            uint8_t fw = card.def.fw, hw = card.def.hw;
            uint8_t date[3] = {card.def.date[0], card.def.date[1], card.def.date[2]};
            if (const Fault* f = CardFault("version", c)) {
                if (f->def.bytes.size() > 0) fw = f->def.bytes[0];
                if (f->def.bytes.size() > 1) hw = f->def.bytes[1];
            }
            if (const Fault* f = CardFault("date", c))
                for (size_t i = 0; i < 3 && i < f->def.bytes.size(); ++i) date[i] = f->def.bytes[i];
            if (CardFault("no_year", c) != nullptr) date[2] = 0xFF;
            for (int ch = 0; ch < 4; ++ch) {
                const int p = ch / 2;
                // Each pair keeps its own silence after a reset, so resetting one pair leaves the
                // status records of the other running.
                if (now < card.pair[p].quietUntil) continue;
                HwRecord r{};
                r.b[7] = fw;
                r.b[8] = hw;
                r.b[10] = date[0];
                r.b[11] = date[1];
                r.b[12] = date[2];
                // Type 3 stands for the even channel of the pair and 4 for the odd one; the FIFO
                // the record sits in tells which pair, so channel 2 is type 3 in pair 1.
                r.b[15] = static_cast<uint8_t>(3 + (ch & 1));
                PushRead(c, p, r, ch);
            }
        }
        // The property record comes every 100 ms and only through pair 0. It has no channel and
        // hence no miss count.
        if (!noStatus && now % 100000 == 0 && now >= card.pair[0].quietUntil) {
            HwRecord r{};
            r.b[7] = 0;
            for (int i = 0; i < 5; ++i) r.b[8 + i] = card.def.props[i];
            if (const Fault* f = CardFault("props", c))
                for (size_t i = 0; i < 5 && i < f->def.bytes.size(); ++i) r.b[8 + i] = f->def.bytes[i];
            r.b[15] = 6;
            PushRead(c, 0, r, -1);
        }
    }

    void DrainWrite(int c, int p) {
        Card& card = cards[c];
        Pair& pair = card.pair[p];
        const int rate = card.def.drain_per_ms;
        // Adds a slice's share and caps the credit at one millisecond's worth, so an idle card
        // cannot save up a burst. At 5 records per ms a slice adds 500, which lets one record out
        // every second slice.
        pair.drainCredit = std::min<int64_t>(pair.drainCredit + rate * 100, std::max(rate, 1) * 1000);
        if (PairFault("write_frozen", c, p) != nullptr) return;
        while (!pair.write.empty() && pair.drainCredit >= 1000) {
            const HwRecord& r = pair.write.front();
            const uint8_t type = r.b[15];
            // Tested before the checksum, so a reset record works whatever its byte 13 holds.
            if (type == 0xFF) {
                SoftReset(c, p);
            } else if (Sum11(r.b) != r.b[13]) {
                Count("checksum_drop", c);
            } else if (type == 1 || type == 2) {
                // Type 1 or 2 picks the channel within the pair: card 1, pair 1, type 2 gives bus
                // 4 + 2 + 1 = 7.
                const int busIndex = c * 4 + p * 2 + type - 1;
                Bus& bus = buses[busIndex];
                // A full bus keeps no credit: no frame moves until the fault ends.
                const int fpm = BusFault("bus_full", busIndex) ? 0 : bus.def.frames_per_ms;
                bus.credit = std::min<int64_t>(bus.credit, static_cast<int64_t>(fpm) * 1000);
                // Returns without popping, so this record stays at the front and holds back
                // everything behind it, including records for the pair's other channel. That is
                // how a full bus makes the write FIFO fill up.
                if (bus.credit < 1000) return;  // the frame waits for the bus
                // The length byte lies outside the checksum, so it needs its own test: the copy
                // below goes into 8 bytes.
                if (r.b[12] > 8) {
                    Count("length_drop", c);
                } else {
                    bus.credit -= 1000;
                    Frame f;
                    f.id = GetU32(r.b);
                    f.len = r.b[12];
                    std::memcpy(f.data, r.b + 4, f.len);
                    Count("tx", busIndex);
                    // The loss is decided after the credit was paid and the frame counted, so a
                    // lost frame takes up bus time and shows in tx, but not in the recorder.
                    if (!Lost(busIndex, bus)) {
                        RecordFrame('t', busIndex, f);
                        f.due = now + Latency(busIndex, bus);
                        bus.toDevices.push_back(f);
                    }
                }
            } else if (type == 6) {
                FirmwareBlock(c, p, r);
            } else {
                Count("unknown_type_drop", c);
            }
            pair.write.pop_front();
            pair.drainCredit -= 1000;
        }
    }

    bool Lost(int busIndex, Bus& bus) {
        double rate = bus.def.drop_rate;
        if (const Fault* f = BusFault("bus_drop", busIndex)) rate = f->def.value / 100.0;
        // Draws no random number at rate 0, so traffic sent while nothing can be lost does not
        // shift the later sequence of losses.
        if (rate <= 0) return false;
        if (std::uniform_real_distribution<double>(0, 1)(bus.random) < rate) {
            Count("bus_drop", busIndex);
            return true;
        }
        return false;
    }
    int64_t Latency(int busIndex, Bus& bus) {
        if (const Fault* f = BusFault("bus_latency", busIndex)) return f->def.value * 1000;
        return static_cast<int64_t>(bus.def.latency_ms) * 1000;
    }

    void SoftReset(int c, int p) {
        Card& card = cards[c];
        // Clears only the read side. The caller still holds a reference to the front of the write
        // FIFO and pops it after this returns, so the write queue must not be emptied here.
        card.pair[p].read.clear();
        card.pair[p].quietUntil = now + static_cast<int64_t>(card.def.reset_quiet_ms) * 1000;
        Count("soft_reset", c);
        // The new firmware version shows only once both processors hold a verified image; a reset
        // with just one of them leaves the version and that image as they are. Either pair's reset
        // will do.
        if (card.rx[0].verified && card.rx[1].verified) {
            card.def.fw = fwNewVersion;
            card.rx[0] = Receiver{};
            card.rx[1] = Receiver{};
        }
    }

    void FirmwareBlock(int c, int p, const HwRecord& r) {
        Card& card = cards[c];
        const int processor = r.b[0] | (r.b[1] << 8);
        // The processors are reached crosswise, processor 0 through pair 1 and processor 1 through
        // pair 0. A block on the wrong pair, or one without exactly 8 bytes, is counted and
        // ignored.
        if (processor > 1 || processor != 1 - p || r.b[12] != 8) {
            Count("fw_block_drop", c);
            return;
        }
        Receiver& rx = card.rx[processor];
        if (rx.verified) rx = Receiver{};  // a new transfer begins
        rx.bytes.insert(rx.bytes.end(), r.b + 4, r.b + 12);
        ++rx.blocks;
        Count("fw_blocks", processor);
        // The first 16 bytes are a header of four words: a fixed value, the image length, the CRC
        // of those two words and the CRC of the image. Nothing is judged before they are complete,
        // which takes two blocks.
        if (rx.bytes.size() < 16) return;
        const uint8_t* h = rx.bytes.data();
        const uint32_t length = GetU32(h + 4);
        if (GetU32(h) != 0x08008000 || GetU32(h + 8) != WordCrc(h, 2) || length == 0 || length > 16 * 1024 * 1024) {
            Count("fw_bad_header", processor);
            rx = Receiver{};
            return;
        }
        // The image is padded to whole blocks. A length of 20 needs 16 + 24 = 40 bytes, so the
        // transfer ends with its fifth block.
        const size_t need = 16 + (length + 7) / 8 * 8;
        if (rx.bytes.size() < need) return;
        const int good = GetU32(h + 12) == WordCrc(h + 16, length / 4) && CardFault("fw_bad_crc", c) == nullptr;
        // An image can pass its CRC and still be refused when the scenario does not accept
        // firmware. It is counted as fw_verified then, but the receiver starts over, so no reset
        // will activate it.
        rx.verified = good && fwAccept;
        Count(good ? "fw_verified" : "fw_bad_crc", processor);
        if (!rx.verified) rx = Receiver{};
    }

    // A processor that refuses its blocks after its first k: the pair then
    // reads full for 5.5 s, longer than the host retries one block.
    bool RefuseBlock(int c, int p) {
        Pair& pair = cards[c].pair[p];
        // Only type 6 records are firmware blocks; other traffic is neither counted nor refused.
        if (pair.hostWindow[15] != 6) return false;
        const int processor = pair.hostWindow[0] | (pair.hostWindow[1] << 8);
        if (processor < 0 || processor > 1) return false;
        // Counts each attempt to push a block, also one that the full FIFO turns away afterwards.
        // With a fault value of 3 the first three pass and the fourth is refused.
        ++pair.blockPushes[processor];
        for (const Fault& f : faults) {
            if (f.def.kind == "fw_refuse" && Active(f) && f.def.card == c && f.def.processor == processor &&
                pair.blockPushes[processor] > f.def.value) {
                // A stall that is still running is not prolonged, so the host's retries cannot
                // keep the pair full for ever.
                if (pair.stallUntil <= now) pair.stallUntil = now + 5'500'000;
                return true;
            }
        }
        return false;
    }

    // A processor that refuses every block: its pair reads full from the first
    // look at its write level while the fault is active (once).
    bool StallsFromTheStart(int c, int p) {
        for (Fault& f : faults) {
            // Applies only to a fault value of 0, and looks for the processor 1 - p because that
            // is the one this pair feeds.
            if (f.fired || f.def.kind != "fw_refuse" || f.def.value != 0 || f.def.card != c || f.def.processor != 1 - p ||
                !Active(f))
                continue;
            f.fired = 1;
            cards[c].pair[p].stallUntil = now + 5'500'000;
            return true;
        }
        return false;
    }

    // ---- buses ----
    void QueueToCard(int busIndex, Frame f) { buses[busIndex].toCard.push_back(f); }

    void MoveBus(int busIndex, Bus& bus) {
        const int fpm = BusFault("bus_full", busIndex) ? 0 : bus.def.frames_per_ms;
        // The same credit rule as in DrainWrite: 8 frames per ms add 800 per slice, so an empty
        // account pays for a first frame after two slices. The bus_full fault makes the cap 0,
        // which also wipes out credit saved earlier.
        bus.credit = std::min<int64_t>(bus.credit + fpm * 100, static_cast<int64_t>(fpm) * 1000);
        while (!bus.toCard.empty() && bus.credit >= 1000) {
            Frame f = bus.toCard.front();
            bus.toCard.pop_front();
            bus.credit -= 1000;
            Count("rx", busIndex);
            if (Lost(busIndex, bus)) continue;
            RecordFrame('r', busIndex, f);
            f.due = now + Latency(busIndex, bus);
            bus.toCardWire.push_back(f);
        }
        // Looks only at the front of the queue, so frames keep their order even if the latency
        // changes: a later frame with a shorter delay waits for the one ahead of it.
        while (!bus.toCardWire.empty() && bus.toCardWire.front().due <= now) {
            const Frame f = bus.toCardWire.front();
            bus.toCardWire.pop_front();
            // Bus 6 belongs to card 1, channel 2, and so arrives in pair 1 as type 1. Frames that
            // reach an absent card are taken off the wire and vanish.
            const int c = busIndex / 4, ch = busIndex % 4;
            if (!CardPresent(c)) continue;
            HwRecord r{};
            SetU32(r.b, f.id);
            // Card records are laid out differently from host records: the length is in byte 4
            // with the data behind it, which leaves bytes 13 and 14 for the miss count and the
            // sum.
            r.b[4] = f.len;
            std::memcpy(r.b + 5, f.data, 8);
            r.b[15] = static_cast<uint8_t>((ch & 1) + 1);
            PushRead(c, ch / 2, r, ch);
        }
        while (!bus.toDevices.empty() && bus.toDevices.front().due <= now) {
            const Frame f = bus.toDevices.front();
            bus.toDevices.pop_front();
            // Answers made during delivery are queued for the card after its loops above have run,
            // so they move in a later slice.
            Deliver(busIndex, f);
        }
    }

    // ---- devices ----
    bool Missing(const Device& d) { return DevFault("missing", d.def.can_id) != nullptr; }

    // Builds the identifier from the CAN id in the upper 16 bits, a second 13-bit number above the
    // low three bits, and the function in those three: device 1 with second 0 and function 4 sends
    // 0x00010004. A silent or missing device sends nothing and its frame count stands still. A
    // positive delay parks the frame before it may queue for the bus.
    void DeviceSend(Device& d, int second, int function, const uint8_t* data, int len, int64_t delayUs = 0) {
        if (DevFault("silent", d.def.can_id) != nullptr || Missing(d)) return;
        Frame f;
        f.id = (static_cast<uint32_t>(d.def.can_id) << 16) | (static_cast<uint32_t>(second & 0x1FFF) << 3) |
               static_cast<uint32_t>(function);
        f.len = static_cast<uint8_t>(std::min(len, 8));
        std::memcpy(f.data, data, f.len);
        ++d.frames;
        if (delayUs > 0) {
            f.due = now + delayUs;
            delayed.push_back({d.def.bus, f});
        } else {
            QueueToCard(d.def.bus, f);
        }
    }
    // Parked frames of all devices with their bus. The due time here is the end of the device's
    // delay; MoveBus later sets it anew for the latency.
    std::vector<std::pair<int, Frame>> delayed;

    void Reply(Device& d, int status, uint16_t seq, const uint8_t* data, int n) {
        // Leaves before the reply is counted, whereas a silent device still counts the replies
        // that DeviceSend then holds back.
        if (DevFault("mute", d.def.can_id) != nullptr) return;
        if (const Fault* f = DevFault("reply_status", d.def.can_id)) status = static_cast<int>(f->def.value);
        int64_t delay = static_cast<int64_t>(d.def.reply_delay_ms) * 1000;
        if (const Fault* f = DevFault("reply_delay", d.def.can_id)) delay = f->def.value * 1000;
        // Bytes 2 and 3 return the request's sequence number, by which the host can match the
        // answer; register data follows from byte 4.
        uint8_t out[8] = {0, static_cast<uint8_t>(status), static_cast<uint8_t>(seq), static_cast<uint8_t>(seq >> 8)};
        for (int i = 0; i < n && i < 4; ++i) out[4 + i] = data[i];
        ++d.replies;
        DeviceSend(d, 0, 3, out, 4 + n, delay);
    }

    // The register value a request reads: a drive's positions are live.
    void RefreshRegs(Device& d, int address, int n) {
        for (const Encoder& e : d.encoders) {
            const int a = 512 + 4 * e.def.index;
            // True when the encoder's four bytes overlap the requested range, so a read that
            // starts in the middle of the word also gets the current free space.
            if (a + 4 > address && a < address + n)
                d.regs.SetU32(a, static_cast<uint32_t>(e.def.fifo - static_cast<int>(e.fifo.size())) & 0xFFFFu);
        }
        if (d.pos.empty()) return;
        // Starts at the word that holds the first byte, so unaligned reads are refreshed too. Each
        // drive channel has a page of 256 addresses; for channel 1 the position is at 472, its low
        // 32 bits, and at 476, bits 32 to 47.
        for (int a = address & ~3; a < address + n; a += 4) {
            const int c = (a >> 8), off = a & 0xFF;
            if (c >= static_cast<int>(d.pos.size()) || a < 0) continue;
            const uint64_t v = static_cast<uint64_t>(d.pos[c]);
            if (off == 0xD8) d.regs.SetU32(a, static_cast<uint32_t>(v));
            if (off == 0xDC) d.regs.SetU32(a, static_cast<uint32_t>((v >> 32) & 0xFFFF));
        }
    }

    void Deliver(int busIndex, const Frame& f) {
        if (f.id == 0xFFFFFFFF) return;  // gap packet
        const int function = f.id & 7, target = (f.id >> 3) & 0x1FFF;
        // Function 6 to target 0 is the sync frame. Its data bytes list CAN ids, and only the
        // drives named there take over their waiting targets: the bytes 1 and 2 move drives 1 and
        // 2 together and leave drive 3 waiting.
        if (function == 6 && target == 0) {
            for (Device& d : devices) {
                if (d.def.bus != busIndex || d.pos.empty() || Missing(d)) continue;
                if (std::find(f.data, f.data + f.len, static_cast<uint8_t>(d.def.can_id)) == f.data + f.len) continue;
                ApplyPending(d);
            }
            return;
        }
        for (Device& d : devices) {
            if (d.def.bus != busIndex || d.def.can_id != target || Missing(d)) continue;
            HandleHostFrame(d, function, f);
            break;
        }
    }

    void ApplyPending(Device& d) {
        for (size_t c = 0; c < d.pos.size(); ++c) {
            if (!d.hasPending[c]) continue;
            // Cleared before the fault is looked at, so a frozen drive discards the target and
            // does not jump to it once the fault ends.
            d.hasPending[c] = 0;
            if (DevFault("frozen_position", d.def.can_id) != nullptr) continue;
            MovePosition(d, c, d.pending[c]);
            ++d.applied;
            d.appliedHistory.push_back({static_cast<int>(c), d.pos[c]});
            if (d.appliedHistory.size() > kHistorySize) d.appliedHistory.pop_front();
        }
    }

    void HandleHostFrame(Device& d, int function, const Frame& f) {
        // Frame data starts out zeroed, so bytes that a short frame lacks read as 0 here; the
        // length tests below decide whether they count.
        const uint16_t seq = static_cast<uint16_t>(f.data[2] | (f.data[3] << 8));
        const int address = f.data[0] | (f.data[1] << 8);
        if (function == 0 && f.len >= 4) {
            d.instructions.push_back(f.data[0]);
            Reply(d, 0, seq, nullptr, 0);
        } else if (function == 1 && f.len >= 5) {
            const int n = f.len - 4;
            // Checks the last byte as well as the first: four bytes at 65534 would end at 65538
            // and are refused with status 1, and nothing is written.
            const int ok = address + n <= 65536 && DevFault("unreadable", d.def.can_id) == nullptr;
            if (ok) d.regs.Write(address, f.data + 4, n);
            Reply(d, ok ? 0 : 1, seq, nullptr, 0);
        } else if (function == 2 && f.len >= 5) {
            const int n = f.data[4];
            // The count comes from the host and is bounded to 4 before it is used, the size of the
            // buffer below.
            const int ok = n >= 1 && n <= 4 && address + n <= 65536 && DevFault("unreadable", d.def.can_id) == nullptr;
            uint8_t data[4] = {};
            if (ok) {
                RefreshRegs(d, address, n);
                d.regs.Read(address, data, n);
            }
            Reply(d, ok ? 0 : 1, seq, data, ok ? n : 0);
        } else if (function == 4 && f.len >= 2) {
            const int c = f.data[0];
            // One channel number may fit several roles, and the first match takes the frame: drive
            // channel, output word, encoder channel, then data output.
            if (!d.pos.empty() && f.len == 8 && c < static_cast<int>(d.pos.size())) {
                uint64_t u = 0;
                for (int i = 0; i < 6; ++i) u |= static_cast<uint64_t>(f.data[2 + i]) << (8 * i);
                // Only stores the target as a signed 48-bit value. The drive moves when a sync
                // names it, so several drives can start in the same slice; a second target before
                // the sync replaces the first.
                d.pending[c] = static_cast<int64_t>(u << 16) >> 16;
                d.hasPending[c] = 1;
                if (d.def.apply_without_sync) ApplyPending(d);
            } else if (d.outWords.count(c) && f.len == 8) {
                uint64_t u = 0;
                for (int i = 0; i < 6; ++i) u |= static_cast<uint64_t>(f.data[2 + i]) << (8 * i);
                d.outWords[c] = u;
                d.outHistory.push_back({c, u});
                if (d.outHistory.size() > kHistorySize) d.outHistory.pop_front();
            } else if (f.len == 8 && EncoderOutput(d, c, f.data + 2)) {
            } else {
                // Reached when no earlier role took the frame. The encoder test in the condition
                // above has already done its work if it answered true, which is why that branch is
                // empty.
                for (DataOut& out : d.dataOut) {
                    if (out.def.channel != c) continue;
                    // The length has to match exactly, 2 header bytes plus the value: type 4 needs
                    // 6. Any other length is counted and the old value stays.
                    if (f.len != 2 + TypeBytes(out.def.type)) {
                        Count("data_length_drop", d.def.can_id);
                        break;
                    }
                    out.value = DecodeValue(out.def.type, f.data + 2);
                    ++out.count;
                    out.history.push_back(out.value);
                    if (out.history.size() > kHistorySize) out.history.pop_front();
                    break;
                }
            }
        }
    }

    // Encoder counts go out as 28-bit numbers and wrap at 268,435,456.
    static constexpr int64_t kRawModulus = int64_t{1} << 28;

    // An encoder's count: the drive channel's position times the scale, or
    // the set value.
    int64_t EncoderCount(const Encoder& e) {
        if (e.def.drive == 0) return e.value;
        const Device* drive = FindDevice(e.def.drive);
        // A linked drive that does not exist, or has too few channels, falls back to the set
        // value.
        if (drive == nullptr || e.def.drive_channel >= static_cast<int>(drive->pos.size())) return e.value;
        return std::llround(static_cast<double>(drive->pos[e.def.drive_channel]) * e.def.scale);
    }

    // The output channels of the encoders (signed 48-bit values): true when
    // the channel is one of them.
    bool EncoderOutput(Device& d, int c, const uint8_t* bytes) {
        uint64_t u = 0;
        for (int i = 0; i < 6; ++i) u |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        const int64_t v = static_cast<int64_t>(u << 16) >> 16;
        for (Encoder& e : d.encoders) {
            if (c == e.def.CountChannel()) {
                // This one value empties the FIFO; other values sent to the count channel are
                // accepted and change nothing.
                if (v == 13330) e.fifo.clear();
            } else if (c == e.def.PositionChannel()) {
                e.position = v;
            } else if (c == e.def.PointChannel()) {
                // A point that finds the FIFO full is counted and lost, but the result is still
                // true, since the channel does belong to the encoder.
                if (static_cast<int>(e.fifo.size()) >= e.def.fifo) {
                    Count("trig_overflow", d.def.can_id);
                    return true;
                }
                // Pairs the control word with the position sent last, so the host must send the
                // position first. A second control word without a new position reuses the old one.
                e.fifo.push_back({e.position, static_cast<uint64_t>(v)});
                ++e.received;
                e.history.push_back({e.position, static_cast<uint64_t>(v)});
                if (e.history.size() > kPointHistorySize) e.history.pop_front();
            } else {
                continue;
            }
            return true;
        }
        return false;
    }

    // The oldest trigger points the count has reached leave the FIFO.
    void EncoderConsume(Encoder& e, int64_t raw) {
        while (!e.fifo.empty()) {
            const int64_t pos = e.fifo.front().first;
            // Bits 8 to 11 of the control word say when the point is due: 0 at once, 1 when the
            // count is at or below the position, any other code when it is at or above it.
            const int code = static_cast<int>((e.fifo.front().second >> 8) & 15);
            bool reached = code == 0;
            // A position outside half a ring either way is never reached, and as points leave
            // strictly in order it holds back those behind it.
            if (!reached && pos > -kRawModulus / 2 && pos < kRawModulus / 2) {
                // The signed distance from the position to the count on the 28-bit ring.
                int64_t diff = ((raw - pos) % kRawModulus + kRawModulus) % kRawModulus;
                // Distances in the upper half of the ring count as negative. For position -10, a
                // raw count of 268435450 stands for -6 and gives +4, while 268435440 stands for
                // -16 and gives -6.
                if (diff >= kRawModulus / 2) diff -= kRawModulus;
                reached = code == 1 ? diff <= 0 : diff >= 0;
            }
            if (!reached) return;
            e.fifo.pop_front();
            ++e.consumed;
        }
    }

    void SendInputWord(Device& d, int c, uint64_t word) {
        uint8_t data[8] = {static_cast<uint8_t>(c), 0};
        for (int i = 0; i < 6; ++i) data[2 + i] = static_cast<uint8_t>(word >> (8 * i));
        DeviceSend(d, 0, 4, data, 8);
    }

    void DeviceTick(Device& d) {
        const int id = d.def.can_id;
        if (Missing(d)) return;
        const int64_t statusPeriod = static_cast<int64_t>(d.def.status_period_ms) * 1000;
        if (DevFault("no_status", id) == nullptr) {
            const bool duplicate = DevFault("duplicate", id) != nullptr;
            if (now % statusPeriod == 0 || (duplicate && now % statusPeriod == statusPeriod / 2)) {
                // The duplicate fault sends a second status half a period later with another
                // unique number, as if two devices shared one CAN id. All five bytes sent differ
                // from the real ones.
                const uint64_t unique = duplicate && now % statusPeriod != 0 ? (d.unique ^ 0xA5A5A5A5A5ULL) : d.unique;
                uint8_t data[8] = {254, 0};
                for (int i = 0; i < 5; ++i) data[2 + i] = static_cast<uint8_t>(unique >> (8 * i));
                data[7] = d.def.status;
                DeviceSend(d, 0, 4, data, 8);
            }
        }
        // With period 0 the words go out only when a pin changes.
        if (d.def.input_period_ms > 0 && !d.inWords.empty() && now % (static_cast<int64_t>(d.def.input_period_ms) * 1000) == 0)
            for (const auto& [c, word] : d.inWords) SendInputWord(d, c, word);
        for (Encoder& e : d.encoders) {
            // Masking folds negative counts into the ring as well: -1 becomes 268435455.
            const int64_t raw = EncoderCount(e) & (kRawModulus - 1);
            // Done in each slice and ahead of the period test, so points are used up on time
            // however rarely the count is reported.
            EncoderConsume(e, raw);
            if (now % (static_cast<int64_t>(e.def.period_ms) * 1000) != 0) continue;
            uint8_t data[8] = {static_cast<uint8_t>(e.def.CountChannel()), 0};
            for (int i = 0; i < 6; ++i) data[2 + i] = static_cast<uint8_t>(static_cast<uint64_t>(raw) >> (8 * i));
            DeviceSend(d, e.def.target, 4, data, 8);
        }
        for (DataIn& in : d.dataIn) {
            if (now % (static_cast<int64_t>(in.def.period_ms) * 1000) != 0) continue;
            double value = in.next;
            if (in.def.source == "queue") {
                // Takes one value per period; an empty queue sends no frame at all instead of
                // repeating the last value.
                if (in.queue.empty()) continue;
                value = in.queue.front();
                in.queue.pop_front();
            } else if (in.def.source == "ramp") {
                // Steps after the value was taken, so a ramp from 0 with step 2 sends 0, 2, 4.
                in.next += in.def.step;
            }
            uint8_t data[8] = {static_cast<uint8_t>(in.def.channel), 0};
            EncodeValue(in.def.type, value, data + 2);
            int len = 2 + TypeBytes(in.def.type);
            // Clamped to 8 because DeviceSend copies this many bytes out of the 8-byte array.
            if (const Fault* f = DevFault("wrong_length", id)) len = static_cast<int>(std::clamp<int64_t>(f->def.value, 0, 8));
            DeviceSend(d, in.def.target, 4, data, len);
        }
    }

    // Replies whose delay ran out, in the order they were made.
    void ReleaseDelayed() {
        for (auto it = delayed.begin(); it != delayed.end();) {
            // Delays differ between devices, so a frame further back may be due first and the
            // whole list has to be searched.
            if (it->second.due <= now) {
                QueueToCard(it->first, it->second);
                it = delayed.erase(it);
            } else {
                ++it;
            }
        }
    }

    Device* FindDevice(int can) {
        // Returns the first device with the id on any bus. The pointer stays good because the
        // device list does not change after construction.
        for (Device& d : devices)
            if (d.def.can_id == can) return &d;
        return nullptr;
    }

    // A drive channel moves: its Z latches and the position switches that
    // watch it follow.
    void MovePosition(Device& d, size_t c, int64_t to) {
        const int64_t from = d.pos[c];
        // Has to come before UpdateSwitches, which reads the new position from the drive.
        d.pos[c] = to;
        LatchZ(d, c, from, to);
        UpdateSwitches(d, c, true);
    }

    // C++ division truncates toward zero, so -1 / 100 is 0; the correction makes it -1. Without it
    // a crossing next to zero would be missed.
    static int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

    // Both latches of a channel (kind 1: block at 352, kinds 2 and 11: 320;
    // latch k of channel c at base + 16c + 8k) take the device position
    // reached when the position crosses a multiple of the index distance:
    // the low 32 bits, then bits 32-47 in the low half of the next word.
    static void LatchZ(Device& d, size_t c, int64_t from, int64_t to) {
        const int64_t z = d.def.z_index;
        if (z <= 0 || c >= 4) return;
        // Upwards a multiple m with from < m <= to, downwards one with to <= m < from.
        const bool crossed = to > from ? FloorDiv(to, z) > FloorDiv(from, z) : -FloorDiv(-to, z) < -FloorDiv(-from, z);
        // Upwards the floors are compared, downwards the ceilings. With distance 1000, moves from
        // 900 to 1000 and from 1100 to 1000 both count, but leaving 1000 for 1500 or 900 does not,
        // so one multiple is not latched twice.
        if (!crossed) return;
        const int kind = d.def.kind;
        const int base = kind == 1 ? 352 : (kind == 2 || kind == 11) ? 320 : -1;
        if (base < 0) return;
        const uint64_t v = static_cast<uint64_t>(to);
        for (int k = 0; k < 2; ++k) {
            // For kind 1, latch 1 of channel 2 is at 352 + 32 + 8 = 392.
            const int a = base + 16 * static_cast<int>(c) + 8 * k;
            d.regs.SetU32(a, static_cast<uint32_t>(v));
            d.regs.SetU32(a + 4, static_cast<uint32_t>((v >> 32) & 0xFFFF));
        }
    }

    // Position switches on drive channel c: pin reads 1 at or beyond the
    // threshold, 0 below it; a module whose input word changed sends it.
    void UpdateSwitches(const Device& drive, size_t c, bool send) {
        for (Device& io : devices) {
            for (const SimSwitchSpec& sw : io.def.switches) {
                if (sw.drive != drive.def.can_id || sw.drive_channel != static_cast<int>(c)) continue;
                uint64_t& word = io.inWords[sw.channel];
                const uint64_t old = word;
                const uint64_t bit = 1ULL << sw.pin;
                word = drive.pos[c] >= sw.threshold ? (word | bit) : (word & ~bit);
                // A missing module still tracks its pins but sends nothing, so its word is right
                // when it returns.
                if (send && word != old && !Missing(io)) SendInputWord(io, sw.channel, word);
            }
        }
    }
};

CSimCardSystem::CSimCardSystem(const SimScenario& scenario) : m_pImpl(std::make_unique<Impl>(scenario)) {}
CSimCardSystem::~CSimCardSystem() = default;

// Begins each public method. It declares m and simHold in the method's own scope, so it must come
// first and cannot be put behind an if. The lock is held to the end of the method and is not
// recursive, so one public method must not call another. The clock is read after the lock is
// taken, and the caller then sees a state that has caught up.
#define SIM_LOCKED()                                  \
    Impl& m = *m_pImpl;                               \
    std::lock_guard<std::mutex> simHold(m.lock);      \
    m.AdvanceTo(CardClock().NowUs())

int CSimCardSystem::OpenDevice(uint32_t index) {
    SIM_LOCKED();
    if (!m.CardPresent(static_cast<int>(index))) return 0;
    Card& card = m.cards[index];
    card.opened = 1;
    // The filler starts with an open made while the fault is active; adding the fault to an open
    // device does nothing until the next open.
    for (const Fault& f : m.faults)
        if (f.def.kind == "feed_read" && f.def.card == static_cast<int>(index) && m.Active(f))
            card.pair[f.def.pair].feedLeft = f.def.value;
    return 1;
}

void CSimCardSystem::CloseDevice(uint32_t index) {
    SIM_LOCKED();
    if (index < 8) m.cards[index].opened = 0;
}

int CSimCardSystem::ReadMemDword(uint32_t index, uint32_t offset, uint32_t* value) {
    SIM_LOCKED();
    *value = 0xFFFFFFFF;
    // Reports success although no card is there; the caller can only tell from the value.
    if (!m.CardPresent(static_cast<int>(index))) {
        *value = 0xFF;  // no card answers: level registers read 255
        return 1;
    }
    Card& card = m.cards[index];
    for (int p = 0; p < 2; ++p) {
        // The register window of pair 0 begins at 32 and that of pair 1 at 0. In each, 0 to 12 is
        // the record window, 16 the read level and 20 the write level, so 48 is the read level of
        // pair 0.
        const uint32_t base = p == 0 ? 32 : 0;
        Pair& pair = card.pair[p];
        if (offset == base + 16) {
            if (pair.feedLeft > 0) {
                // Tops the FIFO up at each look at the level, so the host keeps finding it full
                // until the filler is used up, however fast it reads.
                while (pair.feedLeft > 0 && static_cast<int>(pair.read.size()) < kReadFifoSize) {
                    HwRecord r{};
                    r.b[15] = 0x55;  // filler of no known type
                    r.b[14] = Sum11(r.b);
                    pair.read.push_back(r);
                    --pair.feedLeft;
                }
            }
            *value = static_cast<uint32_t>(std::min<size_t>(pair.read.size(), kReadFifoSize));
            return 1;
        }
        if (offset == base + 20) {
            if (const Fault* f = m.PairFault("write_frozen", static_cast<int>(index), p)) {
                *value = static_cast<uint32_t>(f->def.value & 0xFF);
            } else if (m.StallsFromTheStart(static_cast<int>(index), p) || pair.stallUntil > m.now) {
                *value = kWriteFifoSize;
            } else {
                *value = static_cast<uint32_t>(pair.write.size());
            }
            return 1;
        }
        // Measured from the window's start, so an offset near 2^32 cannot wrap into it.
        if (offset >= base && offset - base <= 12) {
            std::memcpy(value, pair.readWindow + (offset - base), 4);
            return 1;
        }
    }
    return 0;
}

int CSimCardSystem::WriteMemDword(uint32_t index, uint32_t offset, uint32_t value) {
    SIM_LOCKED();
    // Writes to an absent card disappear and still report success.
    if (!m.CardPresent(static_cast<int>(index))) return 1;
    Card& card = m.cards[index];
    for (int p = 0; p < 2; ++p) {
        const uint32_t base = p == 0 ? 32 : 0;
        Pair& pair = card.pair[p];
        if (offset == base + 16) {
            // Writing 1 pushes the host window as a record and 2 fetches the next record into the
            // read window. The window must therefore be filled before the 1 is written. A push
            // that is refused or overflows also returns 1 and shows only in the counters.
            if (value == 1) {
                const Fault* frozen = m.PairFault("write_frozen", static_cast<int>(index), p);
                // Asked first because it also counts the block, which has to happen for each
                // attempt.
                if (m.RefuseBlock(static_cast<int>(index), p)) {
                    m.Count("fw_refused", static_cast<int>(index));
                } else if (static_cast<int>(pair.write.size()) >= kWriteFifoSize || pair.stallUntil > m.now ||
                    frozen != nullptr) {
                    m.Count("write_overflow", static_cast<int>(index));
                } else {
                    HwRecord r;
                    std::memcpy(r.b, pair.hostWindow, 16);
                    pair.write.push_back(r);
                }
            } else if (value == 2) {
                if (!pair.read.empty()) {
                    std::memcpy(pair.readWindow, pair.read.front().b, 16);
                    pair.read.pop_front();
                } else {
                    // An advance of an empty FIFO reads a record of no known type.
                    std::memset(pair.readWindow, 0, 16);
                    pair.readWindow[15] = 0xFE;
                    pair.readWindow[14] = Sum11(pair.readWindow);
                }
            }
            return 1;
        }
        if (offset >= base && offset - base <= 12) {
            std::memcpy(pair.hostWindow + (offset - base), &value, 4);
            return 1;
        }
    }
    return 0;
}

int CSimCardSystem::AccessBlock(uint32_t index, uint32_t mode, uint32_t offset, void* buffer, uint32_t length) {
    SIM_LOCKED();
    // Moves exactly one 16-byte record, at offset 32 for pair 0 or 0 for pair 1. A block read only
    // copies the window and takes nothing out of the FIFO.
    if (!m.CardPresent(static_cast<int>(index)) || length != 16) return 0;
    Pair* pair = offset == 32 ? &m.cards[index].pair[0] : offset == 0 ? &m.cards[index].pair[1] : nullptr;
    if (pair == nullptr) return 0;
    if (mode == CH367_BLOCK_READ) {
        std::memcpy(buffer, pair->readWindow, 16);
        return 1;
    }
    if (mode == CH367_BLOCK_WRITE) {
        std::memcpy(pair->hostWindow, buffer, 16);
        return 1;
    }
    return 0;
}

int CSimCardSystem::GetPosition(int canId, int channel, int64_t& position) {
    SIM_LOCKED();
    Device* d = m.FindDevice(canId);
    if (d == nullptr || channel < 0 || channel >= static_cast<int>(d->pos.size())) return 0;
    position = d->pos[channel];
    return 1;
}

int CSimCardSystem::SetPosition(int canId, int channel, int64_t position) {
    SIM_LOCKED();
    Device* d = m.FindDevice(canId);
    if (d == nullptr || channel < 0 || channel >= static_cast<int>(d->pos.size())) return 0;
    // Moves the drive at once without a target or sync. Latches and switches follow as for a
    // commanded move, but the applied count and history do not change.
    m.MovePosition(*d, static_cast<size_t>(channel), position);
    return 1;
}

int CSimCardSystem::SetPin(int canId, int channel, int pin, int value) {
    SIM_LOCKED();
    Device* d = m.FindDevice(canId);
    // Six bytes of the input frame carry the word, hence pins 0 to 47.
    if (d == nullptr || !d->inWords.count(channel) || pin < 0 || pin > 47) return 0;
    uint64_t& word = d->inWords[channel];
    const uint64_t old = word;
    word = value ? (word | (1ULL << pin)) : (word & ~(1ULL << pin));
    // Setting a pin to the state it already has sends no frame.
    if (word != old) m.SendInputWord(*d, channel, word);
    return 1;
}

int CSimCardSystem::GetOutputWord(int canId, int channel, uint64_t& word) {
    SIM_LOCKED();
    Device* d = m.FindDevice(canId);
    if (d == nullptr || !d->outWords.count(channel)) return 0;
    word = d->outWords[channel];
    return 1;
}

int CSimCardSystem::PushDataValue(int canId, int channel, double value) {
    SIM_LOCKED();
    Device* d = m.FindDevice(canId);
    if (d == nullptr) return 0;
    for (DataIn& in : d->dataIn) {
        if (in.def.channel != channel) continue;
        // Accepted for any source, but only an input with the source "queue" ever sends the value.
        in.queue.push_back(value);
        return 1;
    }
    return 0;
}

int CSimCardSystem::GetEncoder(int canId, int index, int64_t& count, int& free, int64_t& received, int64_t& consumed) {
    SIM_LOCKED();
    Device* d = m.FindDevice(canId);
    if (d == nullptr) return 0;
    for (const Encoder& e : d->encoders) {
        if (e.def.index != index) continue;
        // The full count, not folded to the 28 bits that the frames carry.
        count = m.EncoderCount(e);
        free = e.def.fifo - static_cast<int>(e.fifo.size());
        received = e.received;
        consumed = e.consumed;
        return 1;
    }
    return 0;
}

int CSimCardSystem::SetEncoderValue(int canId, int index, int64_t value) {
    SIM_LOCKED();
    Device* d = m.FindDevice(canId);
    if (d == nullptr) return 0;
    for (Encoder& e : d->encoders) {
        if (e.def.index != index) continue;
        // Shows no effect as long as the encoder follows an existing drive channel.
        e.value = value;
        return 1;
    }
    return 0;
}

std::vector<std::pair<int64_t, uint64_t>> CSimCardSystem::GetEncoderPoints(int canId, int index) {
    SIM_LOCKED();
    Device* d = m.FindDevice(canId);
    if (d != nullptr)
        for (const Encoder& e : d->encoders)
            if (e.def.index == index) return {e.history.begin(), e.history.end()};
    return {};
}

int CSimCardSystem::GetDataOutput(int canId, int channel, double& value, int64_t* count) {
    SIM_LOCKED();
    Device* d = m.FindDevice(canId);
    if (d == nullptr) return 0;
    for (DataOut& out : d->dataOut) {
        if (out.def.channel != channel) continue;
        value = out.value;
        if (count != nullptr) *count = out.count;
        return 1;
    }
    return 0;
}

std::vector<double> CSimCardSystem::GetDataOutputHistory(int canId, int channel) {
    SIM_LOCKED();
    Device* d = m.FindDevice(canId);
    if (d != nullptr)
        for (const DataOut& out : d->dataOut)
            if (out.def.channel == channel) return {out.history.begin(), out.history.end()};
    return {};
}

int CSimCardSystem::ReadRegister(int canId, int address, int length, uint32_t& value) {
    SIM_LOCKED();
    Device* d = m.FindDevice(canId);
    // Subtracting from the limit avoids an overflow that address + length could have near the top
    // of int. Four bytes at 65533 are refused, since 65533 > 65532.
    if (d == nullptr || length < 1 || length > 4 || address < 0 || address > 65536 - length) return 0;
    m.RefreshRegs(*d, address, length);
    value = 0;
    for (int i = 0; i < length; ++i) value |= static_cast<uint32_t>(d->regs.Get(address + i)) << (8 * i);
    return 1;
}

int CSimCardSystem::WriteRegister(int canId, int address, uint32_t value, int length) {
    SIM_LOCKED();
    Device* d = m.FindDevice(canId);
    if (d == nullptr || length < 1 || length > 4 || address < 0 || address > 65536 - length) return 0;
    // Registers that RefreshRegs keeps live, such as drive positions, are overwritten again at the
    // next read.
    for (int i = 0; i < length; ++i) d->regs.Set(address + i, static_cast<uint8_t>(value >> (8 * i)));
    return 1;
}

std::vector<int> CSimCardSystem::GetInstructions(int canId) {
    SIM_LOCKED();
    Device* d = m.FindDevice(canId);
    return d == nullptr ? std::vector<int>{} : d->instructions;
}

int64_t CSimCardSystem::GetCounter(const std::string& name, int argument) {
    SIM_LOCKED();
    // These names read live state instead of a counter, and their argument is a packed index: card
    // * 4 + channel here, card * 2 + pair for the levels. Out of range gives -1, while an ordinary
    // counter that never ran gives 0.
    if (name == "send_miss") {
        const int c = argument / 4;
        return argument >= 0 && argument < 32 ? m.cards[c].sendMiss[argument % 4] : -1;
    }
    if (name == "read_level" || name == "write_level") {
        const int c = argument / 2, p = argument % 2;
        if (argument < 0 || argument >= 16) return -1;
        return static_cast<int64_t>(name == "read_level" ? m.cards[c].pair[p].read.size() : m.cards[c].pair[p].write.size());
    }
    if (name == "applied" || name == "replies" || name == "frames") {
        Device* d = m.FindDevice(argument);
        if (d == nullptr) return -1;
        return name == "applied" ? d->applied : name == "replies" ? d->replies : d->frames;
    }
    if (name == "card_fw") return argument >= 0 && argument < 8 ? m.cards[argument].def.fw : -1;
    auto it = m.counters.find(name + ":" + std::to_string(argument));
    return it == m.counters.end() ? 0 : it->second;
}

void CSimCardSystem::AddFault(SimFaultSpec fault, int relative) {
    SIM_LOCKED();
    if (relative) {
        // Counted from now, a time beyond the range of simulated time (in
        // us) stops at its end, so that its product with 1000 cannot wrap.
        const int64_t nowMs = m.now / 1000, lastMs = INT64_MAX / 1000;
        // With the simulation at 2500 ms, a relative start of 100 becomes 2600. A negative end is
        // left alone and stays endless.
        fault.at_ms = fault.at_ms > lastMs - nowMs ? lastMs : fault.at_ms + nowMs;
        if (fault.until_ms >= 0) fault.until_ms = fault.until_ms > lastMs - nowMs ? lastMs : fault.until_ms + nowMs;
    }
    m.faults.push_back(Fault{std::move(fault), 0});
    if (m.faults.back().def.kind == "feed_read") {
        // Applies at the next open.
    }
}

void CSimCardSystem::RemoveFault(const std::string& kind, int target) {
    SIM_LOCKED();
    // The target is compared with the card, the bus and the CAN id alike, so a fault goes if any
    // of the three has that number. A negative target removes all faults of the kind.
    m.faults.erase(std::remove_if(m.faults.begin(), m.faults.end(),
                                  [&](const Fault& f) {
                                      return f.def.kind == kind && (target < 0 || f.def.card == target ||
                                                                     f.def.bus == target || f.def.can_id == target);
                                  }),
                   m.faults.end());
}

void CSimCardSystem::SetPaused(int paused) {
    SIM_LOCKED();
    // The slices up to now have already run under the old setting, so the change holds from this
    // moment on.
    m.paused = paused;
}

void CSimCardSystem::InjectDeviceFrame(int bus, uint32_t identifier, const uint8_t* data, int length) {
    SIM_LOCKED();
    if (bus < 0 || bus > 31 || length < 0) return;
    Frame f;
    f.id = identifier;
    f.len = static_cast<uint8_t>(std::min(length, 8));
    if (data != nullptr) std::memcpy(f.data, data, f.len);
    // Queued like a device's own frame, so it pays for bus credit, may be lost and has the bus's
    // latency.
    m.QueueToCard(bus, f);
}

int64_t CSimCardSystem::GetSimTimeUs() {
    SIM_LOCKED();
    return m.now;
}

// Does nothing but catch up with the clock, which delivers whatever has become due.
void CSimCardSystem::Sync() { SIM_LOCKED(); }

void CSimCardSystem::RecorderEnable(int enable, int includeStatus) {
    SIM_LOCKED();
    m.recording = enable;
    m.recordStatus = includeStatus;
}

void CSimCardSystem::RecorderClear() {
    SIM_LOCKED();
    // The old entries stay in the ring but are out of reach, because the dump goes by this count.
    m.ringNext = 0;
}

std::vector<std::string> CSimCardSystem::RecorderDump() {
    SIM_LOCKED();
    std::vector<std::string> lines;
    const size_t count = std::min(m.ringNext, kRecorderSize);
    lines.reserve(count);
    // Goes from the oldest kept frame to the newest. After 100005 frames i runs from 5 to 100004,
    // that is slots 5 to 99999 and then 0 to 4.
    for (size_t i = m.ringNext - count; i < m.ringNext; ++i) {
        const Impl::Rec& r = m.ring[i % kRecorderSize];
        char line[96];
        int n = std::snprintf(line, sizeof line, "%010" PRId64 " %s %02d %08X %d", r.t, r.dir == 't' ? "tx" : "rx", r.bus,
                              r.f.id, r.f.len);
        // Appends at n. Frames carry at most 8 data bytes, 24 characters here, so the line stays
        // within its 96.
        for (int b = 0; b < r.f.len; ++b) n += std::snprintf(line + n, sizeof line - n, " %02X", r.f.data[b]);
        lines.emplace_back(line, n);
    }
    return lines;
}
