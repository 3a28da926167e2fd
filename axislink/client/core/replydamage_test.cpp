// Every reply the client reads, driven with damaged bytes from the scripted
// fake server: each truncation, byte flips at every offset, absurd int32
// values and non-finite doubles at every offset, seeded random mutations,
// extra bytes and the reply ids of other services. Each damaged reply must
// make its call give 0 or a result that fits what the caller asked, write
// nothing past the caller's buffers, and leave the link able to answer the
// next sound request. ZR_DAMAGE_SEED and ZR_DAMAGE_ROUNDS replay or lengthen
// the random part; a failure prints the service, the variant and its bytes.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <functional>
#include <future>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "axislink/client/core/fakeserver_testhelper.h"
#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "basekit/serialize/flatpack.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "protocol/record/filepathcontent.h"
#include "protocol/serverprotocol.h"
#include "testsupport/childprocess.h"

namespace {

using Client = CVovoziVuzodoverClient_Tcp;

// A caller's array of n elements followed by guard bytes: anything written
// past the n elements shows in Intact() (and to the sanitizer, which also
// sees reads past the whole block).
template <typename T>
class Guarded {
public:
    explicit Guarded(int n, unsigned char fill = 0x5A) : m_n(n), m_bytes(sizeof(T) * static_cast<size_t>(n) + kGuard) {
        std::memset(m_bytes.data(), fill, m_bytes.size());
        std::memset(m_bytes.data() + sizeof(T) * static_cast<size_t>(n), kPattern, kGuard);
    }
    T* Data() { return reinterpret_cast<T*>(m_bytes.data()); }
    T At(int i) const {
        T v;
        std::memcpy(&v, m_bytes.data() + sizeof(T) * static_cast<size_t>(i), sizeof(T));
        return v;
    }
    bool Intact() const {
        for (size_t i = sizeof(T) * static_cast<size_t>(m_n); i < m_bytes.size(); ++i)
            if (m_bytes[i] != kPattern) return false;
        return true;
    }

private:
    static constexpr size_t kGuard = 32;
    static constexpr unsigned char kPattern = 0xC3;
    int m_n;
    std::vector<unsigned char> m_bytes;
};

// What one call of a service left: its result, whether the caller's buffers
// are whole, whether an accepted result fits what was asked, and (for the
// sound reply) whether the outputs are the reply's values.
struct Outcome {
    int nResult = -1;
    bool bGuardsIntact = true;
    bool bConsistent = true;
    bool bSoundValues = true;
};

struct Service {
    const char* pName;
    EPulseMsg eRequest;
    FakeBytes sound;  // a sound reply payload
    std::function<Outcome(Client&)> call;
};

template <typename T>
FakeBytes BytesOf(std::initializer_list<T> values) {
    FakeBytes b;
    for (const T& v : values) FakeAppend<T>(b, v);
    return b;
}

FakeBytes Pack(const std::vector<std::tuple<int, int, FakeBytes>>& arrays) { return FakeFlatPack(arrays); }

FakeBytes ChannelRecords() {
    FakeBytes records;
    for (int i = 0; i < 2; ++i) {
        FakeAppend<double>(records, 10.5 + i);
        FakeAppend<unsigned long long>(records, 100 + i);
        FakeAppend<unsigned long long>(records, 200 + i);
    }
    return Pack({{24, 2, records}});
}

// One service of the table: a call whose outcome records fn's result and
// the checks over its outputs.
template <typename F>
std::function<Outcome(Client&)> Call(F fn) {
    return [fn](Client& c) {
        Outcome o;
        fn(c, o);
        return o;
    };
}

std::vector<Service> Services() {
    std::vector<Service> s;
    s.push_back({"GetThreadInsBufferRemainCount", EPulseMsg::GetThreadInsBufferRemainCount,
                 BytesOf<int32_t>({7, 1}), Call([](Client& c, Outcome& o) {
                     int left = -1, done = -1;
                     o.nResult = c.GetThreadInsBufferRemainCount(2, left, done);
                     o.bSoundValues = left == 7 && done == 1;
                 })});
    s.push_back({"PauseControlerThread", EPulseMsg::PauseResumeControlerThread, {},
                 Call([](Client& c, Outcome& o) { o.nResult = c.PauseControlerThread(1); })});
    s.push_back({"GetSingleAxisMaxVel", EPulseMsg::GetSingleAxisMaxVel, BytesOf<double>({2.5}),
                 Call([](Client& c, Outcome& o) {
                     double v = 0;
                     o.nResult = c.GetSingleAxisMaxVel(3, v);
                     o.bSoundValues = v == 2.5;
                 })});
    s.push_back({"GetCurIoInput", EPulseMsg::GetCurIoInput, FakeBytes{1}, Call([](Client& c, Outcome& o) {
                     int v = -1;
                     o.nResult = c.GetCurIoInput(4, v);
                     o.bConsistent = v >= -1 && v <= 255;
                     o.bSoundValues = v == 1;
                 })});
    s.push_back({"GetCurIoOutput", EPulseMsg::GetCurIoOutput, BytesOf<int32_t>({5}), Call([](Client& c, Outcome& o) {
                     int v = -1;
                     o.nResult = c.GetCurIoOutput(4, v);
                     o.bSoundValues = v == 5;
                 })});
    for (const bool logical : {false, true}) {
        s.push_back({logical ? "GetCurLogicalPos" : "GetCurOutputPos",
                     logical ? EPulseMsg::GetCurLogicalPos : EPulseMsg::GetCurOutputPos,
                     Pack({{8, 3, BytesOf<double>({1.0, 2.0, 3.0})}}), Call([logical](Client& c, Outcome& o) {
                         Guarded<double> pos(3);
                         int n = 3;
                         o.nResult = logical ? c.GetCurLogicalPos(pos.Data(), n) : c.GetCurOutputPos(pos.Data(), n);
                         o.bGuardsIntact = pos.Intact();
                         if (o.nResult == 1) {
                             o.bConsistent = n >= 0 && n <= 3;
                             for (int i = 0; o.bConsistent && i < n; ++i) o.bConsistent = std::isfinite(pos.At(i));
                         }
                         o.bSoundValues = n == 3 && pos.At(0) == 1.0 && pos.At(2) == 3.0;
                     })});
    }
    s.push_back({"GetControlServerSupportProperty", EPulseMsg::GetControlServerSupportProperty,
                 BytesOf<int32_t>({1, 64, 32, 16, 32, 32, kLocalRegCount, kGlobalRegCount, kMaxCanID, 500, 32}),
                 Call([](Client& c, Outcome& o) {
                     int v[11];
                     for (int& x : v) x = -7;
                     o.nResult = c.GetControlServerSupportProperty(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                                                   v[8], v[9], v[10]);
                     if (o.nResult == 1) {
                         o.bConsistent = v[0] == 1 && v[1] == 64 && v[2] == 32 && v[3] >= 0 && v[4] >= 0 &&
                                         v[5] == 32 && v[6] == kLocalRegCount && v[7] == kGlobalRegCount &&
                                         v[8] == kMaxCanID && v[9] >= 1 && v[10] == 32;
                     } else {
                         for (int x : v) o.bConsistent = o.bConsistent && x == -7;  // nothing given out
                     }
                     o.bSoundValues = v[3] == 16 && v[4] == 32 && v[9] == 500;
                 })});
    {
        FakeBytes r = BytesOf<int32_t>({9, 0});
        for (double d : {1.0, 2.0, 3.0, 4.0}) FakeAppend<double>(r, d);
        s.push_back({"GetCurInterpolationPosAndTime", EPulseMsg::GetCurInterpolationPosAndTime, r,
                     Call([](Client& c, Outcome& o) {
                         int line = -1;
                         double t[4] = {0, 0, 0, 0};
                         o.nResult = c.GetCurInterpolationPosAndTime(5, line, t[0], t[1], t[2], t[3]);
                         o.bSoundValues = line == 9 && t[0] == 1.0 && t[3] == 4.0;
                     })});
    }
    s.push_back({"GetControlerTimeTick", EPulseMsg::GetControlerTimeTick, BytesOf<long long>({123456789LL}),
                 Call([](Client& c, Outcome& o) {
                     long long t = 0;
                     o.nResult = c.GetControlerTimeTick(t);
                     o.bSoundValues = t == 123456789LL;
                 })});
    s.push_back({"BeAxisRun", EPulseMsg::BeAxisRun, BytesOf<int32_t>({1, 0}), Call([](Client& c, Outcome& o) {
                     int exist = -1, run = -1;
                     o.nResult = c.BeAxisRun(2, exist, run);
                     o.bSoundValues = exist == 1 && run == 0;
                 })});
    s.push_back({"ReadDeviceReg", EPulseMsg::ReadDeviceReg, FakeBytes{1, 0, 0, 0, 0xA0, 0xA1},
                 Call([](Client& c, Outcome& o) {
                     Guarded<unsigned char> data(2);
                     int ok = -1;
                     o.nResult = c.ReadDeviceReg(3, 0x10, data.Data(), 2, ok);
                     o.bGuardsIntact = data.Intact();
                     o.bSoundValues = ok == 1 && data.At(0) == 0xA0 && data.At(1) == 0xA1;
                 })});
    s.push_back({"WriteDeviceReg", EPulseMsg::WriteDeviceReg, BytesOf<int32_t>({1}), Call([](Client& c, Outcome& o) {
                     unsigned char data[3] = {1, 2, 3};
                     int ok = -1;
                     o.nResult = c.WriteDeviceReg(3, 0x10, data, 3, ok);
                     o.bSoundValues = ok == 1;
                 })});
    s.push_back({"ExecuteDeviceIns", EPulseMsg::ExecuteDeviceIns, BytesOf<int32_t>({1}),
                 Call([](Client& c, Outcome& o) {
                     int ok = -1;
                     o.nResult = c.ExecuteDeviceIns(3, 7, ok);
                     o.bSoundValues = ok == 1;
                 })});
    s.push_back({"CheckDeviceExist", EPulseMsg::CheckDeviceExist, BytesOf<int32_t>({1}),
                 Call([](Client& c, Outcome& o) {
                     int exist = -1;
                     o.nResult = c.CheckDeviceExist(3, exist);
                     o.bSoundValues = exist == 1;
                 })});
    s.push_back({"CheckDeviceNetIdelSendCount", EPulseMsg::CheckDeviceNetIdelSendCount, BytesOf<int32_t>({3}),
                 Call([](Client& c, Outcome& o) {
                     int count = -1;
                     o.nResult = c.CheckDeviceNetIdelSendCount(3, count);
                     o.bSoundValues = count == 3;
                 })});
    s.push_back({"GetInputChannelData", EPulseMsg::GetInputChannelData, ChannelRecords(),
                 Call([](Client& c, Outcome& o) {
                     Guarded<double> data(2);
                     Guarded<unsigned long long> global(2), local(2);
                     int n = -1;
                     o.nResult = c.GetInputChannelData(1, 2, n, data.Data(), global.Data(), local.Data());
                     o.bGuardsIntact = data.Intact() && global.Intact() && local.Intact();
                     if (o.nResult == 1) o.bConsistent = n >= 0 && n <= 2;
                     o.bSoundValues = n == 2 && data.At(1) == 11.5 && local.At(1) == 101 && global.At(1) == 201;
                 })});
    s.push_back({"GetAllControlerMapResource", EPulseMsg::GetAllControlerMapResource,
                 Pack({{20, 1, BytesOf<int32_t>({2, 1, 1, 1, 0})},
                       {4, 2, BytesOf<int32_t>({0, 1})},
                       {4, 1, BytesOf<int32_t>({7})},
                       {4, 1, BytesOf<int32_t>({8})},
                       {4, 1, BytesOf<int32_t>({9})},
                       {4, 0, {}}}),
                 Call([](Client& c, Outcome& o) {
                     const int capacity[5] = {3, 2, 2, 2, 2};
                     int count[5];
                     std::vector<Guarded<int>> lists;
                     for (int i = 0; i < 5; ++i) {
                         count[i] = capacity[i];
                         lists.emplace_back(capacity[i]);
                     }
                     o.nResult = c.GetAllControlerMapResource(count[0], lists[0].Data(), count[1], lists[1].Data(),
                                                              count[2], lists[2].Data(), count[3], lists[3].Data(),
                                                              count[4], lists[4].Data());
                     for (int i = 0; i < 5; ++i) {
                         o.bGuardsIntact = o.bGuardsIntact && lists[i].Intact();
                         o.bConsistent = o.bConsistent && count[i] >= 0 && count[i] <= capacity[i];
                     }
                     o.bSoundValues = count[0] == 2 && lists[0].At(1) == 1 && count[3] == 1 && lists[3].At(0) == 9 &&
                                      count[4] == 0;
                 })});
    s.push_back({"GetDataFromFifoObjectBatch", EPulseMsg::GetDataFromFifoObjectBatch,
                 Pack({{4, 1, BytesOf<int32_t>({2})}, {8, 2, BytesOf<double>({0.5, 1.5})}}),
                 Call([](Client& c, Outcome& o) {
                     Guarded<double> values(3);
                     double* p = values.Data();
                     int n = 3;
                     o.nResult = c.GetDataFromFifoObjectBatch(6, p, n);
                     o.bGuardsIntact = values.Intact() && p == values.Data();
                     o.bConsistent = n >= 0 && n <= 3;
                     o.bSoundValues = n == 2 && values.At(1) == 1.5;
                 })});
    s.push_back({"ReadControlerRegValWithRegIDList", EPulseMsg::ReadControlerRegValWithRegIDList,
                 FakeRegValues({4.0, 5.0}), Call([](Client& c, Outcome& o) {
                     Guarded<double> values(2);
                     int ids[2] = {1, 2};
                     o.nResult = c.ReadControlerRegValWithRegIDList(0, ids, 2, values.Data());
                     o.bGuardsIntact = values.Intact();
                     o.bSoundValues = values.At(0) == 4.0 && values.At(1) == 5.0;
                 })});
    s.push_back({"ReadControlerRegVal", EPulseMsg::ReadControlerRegVal, FakeRegValues({1.0, 2.0, 3.0}),
                 Call([](Client& c, Outcome& o) {
                     Guarded<double> values(3);
                     o.nResult = c.ReadControlerRegVal(-1, 10, 12, values.Data());
                     o.bGuardsIntact = values.Intact();
                     o.bSoundValues = values.At(0) == 1.0 && values.At(2) == 3.0;
                 })});
    {
        // inputs 0..2 and outputs 5..6, values and flags of both
        FakeBytes r = BytesOf<int32_t>({3, 2});
        for (unsigned char b : {1, 0, 1, 1, 1, 1, 0, 1, 1, 1}) r.push_back(b);
        s.push_back({"GetCurIoStatusRange", EPulseMsg::GetCurIoStatusRange, r, Call([](Client& c, Outcome& o) {
                         Guarded<BYTE> in(3, 9), out(2, 9), inExist(3, 9), outExist(2, 9);
                         o.nResult =
                             c.GetCurIoStatusRange(in.Data(), out.Data(), 0, 2, 5, 6, inExist.Data(), outExist.Data());
                         o.bGuardsIntact = in.Intact() && out.Intact() && inExist.Intact() && outExist.Intact();
                         o.bSoundValues = in.At(0) == 1 && in.At(1) == 0 && inExist.At(2) == 1 && out.At(0) == 0 &&
                                          outExist.At(1) == 1;
                     })});
    }
    return s;
}

unsigned DamageSeed() {
    const char* env = std::getenv("ZR_DAMAGE_SEED");
    return env ? static_cast<unsigned>(std::strtoul(env, nullptr, 0)) : 20270101u;
}
int DamageRounds() {
    const char* env = std::getenv("ZR_DAMAGE_ROUNDS");
    return env ? std::atoi(env) : 200;
}

std::string Hex(const FakeBytes& b) {
    std::string s;
    char two[4];
    for (unsigned char c : b) {
        std::snprintf(two, sizeof two, "%02x", c);
        s += two;
    }
    return s;
}

struct Variant {
    std::string what;
    int nMsg;
    FakeBytes data;
    bool bForeign = false;  // the sound bytes under another reply's id
};

template <typename T>
void Put(FakeBytes& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof(T));
}

