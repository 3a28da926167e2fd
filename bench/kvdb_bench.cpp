// The key-value database on flash against SQLite on the same kind of flash.
// For each of two geometries (1 MiB with 4 KiB erase blocks, 4 MiB with
// 64 KiB erase blocks) two identical test flashes, each under its own
// translation layer: C_FTL_KVDB on one, SQLite (table key TEXT PRIMARY KEY,
// value BLOB; synchronous FULL; page size = the layer's sector, at least
// 512) through the block VFS of kvdb_sqlite_vfs.* on the other. The same
// run: 1,000 creates with 32-byte values, 10,000 overwrites of random keys,
// 10,000 reads, 1,000 deletes; each operation its own transaction. Counters:
// operations per second of each phase, erases and programmed bytes per
// operation, EraseSpread() after the overwrites. BM_*HotCold: a cold half of
// the device written once, then 10,000 overwrites of 20 hot keys.
// Arguments: geometry (1: 1 MiB, 4: 4 MiB), and for SQLite the journal mode
// (0 DELETE, 1 TRUNCATE, 2 PERSIST).
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "basekit/ftl/ftl.h"
#include "basekit/ftl/ftl_kvdb.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "kvdb_sqlite_vfs.h"
#include "testsupport/flashsim/testflash.h"

namespace {

constexpr int kKeys = 1000, kOverwrites = 10000, kReads = 10000, kValue = 32, kHot = 20;

CTestFlash::tGeometry Geometry(int64_t mib) {
    return mib == 1 ? CTestFlash::NorGeometry(4096, 1 << 20) : CTestFlash::NorGeometry(65536, 4 << 20);
}

std::string Key(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "key%05d", i);
    return text;
}

