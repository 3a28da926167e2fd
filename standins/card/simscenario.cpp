/*
 * Turns a JSON scenario text or file into a SimScenario of cards, buses, devices, firmware
 * settings and faults, and builds a default scenario in code. The file entry only gathers the
 * bytes and passes them to the text entry, which parses them and walks the tree with one loader
 * per kind of object. A loader first refuses unknown keys, then visits the keys present and
 * converts their values through shared checking helpers. A path such as devices[2].inputs[0]
 * travels along for the messages. The first failed check throws, the text entry turns that into a
 * return of 0 with a reason, and the caller's scenario is replaced only after everything has
 * passed.
 */
#include "standins/card/simscenario.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

using nlohmann::json;

namespace {

// Raised inside the loader only; caught in LoadSimScenarioText.
struct ScenarioError {
    // Holds the path and the reason, without the leading "scenario: ", which the catching function
    // adds.
    std::string text;
};

// Being [[noreturn]], it lets callers go on after a failed check without an else or a dummy
// return. Refuse("devices[1].can_id", "missing") reaches the user as "scenario: devices[1].can_id:
// missing".
[[noreturn]] void Refuse(const std::string& path, const std::string& why) { throw ScenarioError{path + ": " + why}; }

// Runs before a loader visits the keys, and the loaders depend on that: their last else branch
// takes whatever key is left over. A key added to an allowed list without its own branch would
// therefore be stored in that last field without any message. It also proves that the value is an
// object, which Each needs.
void CheckKeys(const json& object, const std::string& path, std::initializer_list<const char*> allowed) {
    if (!object.is_object()) Refuse(path, "an object is expected");
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char* key : allowed) known = known || it.key() == key;
        if (!known) Refuse(path + "." + it.key(), "unknown key");
    }
}

// An integer written as a number or as a "0x..." text.
int64_t Int(const json& value, const std::string& path, int64_t low, int64_t high) {
    // Without the unsigned check, 18446744073709551615 would read as -1 and pass for until_ms,
    // whose range starts at -1.
    int64_t result = 0;
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        // Read as int64_t it would wrap to a negative value that may be in range.
        Refuse(path, "value " + std::to_string(value.get<uint64_t>()) + " outside " + std::to_string(low) + " to " +
                         std::to_string(high));
    } else if (value.is_number_integer()) {
        // The parser stores non-negative integers as unsigned and negative ones as signed; both
        // count as integers here.
        result = value.get<int64_t>();
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // The length test refuses a bare "0x", which has no digits to parse. A decimal number in
        // quotes, such as "12", is refused here as well.
        if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) Refuse(path, "an integer is expected");
        char* end = nullptr;
        // strtoull sets errno on overflow but never clears it, so an old value would make a good
        // text look bad.
        errno = 0;
        const unsigned long long parsed = std::strtoull(text.c_str() + 2, &end, 16);
        // "0x1F" stops at the terminating zero and gives 31, while "0x1G" stops at the G and is
        // refused. "0xFFFFFFFFFFFFFFFF" fits the unsigned type without an error, so the comparison
        // with INT64_MAX is what keeps it from turning negative in the cast.
        if (errno != 0 || end == nullptr || *end != '\0' || parsed > static_cast<unsigned long long>(INT64_MAX))
            Refuse(path, "bad hexadecimal integer \"" + text + "\"");
        result = static_cast<int64_t>(parsed);
    } else {
        // Floating-point numbers land here too: 5.0 is refused although it is whole.
        Refuse(path, "an integer is expected");
    }
    // Both bounds are inclusive. Callers cast the result straight to int, uint8_t or uint32_t, so
    // the bounds they pass must fit the target type: with 0 to 255 a 256 is refused here, whereas
    // the cast alone would make it 0.
    if (result < low || result > high)
        Refuse(path, "value " + std::to_string(result) + " outside " + std::to_string(low) + " to " + std::to_string(high));
    return result;
}

// Accepts integers as well as fractions and checks no range; a caller that needs one, as for
// drop_rate, tests the result itself.
double Number(const json& value, const std::string& path) {
    if (!value.is_number()) Refuse(path, "a number is expected");
    return value.get<double>();
}

std::string Text(const json& value, const std::string& path) {
    if (!value.is_string()) Refuse(path, "a text is expected");
    return value.get<std::string>();
}