// The damaged forms of a sound reply of id nMsg (see the head of the file).
std::vector<Variant> Damage(int nMsg, const FakeBytes& sound, const std::vector<int>& otherIds, std::mt19937& rng) {
    std::vector<Variant> v;
    for (size_t k = 0; k < sound.size(); ++k)
        v.push_back({"cut to " + std::to_string(k), nMsg, FakeBytes(sound.begin(), sound.begin() + k)});
    {
        FakeBytes one = sound, eight = sound;
        one.push_back(0);
        for (int i = 0; i < 8; ++i) eight.push_back(static_cast<unsigned char>(rng()));
        v.push_back({"one byte more", nMsg, one});
        v.push_back({"eight bytes more", nMsg, eight});
    }
    for (size_t at = 0; at < sound.size(); ++at) {
        const unsigned randomMask = 1u + static_cast<unsigned>(rng() % 255u);
        for (unsigned mask : {0x01u, 0x80u, 0xFFu, randomMask}) {
            FakeBytes b = sound;
            b[at] ^= static_cast<unsigned char>(mask);
            v.push_back({"flip " + std::to_string(mask) + " at " + std::to_string(at), nMsg, b});
        }
    }
    for (size_t at = 0; at + 4 <= sound.size(); ++at) {
        for (int32_t value : {INT_MAX, INT_MIN, -1, 0x40000000}) {
            FakeBytes b = sound;
            Put(b, at, value);
            v.push_back({"int32 " + std::to_string(value) + " at " + std::to_string(at), nMsg, b});
        }
    }
    for (size_t at = 0; at + 8 <= sound.size(); ++at) {
        for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
            FakeBytes b = sound;
            Put(b, at, value);
            v.push_back({"double " + std::to_string(value) + " at " + std::to_string(at), nMsg, b});
        }
    }
    for (int round = 0; round < DamageRounds(); ++round) {
        FakeBytes b = sound;
        if (b.empty() || rng() % 4 == 0) {
            b.resize(rng() % 64);
            for (auto& c : b) c = static_cast<unsigned char>(rng());
        } else {
            const int changes = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < changes; ++i) b[rng() % b.size()] = static_cast<unsigned char>(rng());
        }
        v.push_back({"random round " + std::to_string(round), nMsg, b});
    }
    for (int id : otherIds)
        if (id != nMsg) v.push_back({"reply id " + std::to_string(id), id, sound, true});
    return v;
}