std::vector<unsigned char> Value(std::mt19937& rng, int n) {
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

// The operations both engines offer the workload.
class Engine {
public:
    virtual ~Engine() = default;
    virtual bool Put(const std::string& key, const std::vector<unsigned char>& v) = 0;
    virtual bool Get(const std::string& key, std::vector<unsigned char>& v) = 0;
    virtual bool Del(const std::string& key) = 0;
};

class KvdbEngine : public Engine {
public:
    explicit KvdbEngine(C_Block_Device* device) {
        if (m_db.Init(device, nullptr) != 1) std::abort();
    }
    bool Put(const std::string& key, const std::vector<unsigned char>& v) override {
        CMyArray<unsigned char> a;
        a.SetData(v.data(), static_cast<int>(v.size()));
        return m_db.Write(Wide(key).c_str(), a) == 1;
    }
    bool Get(const std::string& key, std::vector<unsigned char>& v) override {
        CMyArray<unsigned char> a;
        if (m_db.Read(Wide(key).c_str(), a) != 1) return false;
        v.assign(a.GetData(), a.GetData() + a.GetSize());
        return true;
    }
    bool Del(const std::string& key) override { return m_db.Delete(Wide(key).c_str()) == 1; }

private:
    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    C_FTL_KVDB m_db;
};

class SqliteEngine : public Engine {
public:
    SqliteEngine(C_Block_Device* device, int journalMode) {
        kvbench::RegisterBlockVfs(device, device->Get_Block_Count() * 3 / 4);
        if (sqlite3_open_v2("kv.db", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "zrblock") != SQLITE_OK) {
            std::abort();
        }
        const int page = std::max(512, device->Get_Block_Size());
        const char* modes[] = {"DELETE", "TRUNCATE", "PERSIST"};
        const std::string setup = "PRAGMA page_size=" + std::to_string(page) +
                                  "; PRAGMA synchronous=FULL; PRAGMA temp_store=MEMORY; PRAGMA journal_mode=" + modes[journalMode] +
                                  "; CREATE TABLE kv(key TEXT PRIMARY KEY, value BLOB);";
        if (sqlite3_exec(m_db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        Prepare("INSERT OR REPLACE INTO kv(key, value) VALUES(?1, ?2)", &m_put);
        Prepare("SELECT value FROM kv WHERE key = ?1", &m_get);
        Prepare("DELETE FROM kv WHERE key = ?1", &m_del);
    }
    ~SqliteEngine() override {
        sqlite3_finalize(m_put);
        sqlite3_finalize(m_get);
        sqlite3_finalize(m_del);
        sqlite3_close(m_db);
    }
    bool Put(const std::string& key, const std::vector<unsigned char>& v) override {
        sqlite3_bind_text(m_put, 1, key.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_blob(m_put, 2, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        return Check(Step(m_put) == SQLITE_DONE);
    }
    bool Get(const std::string& key, std::vector<unsigned char>& v) override {
        sqlite3_bind_text(m_get, 1, key.c_str(), -1, SQLITE_STATIC);
        const int r = sqlite3_step(m_get);
        if (r == SQLITE_ROW) {
            const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(m_get, 0));
            v.assign(p, p + sqlite3_column_bytes(m_get, 0));
        }
        sqlite3_reset(m_get);
        return r == SQLITE_ROW;
    }
    bool Del(const std::string& key) override {
        sqlite3_bind_text(m_del, 1, key.c_str(), -1, SQLITE_STATIC);
        return Check(Step(m_del) == SQLITE_DONE) && sqlite3_changes(m_db) == 1;
    }

private:
    void Prepare(const char* sql, sqlite3_stmt** out) {
        if (sqlite3_prepare_v2(m_db, sql, -1, out, nullptr) != SQLITE_OK) std::abort();
    }
    // Tells why a statement failed (once per engine).
    bool Check(bool ok) {
        if (!ok && !m_bTold) {
            std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(m_db));
            m_bTold = true;
        }
        return ok;
    }
    static int Step(sqlite3_stmt* s) {
        const int r = sqlite3_step(s);
        sqlite3_reset(s);
        return r;
    }
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_put = nullptr;
    sqlite3_stmt* m_get = nullptr;
    sqlite3_stmt* m_del = nullptr;
    bool m_bTold = false;
};

// One engine on its own flash and translation layer.
struct Rig {
    Rig(int64_t mib, bool sqlite, int journalMode) : flash(Geometry(mib)) {
        if (ftl.Init(&flash) != 1) std::abort();
        if (sqlite) {
            engine = std::make_unique<SqliteEngine>(&ftl, journalMode);
        } else {
            engine = std::make_unique<KvdbEngine>(&ftl);
        }
    }
    CTestFlash flash;
    C_FTL ftl;
    std::unique_ptr<Engine> engine;
};

// Runs one phase of n operations; the counters get its rate and flash costs.
template <class F>
void Phase(benchmark::State& state, Rig& rig, const char* name, int n, F op) {
    const uint64_t erases = rig.flash.TotalErases(), bytes = rig.flash.TotalProgrammedBytes();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        if (!op(i)) {
            state.SkipWithError(name);
            return;
        }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters[std::string(name) + "/s"] = n / s;
    state.counters[std::string(name) + " erases/op"] = static_cast<double>(rig.flash.TotalErases() - erases) / n;
    state.counters[std::string(name) + " bytes/op"] = static_cast<double>(rig.flash.TotalProgrammedBytes() - bytes) / n;
}

void RunWorkload(benchmark::State& state, bool sqlite) {
    const int journal = sqlite ? static_cast<int>(state.range(1)) : 0;
    for (auto _ : state) {
        Rig rig(state.range(0), sqlite, journal);
        std::mt19937 rng(5489);
        std::vector<unsigned char> got;
        Phase(state, rig, "create", kKeys, [&](int i) { return rig.engine->Put(Key(i), Value(rng, kValue)); });
        Phase(state, rig, "overwrite", kOverwrites,
              [&](int) { return rig.engine->Put(Key(static_cast<int>(rng() % kKeys)), Value(rng, kValue)); });
        state.counters["EraseSpread"] = rig.flash.EraseSpread();
        Phase(state, rig, "read", kReads,
              [&](int) { return rig.engine->Get(Key(static_cast<int>(rng() % kKeys)), got) && got.size() == kValue; });
        Phase(state, rig, "delete", kKeys, [&](int i) { return rig.engine->Del(Key(i)); });
    }
}

void RunHotCold(benchmark::State& state, bool sqlite) {
    const int journal = sqlite ? static_cast<int>(state.range(1)) : 0;
    for (auto _ : state) {
        Rig rig(state.range(0), sqlite, journal);
        std::mt19937 rng(5489);
        // The cold half: values of one sector, written once.
        const int sector = rig.ftl.Get_Block_Size();
        const int cold = rig.ftl.Get_Block_Count() / 2 / (sqlite ? 2 : 1);
        for (int i = 0; i < cold; ++i) {
            if (!rig.engine->Put("cold" + Key(i), Value(rng, sector - 64))) {
                state.SkipWithError("cold");
                break;
            }
        }
        for (int i = 0; i < kHot; ++i) rig.engine->Put(Key(i), Value(rng, kValue));
        const uint64_t base = rig.flash.TotalErases();
        Phase(state, rig, "hot overwrite", kOverwrites,
              [&](int) { return rig.engine->Put(Key(static_cast<int>(rng() % kHot)), Value(rng, kValue)); });
        state.counters["EraseSpread"] = rig.flash.EraseSpread();
        state.counters["erases"] = static_cast<double>(rig.flash.TotalErases() - base);
    }
}

// The small-record workload: 256 keys ("k000" .. "k255") of 40-byte values
// on 1 MiB of NOR with 4 KiB blocks, then <n> overwrites of random keys and
// 10,000 reads. Write amplification: bytes programmed during the overwrites
// per value byte written; space amplification: the bytes of flash the
// database holds (its mapped sectors, with their share of the header
// sectors) per live value byte; the erase counts of the flash's blocks after
// the overwrites (lowest, highest, mean, highest / mean).
void BM_KvdbSmallRecords(benchmark::State& state) {
    constexpr int kSmallKeys = 256, kRecord = 40;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Rig rig(1, false, 0);
        std::mt19937 rng(5489);
        auto key = [](int i) {
            char text[8];
            std::snprintf(text, sizeof text, "k%03d", i);
            return std::string(text);
        };
        for (int i = 0; i < kSmallKeys; ++i) {
            if (!rig.engine->Put(key(i), Value(rng, kRecord))) state.SkipWithError("create");
        }
        const uint64_t bytes = rig.flash.TotalProgrammedBytes(), erases = rig.flash.TotalErases();
        rig.flash.ClearTrace();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            if (!rig.engine->Put(key(static_cast<int>(rng() % kSmallKeys)), Value(rng, kRecord))) {
                state.SkipWithError("overwrite");
                return;
            }
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Where the programmed bytes go: sector data (a program at a sector's
        // start, the header sectors' own programs apart), block headers
        // after an erase, and the state, index and checksum programs.
        const int sectorBytes = rig.ftl.Get_Block_Size(), eraseBlock = rig.flash.Geometry().nEraseBlock;
        double data = 0, headers = 0, small = 0;
        for (const auto& t : rig.flash.Trace()) {
            if (t.eKind != CTestFlash::EOp::Program) continue;
            const int offset = t.nAddr % eraseBlock;
            if (offset == 0) {
                headers += t.nLen;
            } else if (offset % sectorBytes == 0 && t.nLen > 16) {
                data += t.nLen;
            } else {
                small += t.nLen;
            }
        }
        rig.flash.ClearTrace();
        state.counters["data bytes/overwrite"] = data / n;
        state.counters["header bytes/overwrite"] = headers / n;
        state.counters["state bytes/overwrite"] = small / n;
        state.counters["overwrite/s"] = n / s;
        state.counters["write amplification"] =
            static_cast<double>(rig.flash.TotalProgrammedBytes() - bytes) / (static_cast<double>(n) * kRecord);
        state.counters["erases/overwrite"] = static_cast<double>(rig.flash.TotalErases() - erases) / n;
        const double sector = rig.ftl.Get_Block_Size(), block = rig.flash.Geometry().nEraseBlock;
        state.counters["space amplification"] =
            rig.ftl.m_gcMap.GetSize() * sector * block / (block - sector) / (kSmallKeys * kRecord);
        int lo = 1 << 30, hi = 0;
        double sum = 0;
        for (int b = 0; b < rig.flash.BlockCount(); ++b) {
            lo = std::min(lo, rig.flash.EraseCount(b));
            hi = std::max(hi, rig.flash.EraseCount(b));
            sum += rig.flash.EraseCount(b);
        }
        const double mean = sum / rig.flash.BlockCount();
        state.counters["erases min"] = lo;
        state.counters["erases max"] = hi;
        state.counters["erases mean"] = mean;
        state.counters["erases max/mean"] = hi / mean;
        std::vector<unsigned char> got;
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kReads; ++i) {
            if (!rig.engine->Get(key(static_cast<int>(rng() % kSmallKeys)), got) || got.size() != kRecord) {
                state.SkipWithError("read");
                return;
            }
        }
        state.counters["read/s"] =
            kReads / std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    }
}

// Single-bit flips on the small-record database after 2,000 overwrites: 3,000
// flips at random bits of the flash's programmed pages (a page not all 0xFF),
// each on a fresh copy of the image, then a mount of the layer and the
// database and a read of every key. Counters: mounts refused (0 or the
// report), keys lost (read 0), values read back wrong.
void BM_KvdbBitFlips(benchmark::State& state) {
    constexpr int kSmallKeys = 256, kRecord = 40, kFlips = 3000;
    for (auto _ : state) {
        std::vector<std::vector<unsigned char>> want(kSmallKeys);
        std::vector<unsigned char> image;
        CTestFlash flash(Geometry(1));
        std::mt19937 rng(5489);
        auto key = [](int i) {
            char text[8];
            std::snprintf(text, sizeof text, "k%03d", i);
            return std::u16string(text, text + std::strlen(text));
        };
        {
            C_FTL ftl;
            if (ftl.Init(&flash) != 1) std::abort();
            C_FTL_KVDB db;
            if (db.Init(&ftl, nullptr) != 1) std::abort();
            for (int w = 0; w < kSmallKeys + 2000; ++w) {
                const int k = w < kSmallKeys ? w : static_cast<int>(rng() % kSmallKeys);
                want[k] = Value(rng, kRecord);
                CMyArray<unsigned char> a;
                a.SetData(want[k].data(), kRecord);
                if (db.Write(key(k).c_str(), a) != 1) std::abort();
            }
            image = flash.Image();
        }
        const int page = flash.Geometry().nPage;
        std::vector<int> pages;
        for (int p = 0; p < static_cast<int>(image.size()) / page; ++p) {
            for (int i = 0; i < page; ++i) {
                if (image[p * page + i] != 0xFF) {
                    pages.push_back(p);
                    break;
                }
            }
        }
        int refused = 0, lost = 0, wrong = 0;
        for (int f = 0; f < kFlips; ++f) {
            flash.SetImage(image);
            const int p = pages[rng() % pages.size()];
            flash.FlipBit(p * page + static_cast<int>(rng() % page), static_cast<int>(rng() % 8));
            try {
                C_FTL ftl;
                C_FTL_KVDB db;
                if (ftl.Init(&flash) != 1 || db.Init(&ftl, nullptr) != 1) {
                    ++refused;
                    continue;
                }
                for (int k = 0; k < kSmallKeys; ++k) {
                    CMyArray<unsigned char> got;
                    if (db.Read(key(k).c_str(), got) != 1) {
                        ++lost;
                    } else if (got.GetSize() != kRecord || std::memcmp(got.GetData(), want[k].data(), kRecord) != 0) {
                        ++wrong;
                    }
                }
            } catch (const CMy_Assert_Exception&) {
                ++refused;
            }
        }
        state.counters["flips"] = kFlips;
        state.counters["mounts refused"] = refused;
        state.counters["keys lost"] = lost;
        state.counters["values wrong"] = wrong;
    }
}

void BM_KvdbWorkload(benchmark::State& state) { RunWorkload(state, false); }
void BM_SqliteWorkload(benchmark::State& state) { RunWorkload(state, true); }
void BM_KvdbHotCold(benchmark::State& state) { RunHotCold(state, false); }
void BM_SqliteHotCold(benchmark::State& state) { RunHotCold(state, true); }

BENCHMARK(BM_KvdbWorkload)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SqliteWorkload)->ArgsProduct({{1, 4}, {0, 1, 2}})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_KvdbHotCold)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_KvdbSmallRecords)->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_KvdbBitFlips)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SqliteHotCold)->Args({1, 2})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