// Returns its own argument, not a copy, so the reference is good only as long as the parsed tree
// it came from.
const json& Array(const json& value, const std::string& path) {
    if (!value.is_array()) Refuse(path, "an array is expected");
    return value;
}

// Extends a path by an index counted from 0: At("cards", 1) gives "cards[1]".
std::string At(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Calls apply with the key, the value and the value's own path. The argument must already be known
// to be an object, because key() throws on the iterator of an array. Keys arrive in the sorted
// order of the json object, not in the order of the text, so apply must not count on an earlier
// key unless sorting puts it first.
template <typename Apply>
void Each(const json& object, const std::string& path, Apply apply) {
    for (auto it = object.begin(); it != object.end(); ++it) apply(it.key(), *it, path + "." + it.key());
}

// Overwrites only the fields whose keys are present; the others keep the defaults of SimCardSpec.
void LoadCard(const json& j, const std::string& path, SimCardSpec& card) {
    CheckKeys(j, path, {"index", "present", "fw", "hw", "date", "props", "status_period_ms", "drain_per_ms", "reset_quiet_ms"});
    Each(j, path, [&](const std::string& key, const json& v, const std::string& p) {
        if (key == "index") card.index = static_cast<int>(Int(v, p, 0, 7));
        else if (key == "present") card.present = static_cast<int>(Int(v, p, 0, 1));
        else if (key == "fw") card.fw = static_cast<uint8_t>(Int(v, p, 0, 255));
        else if (key == "hw") card.hw = static_cast<uint8_t>(Int(v, p, 0, 255));
        else if (key == "date" || key == "props") {
            // Both keys share this branch and differ only in length and destination. The length
            // must match exactly, so a shorter array is refused rather than filled up.
            const size_t n = key == "date" ? 3 : 5;
            if (!v.is_array() || v.size() != n) Refuse(p, "an array of " + std::to_string(n) + " bytes is expected");
            for (size_t i = 0; i < n; ++i) {
                const uint8_t b = static_cast<uint8_t>(Int(v[i], At(p, i), 0, 255));
                (key == "date" ? card.date[i] : card.props[i]) = b;
            }
        } else if (key == "status_period_ms") card.status_period_ms = static_cast<int>(Int(v, p, 1, 100000));
        else if (key == "drain_per_ms") card.drain_per_ms = static_cast<int>(Int(v, p, 0, 1000));
        else card.reset_quiet_ms = static_cast<int>(Int(v, p, 0, 100000));
    });
}

// Writes into the caller's entry, so absent keys leave that entry's values as they are.
void LoadBus(const json& j, const std::string& path, SimBusSpec& bus) {
    CheckKeys(j, path, {"frames_per_ms", "latency_ms", "drop_rate"});
    Each(j, path, [&](const std::string& key, const json& v, const std::string& p) {
        if (key == "frames_per_ms") bus.frames_per_ms = static_cast<int>(Int(v, p, 0, 1000));
        else if (key == "latency_ms") bus.latency_ms = static_cast<int>(Int(v, p, 0, 10000));
        else {
            // Both ends are allowed: 0 and 1 pass, 1.01 is refused.
            bus.drop_rate = Number(v, p);
            if (bus.drop_rate < 0 || bus.drop_rate > 1) Refuse(p, "a rate from 0 to 1 is expected");
        }
    });
}

// Serves two spellings: "inputs" of a data device and "data_inputs" of a multi device. The path
// passed in keeps the messages true to the key the user wrote.
SimDataInputSpec LoadDataInput(const json& j, const std::string& cp) {
    SimDataInputSpec in;
    CheckKeys(j, cp, {"channel", "type", "target", "source", "period_ms", "value", "step"});
    Each(j, cp, [&](const std::string& k, const json& x, const std::string& xp) {
        if (k == "channel") in.channel = static_cast<int>(Int(x, xp, 0, 255));
        else if (k == "type") in.type = static_cast<int>(Int(x, xp, 0, 8));
        else if (k == "target") in.target = static_cast<int>(Int(x, xp, 0, 8191));
        else if (k == "period_ms") in.period_ms = static_cast<int>(Int(x, xp, 1, 100000));
        else if (k == "value") in.value = Number(x, xp);
        else if (k == "step") in.step = Number(x, xp);
        else {
            // Only "source" is left at this point. The three names are compared exactly, including
            // case.
            in.source = Text(x, xp);
            if (in.source != "ramp" && in.source != "constant" && in.source != "queue")
                Refuse(xp, "unknown source \"" + in.source + "\"");
        }
    });
    return in;
}

SimDataOutputSpec LoadDataOutput(const json& j, const std::string& cp) {
    SimDataOutputSpec out;
    CheckKeys(j, cp, {"channel", "type"});
    Each(j, cp, [&](const std::string& k, const json& x, const std::string& xp) {
        if (k == "channel") out.channel = static_cast<int>(Int(x, xp, 0, 255));
        else out.type = static_cast<int>(Int(x, xp, 0, 8));
    });
    return out;
}

// A multi device's channel numbers name one channel each: the drive
// channels, the IO channels, the encoders' channels and the data channels do
// not overlap.
void CheckMultiChannels(const SimDeviceSpec& d, const std::string& path) {
    // Drive channels are implied by the axis count: with axes 4, channels 0 to 3 are taken before
    // any list is looked at.
    std::set<int> taken;
    for (int c = 0; c < d.axes; ++c) taken.insert(c);
    auto take = [&](int c, const std::string& key) {
        if (!taken.insert(c).second)
            Refuse(path + "." + key, "channel " + std::to_string(c) + " is already a channel of the device");
    };
    // Merging both lists into a set first makes a channel named in each of them count once. With
    // axes 2, inputs {2, 3} and outputs {3}, the set is {2, 3} and passes; a data input on channel
    // 1 would then be refused as a drive channel.
    std::set<int> io;  // an IO channel may carry inputs and outputs
    for (int c : d.inputs) io.insert(c);
    for (int c : d.outputs) io.insert(c);
    for (int c : io) take(c, "inputs");
    // An encoder's channels are answered ahead of the data outputs.
    for (const SimEncoderSpec& e : d.encoders)
        for (int c : {e.CountChannel(), e.PositionChannel(), e.PointChannel()}) take(c, "encoders");
    for (const SimDataInputSpec& in : d.data_inputs) take(in.channel, "data_inputs");
    for (const SimDataOutputSpec& out : d.data_outputs) take(out.channel, "data_outputs");
}

// Appends to the lists in d, so it expects a freshly made spec. References to other devices, such
// as the drive of a switch or an encoder, are checked for range only and not looked up.
void LoadDevice(const json& j, const std::string& path, SimDeviceSpec& d) {
    CheckKeys(j, path, {"type", "can_id", "bus", "unique", "status", "status_period_ms", "reply_delay_ms", "axes",
                        "positions", "apply_without_sync", "inputs", "outputs", "input_period_ms", "regs", "kind",
                        "z_index", "switches", "encoders", "data_inputs", "data_outputs"});
    // The type is read ahead of the loop because the branches for encoders and channels depend on
    // it, and in sorted order "encoders" and "inputs" come before "type". Testing contains first
    // matters too: operator[] on a const object must not be given an absent key.
    if (!j.contains("type")) Refuse(path + ".type", "missing");
    d.type = Text(j["type"], path + ".type");
    if (d.type != "servo" && d.type != "io" && d.type != "data" && d.type != "multi" && d.type != "regs")
        Refuse(path + ".type", "unknown device type \"" + d.type + "\"");
    if (!j.contains("can_id")) Refuse(path + ".can_id", "missing");
    Each(j, path, [&](const std::string& key, const json& v, const std::string& p) {
        if (key == "type") return;
        if (key == "can_id") d.can_id = static_cast<int>(Int(v, p, 1, 255));
        else if (key == "bus") d.bus = static_cast<int>(Int(v, p, 0, 31));
        else if (key == "unique") d.unique = static_cast<uint64_t>(Int(v, p, 1, 0xFFFFFFFFFFLL));
        else if (key == "status") d.status = static_cast<uint8_t>(Int(v, p, 0, 255));
        else if (key == "status_period_ms") d.status_period_ms = static_cast<int>(Int(v, p, 1, 100000));
        else if (key == "reply_delay_ms") d.reply_delay_ms = static_cast<int>(Int(v, p, 0, 100000));
        else if (key == "axes") d.axes = static_cast<int>(Int(v, p, 1, 64));
        else if (key == "apply_without_sync") d.apply_without_sync = static_cast<int>(Int(v, p, 0, 1));
        else if (key == "input_period_ms") d.input_period_ms = static_cast<int>(Int(v, p, 0, 100000));
        else if (key == "kind") d.kind = static_cast<int>(Int(v, p, 1, 12));
        else if (key == "z_index") d.z_index = Int(v, p, 1, int64_t{1} << 40);
        else if (key == "switches") {
            // Signed 48-bit limits apply to the threshold, from -140737488355328 to
            // 140737488355327; encoder values and positions use the same limits.
            Array(v, p);
            for (size_t i = 0; i < v.size(); ++i) {
                const std::string sp = At(p, i);
                SimSwitchSpec sw;
                CheckKeys(v[i], sp, {"channel", "pin", "drive", "drive_channel", "threshold"});
                Each(v[i], sp, [&](const std::string& k, const json& x, const std::string& xp) {
                    if (k == "channel") sw.channel = static_cast<int>(Int(x, xp, 0, 255));
                    else if (k == "pin") sw.pin = static_cast<int>(Int(x, xp, 0, 47));
                    else if (k == "drive") sw.drive = static_cast<int>(Int(x, xp, 1, 255));
                    else if (k == "drive_channel") sw.drive_channel = static_cast<int>(Int(x, xp, 0, 63));
                    else sw.threshold = Int(x, xp, -(int64_t{1} << 47), (int64_t{1} << 47) - 1);
                });
                d.switches.push_back(sw);
            }
        } else if (key == "encoders") {
            if (d.type != "data" && d.type != "multi") Refuse(p, "encoders belong to a data or multi device");
            Array(v, p);
            for (size_t i = 0; i < v.size(); ++i) {
                const std::string ep = At(p, i);
                SimEncoderSpec enc;
                CheckKeys(v[i], ep, {"index", "drive", "drive_channel", "scale", "value", "fifo", "period_ms", "target"});
                Each(v[i], ep, [&](const std::string& k, const json& x, const std::string& xp) {
                    if (k == "index") enc.index = static_cast<int>(Int(x, xp, 0, 3));
                    else if (k == "drive") enc.drive = static_cast<int>(Int(x, xp, 1, 255));
                    else if (k == "drive_channel") enc.drive_channel = static_cast<int>(Int(x, xp, 0, 63));
                    else if (k == "scale") enc.scale = Number(x, xp);
                    else if (k == "value") enc.value = Int(x, xp, -(int64_t{1} << 47), (int64_t{1} << 47) - 1);
                    else if (k == "fifo") enc.fifo = static_cast<int>(Int(x, xp, 1, 65535));
                    else if (k == "period_ms") enc.period_ms = static_cast<int>(Int(x, xp, 1, 100000));
                    else enc.target = static_cast<int>(Int(x, xp, 0, 8191));
                });
                // The comparison runs before the push, so an encoder never meets itself. With
                // indexes limited to 0 to 3, a device can hold at most four encoders. An encoder
                // without "index" takes part with its default index.
                for (const SimEncoderSpec& other : d.encoders)
                    if (other.index == enc.index) Refuse(ep + ".index", "a second encoder with this index");
                d.encoders.push_back(enc);
            }
        } else if (key == "positions") {
            Array(v, p);
            for (size_t i = 0; i < v.size(); ++i)
                d.positions.push_back(Int(v[i], At(p, i), -(int64_t{1} << 47), (int64_t{1} << 47) - 1));
        } else if (key == "regs") {
            // The keys are addresses rather than fixed names, so CheckKeys cannot be used and the
            // object test it would make is done here.
            if (!v.is_object()) Refuse(p, "an object is expected");
            Each(v, p, [&](const std::string& address, const json& value, const std::string& rp) {
                // Wrapping the key as a json text sends it through the hexadecimal branch of Int:
                // "0x10" becomes register 16, while a plain "16" is refused. The value may be a
                // number or a hexadecimal text.
                const int64_t a = Int(json(address), rp, 0, 0xFFFC);
                d.regs[static_cast<int>(a)] = static_cast<uint32_t>(Int(value, rp, 0, 0xFFFFFFFFLL));
            });
        } else if (key == "data_inputs" || key == "data_outputs" || d.type == "data") {
            // Only inputs, outputs, data_inputs and data_outputs get this far. For a data device
            // all four enter this branch, so that its "inputs" and "outputs" are read as data
            // channel objects; for other types those two fall through to the plain channel numbers
            // below.
            if (d.type != "data" && d.type != "multi") Refuse(p, "data channels belong to a data or multi device");
            // One spelling per type: a data device must use "inputs" and "outputs", while a multi
            // device needs the longer names because its short ones already mean IO channels.
            if (d.type == "data" && (key == "data_inputs" || key == "data_outputs"))
                Refuse(p, "a data device lists its data channels as inputs and outputs");
            Array(v, p);
            for (size_t i = 0; i < v.size(); ++i) {
                if (key == "inputs" || key == "data_inputs")
                    d.data_inputs.push_back(LoadDataInput(v[i], At(p, i)));
                else
                    d.data_outputs.push_back(LoadDataOutput(v[i], At(p, i)));
            }
        } else {
            Array(v, p);
            for (size_t i = 0; i < v.size(); ++i)
                (key == "inputs" ? d.inputs : d.outputs).push_back(static_cast<int>(Int(v[i], At(p, i), 0, 255)));
        }
    });
    // Has to wait until the loop is done, since the check compares the axis count with all the
    // channel lists.
    if (d.type == "multi") CheckMultiChannels(d, path);
}

// Only "kind" is required. It is kept as text without being compared with a list of names, unlike
// the type of a device.
void LoadFault(const json& j, const std::string& path, SimFaultSpec& f) {
    CheckKeys(j, path, {"kind", "card", "pair", "bus", "can_id", "processor", "value", "bytes", "identifier", "at_ms", "until_ms"});
    if (!j.contains("kind")) Refuse(path + ".kind", "missing");
    // The upper limit INT64_MAX / 1000 for at_ms and until_ms leaves room to multiply either by
    // 1000 without overflow. until_ms alone may also be -1.
    Each(j, path, [&](const std::string& key, const json& v, const std::string& p) {
        if (key == "kind") f.kind = Text(v, p);
        else if (key == "card") f.card = static_cast<int>(Int(v, p, 0, 7));
        else if (key == "pair") f.pair = static_cast<int>(Int(v, p, 0, 1));
        else if (key == "bus") f.bus = static_cast<int>(Int(v, p, 0, 31));
        else if (key == "can_id") f.can_id = static_cast<int>(Int(v, p, 1, 255));
        else if (key == "processor") f.processor = static_cast<int>(Int(v, p, 0, 1));
        else if (key == "value") f.value = Int(v, p, INT32_MIN, INT32_MAX);
        else if (key == "identifier") f.identifier = static_cast<uint32_t>(Int(v, p, 0, 0xFFFFFFFFLL));
        else if (key == "at_ms") f.at_ms = Int(v, p, 0, INT64_MAX / 1000);
        else if (key == "until_ms") f.until_ms = Int(v, p, -1, INT64_MAX / 1000);
        else {
            Array(v, p);
            // The count is tested before anything is appended; an empty array is accepted.
            if (v.size() > 8) Refuse(p, "at most 8 bytes");
            for (size_t i = 0; i < v.size(); ++i) f.bytes.push_back(static_cast<uint8_t>(Int(v[i], At(p, i), 0, 255)));
        }
    });
}

}  // namespace