class ReplyDamage : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
        // Every damaged reply is answered; a call that still waits has lost
        // it. The bound is far above any answer's time on a loaded machine.
        client.SetRequestTimeOutForTest(10000);
        ASSERT_EQ(FakeConnect(client, server), 1);
    }
    void TearDown() override { SetMessageBoxCapture(false); }
    CFakePulseHost server;
    Client client;
};

}  // namespace

TEST_F(ReplyDamage, EveryServiceRefusesOrFitsADamagedReplyAndTheNextSoundRequestWorks) {
    const unsigned seed = DamageSeed();
    std::mt19937 rng(seed);
    const std::vector<Service> services = Services();
    std::vector<int> ids = {1, 30, 65, 67, 0, 1000};
    for (const Service& s : services) ids.push_back(MsgId(MessageRow(s.eRequest).eReply));
    for (const Service& s : services) {
        const int reply = MsgId(MessageRow(s.eRequest).eReply);
        auto answerWith = [&](int nMsg, const FakeBytes& data) {
            server.Answer(s.eRequest, [nMsg, data](const FakeBytes&) { return FakeReply{nMsg, data}; });
        };
        answerWith(reply, s.sound);
        {
            const Outcome o = s.call(client);
            ASSERT_EQ(o.nResult, 1) << s.pName << ": the sound reply";
            ASSERT_TRUE(o.bSoundValues && o.bGuardsIntact) << s.pName << ": the sound reply's values";
        }
        int failures = 0;
        for (const Variant& v : Damage(reply, s.sound, ids, rng)) {
            answerWith(v.nMsg, v.data);
            const Outcome o = s.call(client);
            answerWith(reply, s.sound);
            const Outcome next = s.call(client);
            // A reply under another id answers another request: never a success.
            const bool fine = (o.nResult == 0 || (o.nResult == 1 && !v.bForeign)) && o.bGuardsIntact &&
                              (o.nResult == 0 || o.bConsistent) && next.nResult == 1 && next.bSoundValues;
            if (!fine) {
                ADD_FAILURE() << s.pName << ", " << v.what << " (seed " << seed << "): reply " << v.nMsg << " {"
                              << Hex(v.data) << "} gave " << o.nResult << (o.bGuardsIntact ? "" : ", wrote past the buffer")
                              << (o.bConsistent ? "" : ", outputs beyond the asked") << "; the next sound request gave "
                              << next.nResult;
                if (++failures == 5) break;
            }
        }
        TakeCapturedMessageBoxes();
    }
    EXPECT_TRUE(client.BeConnect());
}

namespace {
// An error record {thread, pointer, flat length n, text bytes, code, flag,
// n flat bytes, the text and its zero}.
FakeBytes ErrorRecordWith(const std::u16string& text, int nFlat) {
    FakeBytes r(32, 0);
    const int32_t thread = 3, bytes = static_cast<int32_t>(2 * text.size() + 2), code = 12;
    const long long pointer = 77;
    std::memcpy(r.data(), &thread, 4);
    std::memcpy(r.data() + 8, &pointer, 8);
    std::memcpy(r.data() + 16, &nFlat, 4);
    std::memcpy(r.data() + 20, &bytes, 4);
    std::memcpy(r.data() + 24, &code, 4);
    for (int i = 0; i < nFlat; ++i) r.push_back(static_cast<unsigned char>(0x40 + i));
    for (char16_t c : text) FakeAppend<char16_t>(r, c);
    FakeAppend<char16_t>(r, 0);
    return r;
}

// The test's own reading of a well-formed record: header, flat record and
// text fill the payload, the text ends in its zero unit.
bool RecordIsWhole(const FakeBytes& r) {
    if (r.size() < 32) return false;
    int32_t n = 0, bytes = 0;
    std::memcpy(&n, r.data() + 16, 4);
    std::memcpy(&bytes, r.data() + 20, 4);
    if (n < 0 || bytes < 2 || bytes % 2 || 32LL + n + bytes != static_cast<long long>(r.size())) return false;
    return r[r.size() - 1] == 0 && r[r.size() - 2] == 0;
}

// Whether an image loads, as the client loads it, into a list whose every
// file ends in the zero byte its reader looks for.
bool FileListIsWhole(const FakeBytes& image) {
    CFilePathContentStruct list;
    CBuffer blob;
    blob.SetBuffer(image.data(), image.size());
    try {
        list.LoadAllClassParameterFromHashOptInMem(blob);
    } catch (...) {
        return false;
    }
    if (list.m_cContentList.GetSize() == 0) return false;
    for (int i = 0; i < list.m_cContentList.GetSize(); ++i) {
        const CBuffer& c = list.m_cContentList[i].m_cFileContentBuffer;
        if (c.GetLogicalBufferSize64() == 0 || c.GetBuffer()[c.GetLogicalBufferSize64() - 1] != 0) return false;
    }
    return true;
}

// Reads every file the client hands out now; the number handed out.
int ReadHandedFiles(Client& client) {
    int files = 0;
    WCHAR* path = nullptr;
    void* content = nullptr;
    while (client.GetErrorDumpFileInfo(path, content) == 1) {
        ++files;
        // Both are read as their callers read them: up to their zero.
        EXPECT_NE(path, nullptr);
        EXPECT_NE(content, nullptr);
        if (path) (void)std::u16string(path).size();
        if (content) (void)std::strlen(static_cast<const char*>(content));
    }
    return files;
}
}  // namespace

// The pushes read on the link's thread (67 error records, 66 file lists, 76
// trace records), handed straight to the client's push handler: a damaged
// push is dropped with the state before it kept, or taken whole.
TEST(PushDamage, ErrorRecordsAreTakenOnlyWhenWholeAndTheirTextStaysInside) {
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    const unsigned seed = DamageSeed();
    std::mt19937 rng(seed);
    const FakeBytes sound = ErrorRecordWith(u"线程 3 出错", 5);
    int failures = 0;
    for (const Variant& v : Damage(67, sound, {}, rng)) {
        client.OnServerPush(67, sound.data(), static_cast<int>(sound.size()));
        client.OnServerPush(67, v.data.empty() ? nullptr : v.data.data(), static_cast<int>(v.data.size()));
        const FakeBytes held = client.GetErrorRecordCopy();
        const bool taken = held == v.data && held != sound;
        int thread = 0, len = 0, code = 0;
        long long pointer = 0;
        WCHAR* text = nullptr;
        const int got = client.GetError(thread, pointer, text, len, code);
        const size_t units = got == 1 && text ? std::u16string(text).size() : 0;
        const bool fine = (taken ? RecordIsWhole(v.data) : held == sound) && got == 1 &&
                          2 * units + 2 <= static_cast<size_t>(len) && len <= static_cast<int>(held.size()) - 32;
        if (!fine) {
            ADD_FAILURE() << "error record, " << v.what << " (seed " << seed << ") {" << Hex(v.data) << "}: "
                          << (taken ? "taken" : "dropped") << ", GetError " << got << ", text bytes " << len;
            if (++failures == 5) break;
        }
    }
}