// Built directly, without the loader's checks, so values changed here must be kept within the
// loader's ranges by hand. The control socket tests start from this scenario and use positions 1 0
// and 1 3, so look at them when changing the drive.
SimScenario SimDefaultScenario() {
    SimScenario s;
    s.cards.push_back(SimCardSpec{});
    SimDeviceSpec drive;
    drive.type = "servo";
    drive.can_id = 1;
    drive.bus = 0;
    drive.axes = 4;
    s.devices.push_back(drive);
    SimDeviceSpec io;
    io.type = "io";
    io.can_id = 10;
    io.bus = 0;
    io.inputs = {0};
    io.outputs = {1};
    s.devices.push_back(io);
    SimDeviceSpec data;
    data.type = "data";
    data.can_id = 20;
    data.bus = 1;
    // A data device holds its channels in data_inputs and data_outputs, the same fields the loader
    // fills from "inputs" and "outputs". The two channels here have different numbers, 0 and 1.
    SimDataInputSpec in;
    in.channel = 0;
    in.type = 4;
    in.period_ms = 10;
    in.source = "ramp";
    data.data_inputs.push_back(in);
    SimDataOutputSpec out;
    out.channel = 1;
    out.type = 3;
    data.data_outputs.push_back(out);
    s.devices.push_back(data);
    return s;
}