TEST(PushDamage, FileListsAreTakenOnlyWhenEveryFileEndsInItsZero) {
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    client.m_nDumpListWaitMs = 0;
    ASSERT_EQ(client.SetLocalErrorMsg(u"pending"), 1);
    const unsigned seed = DamageSeed();
    std::mt19937 rng(seed);
    const FakeBytes sound = FakeFileList({{u"/srv/Controler_0/MainDlgInfo.log", "status"}, {u"/srv/t.log", "ab"}});
    std::vector<Variant> variants = Damage(66, sound, {}, rng);
    // Whole images whose files lack the zero their readers look for.
    variants.push_back({"a file without its zero", 66, FakeFileList({{u"/srv/a.log", "status"}}, false)});
    variants.push_back({"a second file without its zero", 66,
                        FakeFileList({{u"/srv/a.log", std::string("ok\0", 3)}, {u"/srv/b.log", "xyz"}}, false)});
    variants.push_back({"an empty file", 66, FakeFileList({{u"/srv/a.log", ""}}, false)});
    int failures = 0;
    for (const Variant& v : variants) {
        client.OnServerPush(66, sound.data(), static_cast<int>(sound.size()));
        ASSERT_EQ(ReadHandedFiles(client), 2);
        client.OnServerPush(66, v.data.empty() ? nullptr : v.data.data(), static_cast<int>(v.data.size()));
        const int handed = ReadHandedFiles(client);
        if (handed > 0 && !FileListIsWhole(v.data)) {
            ADD_FAILURE() << "file list, " << v.what << " (seed " << seed << ") {" << Hex(v.data) << "}: " << handed
                          << " files handed out of a list whose files do not all end in a zero byte";
            if (++failures == 5) break;
        }
    }
}

TEST(PushDamage, TraceRecordsAreWalkedWithinThePayload) {
    Client client;
    const unsigned seed = DamageSeed();
    std::mt19937 rng(seed);
    const FakeBytes sound = FakeStatusTraceRecords();
    for (const Variant& v : Damage(76, sound, {}, rng)) {
        const int before = client.GetStatusTraceLineCount();
        client.OnServerPush(76, v.data.empty() ? nullptr : v.data.data(), static_cast<int>(v.data.size()));
        const int lines = client.GetStatusTraceLineCount() - before;
        EXPECT_LE(lines, static_cast<int>(v.data.size() / 8)) << v.what << " {" << Hex(v.data) << "}";
    }
    // Records at the edges of the payload: a record is logged only when the
    // whole of it lies inside; the walk ends at the first one that does not.
    const auto record = [](int32_t size, int32_t kind, size_t bytes) {
        FakeBytes r(bytes, 0);
        std::memcpy(r.data(), &size, 4);
        std::memcpy(r.data() + 4, &kind, 4);
        return r;
    };
    const auto join = [](FakeBytes a, const FakeBytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* what;
        FakeBytes data;
        int nLines;
    } edges[] = {
        {"kind 1 filling the payload", record(8, 1, 8), 1},
        {"kind 1 one byte past the payload", record(9, 1, 8), 0},
        {"kind 0 filling the payload", join(record(40, 0, 32), FakeBytes(8, 0)), 1},
        {"kind 0 one byte past the payload", join(record(41, 0, 32), FakeBytes(8, 0)), 0},
        {"a sound record, then one a byte past the end", join(record(8, 1, 8), record(9, 1, 8)), 1},
        {"a sound record, then a tail shorter than a header", join(record(8, 1, 8), FakeBytes(5, 0)), 1},
    };
    for (const auto& e : edges) {
        const int at = client.GetStatusTraceLineCount();
        client.OnServerPush(76, e.data.data(), static_cast<int>(e.data.size()));
        EXPECT_EQ(client.GetStatusTraceLineCount() - at, e.nLines) << e.what;
    }
    // ids the server never pushes are dropped
    const int before = client.GetStatusTraceLineCount();
    client.OnServerPush(99, sound.data(), static_cast<int>(sound.size()));
    EXPECT_EQ(client.GetStatusTraceLineCount(), before);
    EXPECT_EQ(client.IsErrorPending(), 0);
}


// The handshake reply (1) damaged as the replies above: a connect either
// fails with the link closed or is the connection to the server's true
// shape, and the next connect to a sound server works. Thread counts beyond
// what the client addresses are refused: with one above every alias the
// client can draw, RemapThreadID used to draw for ever.
TEST_F(ReplyDamage, DamagedHandshakesFailWithTheLinkClosedAndAbsurdThreadCountsAreRefused) {
    client.CloseConnect();
    ASSERT_TRUE(zrtest::WaitUntil([&] { return !client.BeConnect(); }, 5000));
    const unsigned seed = DamageSeed();
    std::mt19937 rng(seed);
    const FakeReply sound = FakeHandshakeReply(FakeShape());
    int failures = 0;
    for (const Variant& v : Damage(sound.nMsg, sound.data, {0, 2, 30}, rng)) {
        server.Answer(EPulseMsg::Handshake, [&v](const FakeBytes&) { return FakeReply{v.nMsg, v.data}; });
        std::u16string err;
        const int r = FakeConnect(client, server, &err);
        int axes = 0, physic = 0, threads = 0;
        Client::GetProcessShape(axes, physic, threads);
        const bool fine = r == 1 ? !v.bForeign && client.BeConnect() && client.GetServerThreadCount() == 32 && threads == 32
                                 : !client.BeConnect();
        if (r == 1) client.CloseConnect();
        ASSERT_TRUE(zrtest::WaitUntil([&] { return !client.BeConnect(); }, 5000));
        if (!fine) {
            ADD_FAILURE() << "handshake, " << v.what << " (seed " << seed << "): reply " << v.nMsg << " {" << Hex(v.data)
                          << "} gave " << r << " with " << client.GetServerThreadCount() << " threads";
            if (++failures == 5) break;
        }
    }
    TakeCapturedMessageBoxes();
    // servers whose capability reply agrees with the thread count
    for (int32_t threads : {0, -1, INT_MIN, kClientMaxServerThreads + 1, 0x7FFFFFFE, INT_MAX}) {
        FakeShape shape;
        shape.nThreads = threads;
        CFakePulseHost absurd(shape);
        std::u16string err;
        EXPECT_EQ(FakeConnect(client, absurd, &err), 0) << threads << " threads";
        EXPECT_EQ(err, u"不明原因错误") << threads << " threads";
        EXPECT_FALSE(client.BeConnect());
    }
    server.Answer(EPulseMsg::Handshake, [](const FakeBytes&) { return FakeHandshakeReply(FakeShape()); });
    ASSERT_EQ(FakeConnect(client, server), 1);
    int left = 0, done = 0;
    server.Answer(EPulseMsg::GetThreadInsBufferRemainCount,
                  [](const FakeBytes&) { return FakeReplyTo(EPulseMsg::GetThreadInsBufferRemainCount, BytesOf<int32_t>({0, 1})); });
    EXPECT_EQ(client.GetThreadInsBufferRemainCount(31, left, done), 1);
    EXPECT_EQ(done, 1);
}

// The capability reply's axis counts become the process-wide shape at the
// process's first connect, and the logical count sizes the builders' and the
// math pack's per-axis arrays: a count above what one position reply can
// carry (kClientMaxAxisCount) made them allocate gigabytes. Such a reply is
// refused as an absurd thread count is, and a count at the ceiling is taken.
// Other tests of this program connect first, so the check runs in a child of
// the program that has never connected.
TEST(CapabilityDamage, AxisCountsAboveWhatAReplyCanCarryAreRefusedAtTheFirstConnect) {
    const pid_t child = zrtest::SpawnSelf("CapabilityDamageChild.*", {"ZR_CAPABILITY_CHILD=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

TEST(CapabilityDamageChild, FirstConnectsToServersOfAbsurdAxisCounts) {
    if (!std::getenv("ZR_CAPABILITY_CHILD"))
        GTEST_SKIP() << "runs as the child of CapabilityDamage.AxisCountsAboveWhatAReplyCanCarryAreRefusedAtTheFirstConnect";
    SetMessageBoxCapture(true);
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    const struct {
        int32_t nLogical, nPhysic;
    } absurd[] = {{kClientMaxAxisCount + 1, 16}, {0x40000000, 16}, {INT_MAX, 16},
                  {32, kClientMaxAxisCount + 1}, {32, INT_MAX}, {INT_MAX, INT_MAX}};
    for (const auto& a : absurd) {
        SCOPED_TRACE(testing::Message() << a.nLogical << " logical, " << a.nPhysic << " physical axes");
        FakeShape shape;
        shape.nLogicalAxes = a.nLogical;
        shape.nPhysicAxes = a.nPhysic;
        CFakePulseHost server(shape);
        std::u16string err;
        EXPECT_EQ(FakeConnect(client, server, &err), 0);
        EXPECT_EQ(err, u"不明原因错误");
        EXPECT_FALSE(client.BeConnect());
        int axes = 0, physic = 0, threads = 0;
        Client::GetProcessShape(axes, physic, threads);
        EXPECT_EQ(axes, -1);  // nothing taken
        EXPECT_EQ(physic, 0);
        EXPECT_EQ(threads, 0);
    }
    FakeShape ceiling;
    ceiling.nLogicalAxes = kClientMaxAxisCount;
    ceiling.nPhysicAxes = kClientMaxAxisCount;
    CFakePulseHost server(ceiling);
    ASSERT_EQ(FakeConnect(client, server), 1);
    int axes = 0, physic = 0, threads = 0;
    Client::GetProcessShape(axes, physic, threads);
    EXPECT_EQ(axes, kClientMaxAxisCount);
    EXPECT_EQ(physic, kClientMaxAxisCount);
    EXPECT_EQ(threads, 32);
    // The ceiling is exact: the positions of all its axes come in one frame.
    server.Answer(EPulseMsg::GetCurLogicalPos, [](const FakeBytes& asked) {
        int32_t n = 0;
        std::memcpy(&n, asked.data(), 4);
        return FakeReplyTo(EPulseMsg::GetCurLogicalPos, Pack({{8, n, FakeBytes(8 * static_cast<size_t>(n), 0)}}));
    });
    std::vector<double> pos(static_cast<size_t>(kClientMaxAxisCount), -1.0);
    int n = kClientMaxAxisCount;
    EXPECT_EQ(client.GetCurLogicalPos(pos.data(), n), 1);
    EXPECT_EQ(n, kClientMaxAxisCount);
    EXPECT_EQ(pos.back(), 0.0);
    TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
}

// Request 64, asked once by each client object: a damaged reply 65 or 67
// leaves no error pending or a whole record, and the link goes on.
TEST(GetErrorDamage, ADamagedAnswerLeavesNoRecordOrAWholeOne) {
    SetMessageBoxCapture(true);
    CFakePulseHost server;
    server.Answer(EPulseMsg::GetThreadInsBufferRemainCount, [](const FakeBytes&) {
        return FakeReplyTo(EPulseMsg::GetThreadInsBufferRemainCount, BytesOf<int32_t>({0, 1}));
    });
    const unsigned seed = DamageSeed();
    std::mt19937 rng(seed);
    const FakeBytes record = ErrorRecordWith(u"轴 2 超限", 3);
    // Each variant costs a client object and its connect: a seeded share of
    // them (the record's reading is swept whole by PushDamage).
    std::vector<Variant> variants = Damage(67, record, {65, 63}, rng);
    std::shuffle(variants.begin(), variants.end(), rng);
    variants.resize(std::min<size_t>(variants.size(), static_cast<size_t>(DamageRounds() / 2)));
    variants.push_back({"65 with a payload", 65, FakeBytes(4, 1)});
    variants.push_back({"67 cut to its header", 67, FakeBytes(record.begin(), record.begin() + 32)});
    int failures = 0;
    for (const Variant& v : variants) {
        server.Answer(EPulseMsg::GetError, [&v](const FakeBytes&) { return FakeReply{v.nMsg, v.data}; });
        Client client;
        client.OpenCloseErrorMsgAutoAssert(0);
        ASSERT_EQ(FakeConnect(client, server), 1);
        int thread = 0, len = 0, code = 0, left = -1, done = -1;
        long long pointer = 0;
        WCHAR* text = nullptr;
        const int got = client.GetError(thread, pointer, text, len, code);
        const FakeBytes held = client.GetErrorRecordCopy();
        const size_t units = got == 1 && text ? std::u16string(text).size() : 0;
        const bool fine = (got == 0 ? held.empty() : RecordIsWhole(held) && 2 * units + 2 <= static_cast<size_t>(len)) &&
                          client.GetThreadInsBufferRemainCount(0, left, done) == 1 && done == 1;
        if (!fine) {
            ADD_FAILURE() << "reply to 64, " << v.what << " (seed " << seed << "): " << v.nMsg << " {" << Hex(v.data)
                          << "} gave " << got;
            if (++failures == 5) break;
        }
    }
    SetMessageBoxCapture(false);
}

namespace {
// A loopback relay between the client and the fake server that damages the
// server's byte stream once: from a given offset of what it passed to the
// client it flips one byte, or it passes the bytes before that offset and
// then cuts both links (a frame cut mid-way).
class CDamagingRelay {
public:
    ~CDamagingRelay() { Stop(); }
    int Port() const { return m_listener.Port(); }
    // Accepts the client (bounded) and joins it to the server at nServerPort.
    bool Join(int nServerPort) {
        Stop();
        const int c = m_listener.Accept(5000);
        if (c < 0) return false;
        const int s = nettest::ConnectRaw(nServerPort);
        if (s < 0) {
            ::close(c);
            return false;
        }
        m_client = c;
        m_server = s;
        m_bStop = false;
        m_pump = std::thread([this] { Pump(); });
        return true;
    }
    // The bytes passed from the server to the client so far.
    long long Passed() const { return m_nPassed.load(); }
    // Damages the byte at offset at of the server's stream: mask 0 cuts there.
    void Arm(long long at, unsigned char mask) {
        m_nMask = mask;  // before the offset: the pump reads the offset first
        m_nArmedAt = at;
    }
    // Passes the server's stream slowly: a pause of ms after every bytes
    // bytes (0: at full speed).
    void Pace(int bytes, int ms) {
        m_nPaceMs = ms;
        m_nPaceBytes = bytes;
    }
    // The pauses the pacing has made so far.
    int Pauses() const { return m_nPauses.load(); }
    void Stop() {
        m_bStop = true;
        if (m_pump.joinable()) m_pump.join();
        for (int* fd : {&m_client, &m_server}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        m_nArmedAt = -1;
    }

private:
    void Pump() {
        unsigned char buf[4096];
        while (!m_bStop) {
            pollfd fds[2] = {{m_client, POLLIN, 0}, {m_server, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0) continue;
            if (fds[0].revents) {
                const ssize_t n = ::recv(m_client, buf, sizeof buf, 0);
                if (n <= 0 || !nettest::WriteAll(m_server, buf, static_cast<size_t>(n))) break;
            }
            if (fds[1].revents) {
                ssize_t n = ::recv(m_server, buf, sizeof buf, 0);
                if (n <= 0) break;
                const long long from = m_nPassed.load(), at = m_nArmedAt.load();
                bool cut = false;
                if (at >= from && at < from + n) {
                    if (m_nMask == 0) {
                        n = static_cast<ssize_t>(at - from);
                        cut = true;
                    } else {
                        buf[at - from] ^= m_nMask;
                    }
                }
                // Counted before they are written: once the client has read
                // them, Passed() includes them.
                m_nPassed += n;
                if (!nettest::WriteAll(m_client, buf, static_cast<size_t>(n))) break;
                if (cut) break;
                if (const int pace = m_nPaceBytes.load(); pace > 0 && (m_nPaced += n) >= pace) {
                    m_nPaced = 0;
                    ++m_nPauses;
                    std::this_thread::sleep_for(std::chrono::milliseconds(m_nPaceMs.load()));
                }
            }
        }
        ::shutdown(m_client, SHUT_RDWR);
        ::shutdown(m_server, SHUT_RDWR);
    }

    nettest::Listener m_listener;
    int m_client = -1, m_server = -1;
    std::atomic<bool> m_bStop{false};
    std::atomic<long long> m_nPassed{0};
    std::atomic<long long> m_nArmedAt{-1};
    std::atomic<unsigned char> m_nMask{0};
    std::atomic<int> m_nPaceBytes{0}, m_nPaceMs{0}, m_nPauses{0};
    long long m_nPaced = 0;  // the pump's own
    std::thread m_pump;
};

// Connects client (its base port the relay's) to server through relay.
bool ConnectThrough(CDamagingRelay& relay, Client& client, CFakePulseHost& server) {
    auto result = std::async(std::launch::async, [&] { return client.ConnectControlServer(u"127.0.0.1", 0, nullptr); });
    auto joined = std::async(std::launch::async, [&] { return relay.Join(server.Port()); });
    server.AcceptOne();
    return joined.get() && result.get() == 1;
}
}  // namespace

// The server's stream damaged below the replies: every byte of a reply's
// frame flipped, and the frame cut after each of its bytes (a reply whose
// queue id is flipped answers a request never asked). The call gives 0 or a
// fitting result within its bound, writes nothing past the caller's buffer,
// and the client connects again and is answered.
TEST(StreamDamage, EveryByteOfAReplyFrameFlippedOrCutLeavesTheCallBoundedAndAReconnectWorks) {
    SetMessageBoxCapture(true);
    CFakePulseHost server;
    server.Answer(EPulseMsg::GetCurOutputPos, [](const FakeBytes&) {
        return FakeReplyTo(EPulseMsg::GetCurOutputPos, Pack({{8, 3, BytesOf<double>({1.0, 2.0, 3.0})}}));
    });
    CDamagingRelay relay;
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    // The sound calls wait as long as a loaded machine may need; a damaged
    // call's short bound only ends the wait for a frame that never completes.
    const int soundBoundMs = 10000, damagedBoundMs = 300;
    int bound = soundBoundMs;
    client.SetRequestTimeOutForTest(bound);
    client.SetServerBasePortForTest(relay.Port());
    // A connect is a sound call too: its handshake replies get the sound bound.
    auto connect = [&] {
        client.SetRequestTimeOutForTest(soundBoundMs);
        const bool ok = ConnectThrough(relay, client, server);
        client.SetRequestTimeOutForTest(bound);
        return ok;
    };
    auto positions = [&](Outcome& o) {
        Guarded<double> pos(3);
        int n = 3;
        o.nResult = client.GetCurOutputPos(pos.Data(), n);
        o.bGuardsIntact = pos.Intact();
        o.bConsistent = o.nResult != 1 || (n >= 0 && n <= 3 && std::isfinite(pos.At(0)));
        o.bSoundValues = o.nResult == 1 && n == 3 && pos.At(2) == 3.0;
    };
    ASSERT_TRUE(connect());
    const long long before = relay.Passed();
    Outcome sound;
    positions(sound);
    ASSERT_TRUE(sound.bSoundValues);
    const long long frame = relay.Passed() - before;
    ASSERT_GT(frame, 0);
    bound = damagedBoundMs;
    client.SetRequestTimeOutForTest(bound);
    std::mt19937 rng(DamageSeed());
    int failures = 0;
    for (long long k = 0; k < frame; ++k) {
        const unsigned char randomMask = static_cast<unsigned char>(1 + rng() % 255);
        for (unsigned char mask : {static_cast<unsigned char>(0), static_cast<unsigned char>(0xFF), randomMask}) {
            if (!client.BeConnect()) {
                ASSERT_TRUE(connect()) << "reconnect before byte " << k;
            }
            relay.Arm(relay.Passed() + k, mask);
            Outcome o;
            positions(o);
            relay.Stop();
            ASSERT_TRUE(zrtest::WaitUntil([&] { return !client.BeConnect(); }, 5000));
            if (!(o.nResult == 0 || o.nResult == 1) || !o.bGuardsIntact || !o.bConsistent) {
                ADD_FAILURE() << "frame byte " << k << " of " << frame << (mask ? " flipped by " : " cut")
                              << (mask ? std::to_string(mask) : std::string()) << ": gave " << o.nResult;
                if (++failures == 5) break;
            }
        }
    }
    bound = soundBoundMs;
    ASSERT_TRUE(connect());
    Outcome last;
    positions(last);
    EXPECT_TRUE(last.bSoundValues);
    SetMessageBoxCapture(false);
}

// A reply frame whose length field the relay enlarged leaves the client in
// the middle of a frame whose rest never comes. Each call used to end at its
// bound with 0 while the link stayed up for good, so the application never
// learned it had to connect again. Now the client closes a link that makes
// no progress inside a frame for the stall bound: the lost link is stored as
// any other, and the next connect works. A link idle between frames, and a
// large reply that arrives slowly in pieces for longer than the bound, stay.
TEST(StreamDamage, ALinkStalledInsideAFrameIsClosedAsLostAndIdleOrSlowLinksStay) {
    SetMessageBoxCapture(true);
    const int stallMs = 2000;
    const int values = 6 * 1024 * 1024 / 8;  // 6 MiB of doubles: six chunks of the receive
    CFakePulseHost server;
    server.Answer(EPulseMsg::GetCurOutputPos, [](const FakeBytes&) {
        return FakeReplyTo(EPulseMsg::GetCurOutputPos, Pack({{8, 3, BytesOf<double>({1.0, 2.0, 3.0})}}));
    });
    server.Answer(EPulseMsg::GetDataFromFifoObjectBatch, [values](const FakeBytes&) {
        FakeBytes doubles;
        for (int i = 0; i < values; ++i) FakeAppend<double>(doubles, i);
        return FakeReplyTo(EPulseMsg::GetDataFromFifoObjectBatch,
                           Pack({{4, 1, BytesOf<int32_t>({values})}, {8, values, doubles}}));
    });
    CDamagingRelay relay;
    Client client;
    client.OpenCloseErrorMsgAutoAssert(0);
    client.SetRequestTimeOutForTest(30000);
    client.SetFrameStallBoundForTest(stallMs);
    client.SetServerBasePortForTest(relay.Port());
    auto connect = [&] { return ConnectThrough(relay, client, server); };
    auto positions = [&] {
        double pos[3] = {0, 0, 0};
        int n = 3;
        return client.GetCurOutputPos(pos, n) == 1 && n == 3 && pos[2] == 3.0;
    };
    ASSERT_TRUE(connect());
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.BeConnectWatched() == 1; }, 5000));
    ASSERT_TRUE(positions());

    // Idle between frames for longer than the bound.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * stallMs));
    EXPECT_TRUE(client.BeConnect());
    // 6 MiB passed 128 KiB each 50 ms: at least 2.4 s, a chunk each 400 ms.
    const int paceMs = 50, pausesBefore = relay.Pauses();
    relay.Pace(128 * 1024, paceMs);
    std::vector<double> fifo(static_cast<size_t>(values), -1.0);
    double* p = fifo.data();
    int n = values;
    EXPECT_EQ(client.GetDataFromFifoObjectBatch(6, p, n), 1);
    // The relay paused inside the reply more often than the bound holds
    // pauses: a count of the relay's own, not a time measured.
    EXPECT_GT(relay.Pauses() - pausesBefore, stallMs / paceMs);
    EXPECT_EQ(n, values);
    EXPECT_EQ(fifo.back(), values - 1.0);
    relay.Pace(0, 0);
    EXPECT_TRUE(client.BeConnect());
    EXPECT_EQ(client.IsErrorPending(), 0);
    ASSERT_TRUE(positions());

    // The next reply's length enlarged by 64 KiB (bit 0 of its third byte):
    // the call ends with the link, which is stored as lost.
    relay.Arm(relay.Passed() + 2, 0x01);
    double pos[3] = {0, 0, 0};
    int three = 3;
    EXPECT_EQ(client.GetCurOutputPos(pos, three), 0);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return !client.BeConnect(); }, 5 * stallMs));
    CString why;
    client.GetCloseConnectMsgStr(why);
    EXPECT_EQ(std::u16string(why.GetString()), u"nothing received for 2000 ms in the middle of a frame");
    ASSERT_TRUE(zrtest::WaitUntil([&] { return client.IsErrorPending() == 1; }, 5000));
    const FakeBytes record = client.GetErrorRecordCopy();
    ASSERT_GT(record.size(), 32u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record.data() + 32)).rfind(u"与服务端的通讯链接意外断开!", 0), 0u);
    relay.Stop();
    ASSERT_TRUE(connect());
    EXPECT_TRUE(positions());
    SetMessageBoxCapture(false);
}