// Returns 1 on success and 0 with the reason in error. On failure scenario keeps its former
// content; on success error is not touched.
int LoadSimScenarioText(const std::string& text, SimScenario& scenario, std::string& error) {
    // Exactly 1048576 bytes still pass; one more is refused before the parser does any work.
    if (text.size() > 1024 * 1024) {
        error = "scenario: the file is larger than 1 MiB";
        return 0;
    }
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        // The parser's message names the line and column (or the number
        // that overflows a double).
        error = std::string("scenario: ") + e.what();
        return 0;
    }
    // Everything is loaded into this local, so a refusal halfway through the devices cannot leave
    // the caller with a mixture of old and new settings.
    SimScenario s;
    try {
        CheckKeys(root, "scenario", {"cards", "buses", "devices", "firmware", "faults"});
        if (root.contains("cards")) {
            const json& cards = Array(root["cards"], "cards");
            std::set<int> seen;
            for (size_t i = 0; i < cards.size(); ++i) {
                SimCardSpec card;
                LoadCard(cards[i], At("cards", i), card);
                // Cards that omit "index" all carry the same default, so two of them are refused
                // as duplicates.
                if (!seen.insert(card.index).second) Refuse(At("cards", i) + ".index", "card index given twice");
                s.cards.push_back(card);
            }
        } else {
            // Leaving "cards" out gives one default card, whereas an empty array gives none.
            s.cards.push_back(SimCardSpec{});
        }
        if (root.contains("buses")) {
            if (!root["buses"].is_object()) Refuse("buses", "an object is expected");
            Each(root["buses"], "buses", [&](const std::string& key, const json& v, const std::string& p) {
                // A bus may be keyed in decimal or hexadecimal, "31" or "0x1F". JSON keys are
                // always texts, and Int refuses decimal texts, so digits are converted first. The
                // limit of nine digits keeps the number far from overflow; a longer run of digits
                // goes to Int as text and is refused.
                const bool decimal = !key.empty() && key.size() < 10 && key.find_first_not_of("0123456789") == std::string::npos;
                const int bus = static_cast<int>(decimal ? Int(json(std::atoll(key.c_str())), p, 0, 31) : Int(json(key), p, 0, 31));
                // operator[] creates the bus entry on first use, so even an empty object adds the
                // bus to the map.
                LoadBus(v, p, s.buses[bus]);
            });
        }
        if (root.contains("devices")) {
            const json& devices = Array(root["devices"], "devices");
            for (size_t i = 0; i < devices.size(); ++i) {
                SimDeviceSpec d;
                LoadDevice(devices[i], At("devices", i), d);
                s.devices.push_back(d);
            }
        }
        if (root.contains("firmware")) {
            CheckKeys(root["firmware"], "firmware", {"accept", "new_version"});
            if (root["firmware"].contains("accept")) {
                const json& a = root["firmware"]["accept"];
                // Takes only JSON true or false, unlike "present" of a card, which is the number 0
                // or 1.
                if (!a.is_boolean()) Refuse("firmware.accept", "true or false is expected");
                s.firmware_accept = a.get<bool>() ? 1 : 0;
            }
            if (root["firmware"].contains("new_version"))
                s.firmware_new_version = static_cast<uint8_t>(Int(root["firmware"]["new_version"], "firmware.new_version", 0, 255));
        }
        if (root.contains("faults")) {
            const json& faults = Array(root["faults"], "faults");
            for (size_t i = 0; i < faults.size(); ++i) {
                SimFaultSpec f;
                LoadFault(faults[i], At("faults", i), f);
                s.faults.push_back(f);
            }
        }
    } catch (const ScenarioError& e) {
        error = "scenario: " + e.text;
        return 0;
    } catch (const json::exception& e) {
        // Catches what the json library itself throws while the tree is read, so that such an
        // error also ends in a return of 0.
        error = std::string("scenario: ") + e.what();
        return 0;
    }
    scenario = std::move(s);
    return 1;
}

// Adds only the reading; all checks on the content, and the handling of scenario and error, are
// those of LoadSimScenarioText.
int LoadSimScenarioFile(const std::string& path, SimScenario& scenario, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "scenario: cannot open " + path;
        return 0;
    }
    std::string text;
    char buffer[65536];
    // A short last read sets the fail state but still delivers bytes, which is why gcount is asked
    // as well. A file of 70000 bytes gives 65536, then 4464 with a failed read, then 0, which ends
    // the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        // Testing inside the loop bounds the memory used: the limit equals 16 full buffers, so a
        // huge file is given up at the 17th instead of being read to its end.
        if (text.size() > 1024 * 1024) {
            error = "scenario: the file is larger than 1 MiB";
            return 0;
        }
    }
    return LoadSimScenarioText(text, scenario, error);
}
